#include "platform/LocalPeer.h"

#include <sys/socket.h>
#include <unistd.h>

namespace tarnwick::platform {

bool peerIsSameUser(std::intptr_t socket) {
    // The kernel's record of the peer, taken when it connected or listened.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == geteuid();
}

void letPeerTakeForeground(std::intptr_t) {}

}  // namespace tarnwick::platform
