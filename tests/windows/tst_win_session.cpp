// The Windows side of the session's end: which message ends the session now, and the request to
// be started again after an update closed the program.
#include <cstdio>
#include <string>

#include <windows.h>

#include "Check.h"
#include "platform/RestartAfterUpdate.h"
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

// Wine takes the request and keeps nothing of it (GetApplicationRestartSettings is not
// implemented there): only on Windows does the check of what was registered run.
void restartAfterUpdateIsRegisteredWithoutArguments_wineKeepsNoRecord() {
    CHECK(platform::registerRestartAfterUpdate());
    WCHAR commandLine[RESTART_MAX_CMD_LINE] = {L'x'};
    DWORD length = RESTART_MAX_CMD_LINE;
    DWORD flags = 0;
    const HRESULT read =
        GetApplicationRestartSettings(GetCurrentProcess(), commandLine, &length, &flags);
    if (read == E_NOTIMPL) {
        std::printf("  the system keeps no record to read back (Wine)\n");
        return;
    }
    CHECK_EQ(read, S_OK);
    CHECK_EQ(std::wstring(commandLine), std::wstring());
    CHECK_EQ(flags, static_cast<DWORD>(RESTART_NO_CRASH | RESTART_NO_HANG));
}

}  // namespace

int main(int argc, char** argv) {
    return wintest::run(
        {
            {"onlyAnEndingSessionsMessageEndsItNow", onlyAnEndingSessionsMessageEndsItNow},
            {"restartAfterUpdateIsRegisteredWithoutArguments_wineKeepsNoRecord",
             restartAfterUpdateIsRegisteredWithoutArguments_wineKeepsNoRecord},
        },
        argc, argv);
}
