/*
 * Asks the process's own token whether it is elevated; a token that cannot be opened or queried
 * counts as not elevated.
 */
#include "platform/Elevation.h"

#include <windows.h>

namespace tarnwick::platform {

bool runsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool known =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
    CloseHandle(token);
    return known && elevation.TokenIsElevated != 0;
}

}  // namespace tarnwick::platform
