#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::platform {

// The server end of sendLocalRequest: it listens under the name the client connects to (on Linux
// the abstract Unix socket address, on Windows the pipe \\.\pipe\<name>) and takes one request
// per connection, a line of at most kLongestRequest bytes with its line feed. Only this process's
// user is heard: another user's connection is closed unread (any user may connect to an abstract
// address), and on Windows the pipe lets no one else open it, nor anyone from another machine.
// Nothing it opens is inherited by the programs this process starts.
class LocalServer {
public:
    // Longer input is not a request of this program, and is dropped.
    static constexpr std::size_t kLongestRequest = 64;
    // The connections kept open at once: a new one closes the one open longest, so that
    // clients which connect and never write neither grow memory nor keep a later request out.
    static constexpr std::size_t kMostConnections = 4;

    LocalServer();
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // False when the name is taken (by anyone, whoever made it first) or the system refuses;
    // the server then serves nothing. Listens once.
    bool listen(const std::string& name);

    // What the event loop watches once listen() succeeded: on Linux a descriptor that turns
    // readable, on Windows an event handle that is signalled, when there is work for
    // takeRequests(). -1 before.
    std::intptr_t handle() const;

    // Does all the work there is without waiting, and returns the requests that are complete,
    // each without its line feed, in the order they were finished.
    std::vector<std::string> takeRequests();

private:
    struct Connections;
    std::unique_ptr<Connections> connections_;
};

}  // namespace tarnwick::platform
