// The Windows side of the session's end: which message ends the session now.
#include <cstdio>

#include <windows.h>

#include "Check.h"
#include "platform/SessionEndMessage.h"

namespace platform = tarnwick::platform;

namespace {

void onlyAnEndingSessionsMessageEndsItNow() {
    struct Row {
        const char* what;
        const char* type;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool ends;
    };
    const Row rows[] = {
        {"shut-down", "windows_generic_MSG", WM_ENDSESSION, TRUE, 0, true},
        {"log-off", "windows_generic_MSG", WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, true},
        {"an update closes the program", "windows_generic_MSG", WM_ENDSESSION, TRUE,
         ENDSESSION_CLOSEAPP, true},
        {"another program refused: the session goes on", "windows_generic_MSG", WM_ENDSESSION,
         FALSE, ENDSESSION_LOGOFF, false},
        {"only the question whether it may end", "windows_generic_MSG", WM_QUERYENDSESSION, TRUE, 0,
         false},
        {"an ordinary message", "windows_generic_MSG", WM_CLOSE, 0, 0, false},
        {"a message of another kind than Windows'", "xcb_generic_event_t", WM_ENDSESSION, TRUE, 0,
         false},
    };
    for (const Row& row : rows) {
        std::printf("  row: %s\n", row.what);
        MSG msg{};
        msg.message = row.message;
        msg.wParam = row.wParam;
        msg.lParam = row.lParam;
        CHECK_EQ(platform::endsSessionNow(row.type, &msg), row.ends);
    }
    CHECK(!platform::endsSessionNow("windows_generic_MSG", nullptr));
}

}  // namespace

int main(int argc, char** argv) {
    return wintest::run(
        {
            {"onlyAnEndingSessionsMessageEndsItNow", onlyAnEndingSessionsMessageEndsItNow},
        },
        argc, argv);
}
