/*
 * Reads a process's user from its token as raw bytes and turns the SID inside into text.
 */
#include "platform/windows/TokenUser.h"

#include <sddl.h>

#include "platform/windows/WideText.h"

namespace tarnwick::platform {

std::optional<std::vector<unsigned char>> tokenUser(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
    DWORD size = 0;
    // Expected to fail: it only stores the needed byte count in size, as SIDs vary in length.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool read = size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    // Kept because CloseHandle may change it.
    const DWORD error = GetLastError();
    CloseHandle(token);
    SetLastError(error);
    if (!read) return std::nullopt;
    return user;
}

std::string sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return {};
    std::string result = utf8FromWide(text);
    LocalFree(text);
    return result;
}

std::string currentUserSid() {
    // Kept in a variable because the SID pointer leads into these bytes.
    auto user = tokenUser(GetCurrentProcess());
    return user ? sidText(sidOf(*user)) : std::string();
}

}  // namespace tarnwick::platform
