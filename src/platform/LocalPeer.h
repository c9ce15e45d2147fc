#pragma once

#include <cstdint>

namespace tarnwick::platform {

// The process at the other end of a connected local socket (a Unix socket on Linux, a named pipe
// on Windows), given by its descriptor or handle.

// Whether it runs as the user of this process; false when the system cannot tell.
bool peerIsSameUser(std::intptr_t socket);

// Lets it bring its window to the front: Windows lets only the process the user is working with
// hand the foreground on. Nothing to do on Linux, where the window manager decides.
void letPeerTakeForeground(std::intptr_t socket);

}  // namespace tarnwick::platform
