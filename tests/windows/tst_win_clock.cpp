// The Windows clock under the user's regional settings, read as the log reads them. The expected
// separator comes from the test's registration, which sets the locale Wine starts with.
#include <cstdlib>
#include <string>

#include "Check.h"
#include "core/TimeStamp.h"
#include "platform/windows/WindowsPlatform.h"

namespace {

void timeSeparatorIsTheUsersOwn() {
    const char* expected = std::getenv("TARNWICK_EXPECTED_SEPARATOR");
    CHECK(expected != nullptr);
    auto clock = tarnwick::platform::makeWindowsClock();
    const std::string separator = clock->timeSeparator();
    CHECK_EQ(separator, std::string(expected));
    CHECK_EQ(tarnwick::log::formatTimeStamp({9, 5, 7}, separator),
             "09" + separator + "05" + separator + "07");
}

}  // namespace

int main(int argc, char** argv) {
    return wintest::run(
        {
            {"timeSeparatorIsTheUsersOwn", timeSeparatorIsTheUsersOwn},
        },
        argc, argv);
}
