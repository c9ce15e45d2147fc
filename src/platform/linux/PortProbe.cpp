#include <cerrno>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/FileDescriptor.h"
#include "platform/linux/LinuxPlatform.h"

namespace tarnwick::platform {
namespace {

// Linux silently drops a connection attempt to a listener whose accept queue is full (Windows
// refuses it), and the kernel keeps retrying for about two minutes. The probe runs on the
// window's thread, so it gives up after this long.
constexpr std::chrono::milliseconds kConnectBound{5000};

// Waits until the connection attempt has ended or the bound has passed.
bool connectionEstablished(int fd) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kConnectBound;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{fd, POLLOUT, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
        return error == 0;
    }
}

// With nothing listening on a port of the ephemeral range, Linux may pick that very port as the
// connection's own source port and connect the socket to itself: no program answered.
bool connectedToItself(int fd, const sockaddr_in& remote) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
    return local.sin_port == remote.sin_port && local.sin_addr.s_addr == remote.sin_addr.s_addr;
}

class LinuxPortProbe final : public PortProbe {
public:
    bool connects(const std::string& host, std::uint16_t port) override {
        if (port == 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;

        // Closed exactly once, whichever way the probe ends.
        FileDescriptor socket(
            ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
        if (!socket.valid()) return false;
        // Nothing is sent: an established connection is closed again at once.
        bool established = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address),
                                     sizeof address) == 0;
        if (!established) {
            if (errno != EINPROGRESS && errno != EINTR) return false;
            established = connectionEstablished(socket.get());
        }
        return established && !connectedToItself(socket.get(), address);
    }
};

}  // namespace

std::unique_ptr<PortProbe> makeLinuxPortProbe() { return std::make_unique<LinuxPortProbe>(); }

}  // namespace tarnwick::platform
