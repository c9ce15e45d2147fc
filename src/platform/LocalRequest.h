#pragma once

#include <string>
#include <string_view>

namespace tarnwick::platform {

enum class RequestOutcome {
    Delivered,  // written to a server of this user
    OtherUser,  // a server of another user answers under the name; nothing was written
    NoAnswer,   // no server under the name, or it did not take the request in time
};

// Writes `request` to the LocalServer that listens under `name` (on Linux the abstract Unix
// socket address, on Windows the pipe \\.\pipe\<name>) and closes. It writes
// only to a server of this process's user, which on Windows it also lets bring a window to the
// front; and it tells that server nothing it could act with (on Windows the server may
// identify the client, never act as it), so a server that another user set up first under the
// name gains nothing. Waits at most `timeoutMs` for the server to take the request.
RequestOutcome sendLocalRequest(const std::string& name, std::string_view request, int timeoutMs);

}  // namespace tarnwick::platform
