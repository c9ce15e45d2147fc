#include "platform/LocalServer.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <list>
#include <optional>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "platform/LocalPeer.h"
#include "platform/linux/FileDescriptor.h"

namespace tarnwick::platform {
namespace {

// Connections the kernel holds until they are accepted, which happens at the next turn of the
// event loop.
constexpr int kBacklog = 16;

struct Connection {
    explicit Connection(int fd) : socket(fd) {}
    FileDescriptor socket;
    std::string received;
};

}  // namespace

struct LocalServer::Connections {
    std::optional<FileDescriptor> listener;
    // Holds the listener and every open connection: readable when any of them is.
    std::optional<FileDescriptor> ready;
    std::list<Connection> open;  // the one open longest first

    bool watch(int fd, std::uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        return ::epoll_ctl(ready->get(), EPOLL_CTL_ADD, fd, &event) == 0;
    }

    // Removed from the set before it is closed: a child between fork and exec still holds the
    // socket, which would otherwise stay in the set and keep it readable.
    std::list<Connection>::iterator close(std::list<Connection>::iterator connection) {
        ::epoll_ctl(ready->get(), EPOLL_CTL_DEL, connection->socket.get(), nullptr);
        return open.erase(connection);
    }

    // Reads what is there; false once the connection is done with: its line taken, or closed
    // or grown too long before a line feed.
    static bool read(Connection& connection, std::vector<std::string>& taken) {
        for (;;) {
            char buffer[kLongestRequest];
            const std::size_t room = kLongestRequest - connection.received.size();
            const ssize_t got = ::recv(connection.socket.get(), buffer, room, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
            if (got == 0) return false;
            connection.received.append(buffer, static_cast<std::size_t>(got));
            const std::size_t end = connection.received.find('\n');
            if (end != std::string::npos) {
                taken.push_back(connection.received.substr(0, end));
                return false;
            }
            if (connection.received.size() >= kLongestRequest) return false;
        }
    }

    void acceptAll(std::vector<std::string>& taken) {
        for (;;) {
            const int fd =
                ::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
            if (fd < 0) return;
            // Any user may connect to an abstract address; another user's window it is not.
            if (!peerIsSameUser(fd)) {
                ::close(fd);
                continue;
            }
            if (open.size() >= kMostConnections) close(open.begin());
            if (!watch(fd, EPOLLIN | EPOLLRDHUP)) {
                ::close(fd);
                continue;
            }
            open.emplace_back(fd);
            // What the client wrote before it was accepted is already here.
            if (!read(open.back(), taken)) close(std::prev(open.end()));
        }
    }
};

LocalServer::LocalServer() : connections_(std::make_unique<Connections>()) {}

LocalServer::~LocalServer() = default;

bool LocalServer::listen(const std::string& name) {
    Connections& c = *connections_;
    if (c.listener) return false;
    // An abstract address, as the client connects to it: a zero byte, then the name, and no more.
    // It belongs to no file, so none can be left behind; but any user may take it first.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    c.listener.emplace(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    c.ready.emplace(::epoll_create1(EPOLL_CLOEXEC));
    if (!c.listener->valid() || !c.ready->valid() ||
        ::bind(c.listener->get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(c.listener->get(), kBacklog) != 0 || !c.watch(c.listener->get(), EPOLLIN)) {
        c.listener.reset();
        c.ready.reset();
        return false;
    }
    return true;
}

std::intptr_t LocalServer::handle() const {
    return connections_->ready ? connections_->ready->get() : -1;
}

std::vector<std::string> LocalServer::takeRequests() {
    std::vector<std::string> taken;
    Connections& c = *connections_;
    if (!c.listener) return taken;
    // Those already open first, so that a new connection closes the oldest only once it has
    // had its turn.
    for (auto connection = c.open.begin(); connection != c.open.end();)
        connection =
            Connections::read(*connection, taken) ? std::next(connection) : c.close(connection);
    c.acceptAll(taken);
    return taken;
}

}  // namespace tarnwick::platform
