#pragma once

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace tarnwick::platform {

// The user of a process's token, as the bytes of its TOKEN_USER; nothing when the token cannot
// be read, with GetLastError() telling why.
std::optional<std::vector<unsigned char>> tokenUser(HANDLE process);

// The SID inside what tokenUser() gave.
inline PSID sidOf(std::vector<unsigned char>& user) {
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// A SID as text ("S-1-5-21-…"); empty when it cannot be written.
std::string sidText(PSID sid);

// This process's user as text; empty when the token cannot be read.
std::string currentUserSid();

}  // namespace tarnwick::platform
