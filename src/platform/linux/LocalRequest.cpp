#include "platform/LocalRequest.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "platform/LocalPeer.h"
#include "platform/linux/FileDescriptor.h"

namespace tarnwick::platform {

RequestOutcome sendLocalRequest(const std::string& name, std::string_view request, int timeoutMs) {
    // An abstract address, as LocalServer binds it: a zero byte, then the name, and no more.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address.sun_path) return RequestOutcome::NoAnswer;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // Non-blocking: a server whose queue is full refuses at once instead of holding this start.
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid() ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return RequestOutcome::NoAnswer;
    // Any user may bind an abstract address.
    if (!peerIsSameUser(socket.get())) return RequestOutcome::OtherUser;
    while (!request.empty()) {
        pollfd ready{socket.get(), POLLOUT, 0};
        if (::poll(&ready, 1, timeoutMs) <= 0) return RequestOutcome::NoAnswer;
        const ssize_t sent = ::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent < 0) return RequestOutcome::NoAnswer;
        request.remove_prefix(static_cast<std::size_t>(sent));
    }
    return RequestOutcome::Delivered;
}

}  // namespace tarnwick::platform
