#include <chrono>

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include "platform/windows/WindowsPlatform.h"

namespace tarnwick::platform {
namespace {

// A connect to a port that drops the attempt (a firewall, a full backlog) would otherwise hold
// the window for about 21 s, Windows' own limit; the probe runs on the window's thread.
constexpr std::chrono::milliseconds kConnectBound{5000};

// Windows answers a refused connection attempt (a reset) by sending the SYN again, even on the
// loopback, and reports the refusal only after about 2 s: a probe of a program that is down would
// hold the window that long on every pass. SIO_TCP_INITIAL_RTO (Windows 8 and Server 2012 on)
// turns those retries off.

// Only on the loopback, where a SYN is never lost: elsewhere a lost SYN that is not sent again
// would read as a program that is down. Windows 10 before build 16299 (and Server 2016) refuse
// "none" and take one retry at the least, which still shortens the wait. A system that knows
// neither (Wine) keeps its own behaviour, and the probe goes on as before.
void answerRefusalAtOnce(SOCKET socket, const in_addr& address) {
    if ((ntohl(address.s_addr) >> 24) != 127) return;
    for (const UCHAR retries : {TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS, UCHAR{1}}) {
        TCP_INITIAL_RTO_PARAMETERS parameters{TCP_INITIAL_RTO_UNSPECIFIED_RTT, retries};
        DWORD returned = 0;
        if (WSAIoctl(socket, SIO_TCP_INITIAL_RTO, &parameters, sizeof parameters, nullptr, 0,
                     &returned, nullptr, nullptr) == 0)
            return;
    }
}

// Closes the socket exactly once, whichever way the probe ends.
class Socket {
public:
    explicit Socket(SOCKET socket) : socket_(socket) {}
    ~Socket() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return socket_; }

private:
    SOCKET socket_;
};

// Waits until the connection attempt has ended or the bound has passed.
bool connectionEstablished(SOCKET socket) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kConnectBound;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        timeval timeout{};
        timeout.tv_sec = static_cast<long>(left.count() / 1000000);
        timeout.tv_usec = static_cast<long>(left.count() % 1000000);
        // Windows tells a refused attempt in the exception set, a connected one in the write set.
        const int ready = select(0, nullptr, &writable, &failed, &timeout);
        if (ready == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEINTR) continue;
            return false;
        }
        if (ready == 0) return false;
        if (FD_ISSET(socket, &failed) || !FD_ISSET(socket, &writable)) return false;
        int error = 0;
        int length = sizeof error;
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
            return false;
        return error == 0;
    }
}

class WinsockPortProbe final : public PortProbe {
public:
    WinsockPortProbe() { startUp(); }
    ~WinsockPortProbe() override {
        if (started_) WSACleanup();
    }
    WinsockPortProbe(const WinsockPortProbe&) = delete;
    WinsockPortProbe& operator=(const WinsockPortProbe&) = delete;

    bool connects(const std::string& host, std::uint16_t port) override {
        if (port == 0) return false;
        // Started once for the probe's life; a start that failed is tried again here.
        if (!started_ && !startUp()) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return false;

        Socket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (socket.get() == INVALID_SOCKET) return false;
        u_long nonBlocking = 1;
        if (ioctlsocket(socket.get(), FIONBIO, &nonBlocking) != 0) return false;
        answerRefusalAtOnce(socket.get(), address.sin_addr);
        // Nothing is sent: an established connection is closed again at once.
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
            0)
            return true;
        if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
        return connectionEstablished(socket.get());
    }

private:
    bool startUp() {
        WSADATA details{};
        started_ = WSAStartup(MAKEWORD(2, 2), &details) == 0;
        return started_;
    }

    bool started_ = false;
};

}  // namespace

std::unique_ptr<PortProbe> makeWinsockPortProbe() { return std::make_unique<WinsockPortProbe>(); }

}  // namespace tarnwick::platform
