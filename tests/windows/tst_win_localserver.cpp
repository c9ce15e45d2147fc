// The local server through which a later start reaches the running instance, on Windows with
// real pipes and the program's own client under Wine: what it takes as a request, that requests
// in a row and at once are all taken, that clients which never write keep no later request out,
// that a pipe someone made first under the name keeps it from listening, and the rights the pipe
// is made with. Wine keeps those rights but enforces none, and has no second user: that another
// user, or another machine, is kept out is for Windows alone to show.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include "Check.h"
#include "WinTestTools.h"
#include "platform/LocalRequest.h"
#include "platform/LocalServer.h"

namespace platform = tarnwick::platform;
using platform::LocalServer;
using platform::RequestOutcome;
using Requests = std::vector<std::string>;

namespace {

std::string freshName() {
    static int made = 0;
    return "tarnwick-test-server-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(made++);
}

std::wstring pathOf(const std::string& name) {
    return L"\\\\.\\pipe\\" + std::wstring(name.begin(), name.end());
}

// Waits for the server's event as the event loop does, and takes what there is, until the
// condition holds or the bound has passed.
template <typename Condition>
Requests serveUntil(LocalServer& server, Condition done, DWORD boundMs = 10000) {
    Requests taken;
    const ULONGLONG deadline = GetTickCount64() + boundMs;
    while (!done(taken) && GetTickCount64() < deadline) {
        if (WaitForSingleObject(reinterpret_cast<HANDLE>(server.handle()), 50) != WAIT_OBJECT_0)
            continue;
        for (std::string& request : server.takeRequests()) taken.push_back(std::move(request));
    }
    return taken;
}

auto count(std::size_t n) {
    return [n](const Requests& taken) { return taken.size() >= n; };
}

// A client that opens the pipe as the program's client does and writes what it is told, or
// nothing.
HANDLE openClient(const std::string& name) {
    return CreateFileW(pathOf(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

// Whether the server still holds the client's connection.
bool stillConnected(HANDLE client) {
    DWORD available = 0;
    return PeekNamedPipe(client, nullptr, 0, nullptr, &available, nullptr) != 0;
}

// Requests in a row, and from several clients at once, are all taken; each with the program's
// own client, whose write ends once the server has read it.
void requestsInARowAndAtOnceAreAllTaken() {
    const std::string name = freshName();
    LocalServer server;
    CHECK(server.listen(name));
    CHECK(server.handle() != -1);
    std::vector<RequestOutcome> inARow(2, RequestOutcome::NoAnswer);
    std::thread client([&] {
        inARow[0] = platform::sendLocalRequest(name, "show\n", 5000);
        inARow[1] = platform::sendLocalRequest(name, "show\n", 5000);
    });
    const Requests first = serveUntil(server, count(2));
    client.join();
    CHECK_EQ(inARow[0], RequestOutcome::Delivered);
    CHECK_EQ(inARow[1], RequestOutcome::Delivered);
    CHECK(first == Requests({"show", "show"}));
    // Nothing left to do: the event is no longer set, or the event loop would spin.
    server.takeRequests();
    CHECK_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(server.handle()), 100),
             static_cast<DWORD>(WAIT_TIMEOUT));

    std::atomic<int> delivered{0};
    std::vector<std::thread> atOnce;
    for (std::size_t i = 0; i < LocalServer::kMostConnections; ++i) {
        atOnce.emplace_back([&] {
            if (platform::sendLocalRequest(name, "show\n", 5000) == RequestOutcome::Delivered)
                ++delivered;
        });
    }
    const Requests second = serveUntil(server, count(LocalServer::kMostConnections));
    for (std::thread& thread : atOnce) thread.join();
    CHECK_EQ(delivered.load(), static_cast<int>(LocalServer::kMostConnections));
    CHECK_EQ(second.size(), LocalServer::kMostConnections);
}

struct Writing {
    const char* name;
    std::vector<std::string> pieces;
    Requests taken;
};

// One line per connection, of at most 64 bytes with its line feed, however it is written; what
// does not end in time is dropped. Each client is followed by one that asks "end", which
// shows that the server went on.
void oneBoundedLinePerConnectionIsTaken() {
    const std::vector<Writing> cases = {
        {"a request", {"show\n"}, {"show"}},
        {"written in pieces", {"sh", "o", "w\n"}, {"show"}},
        {"the first line of two", {"show\nagain\n"}, {"show"}},
        {"the longest line", {std::string(63, 'a') + "\n"}, {std::string(63, 'a')}},
        {"one byte too long", {std::string(64, 'a') + "\n"}, {}},
        {"too long in pieces", {std::string(40, 'a'), std::string(40, 'a')}, {}},
        {"closed before the line feed", {"show"}, {}},
    };
    const std::string name = freshName();
    LocalServer server;
    CHECK(server.listen(name));
    for (const Writing& writing : cases) {
        std::printf("  %s\n", writing.name);
        std::atomic<bool> written{false};
        std::thread client([&] {
            const HANDLE pipe = openClient(name);
            // Each write waits for the server to read it; one it drops the connection on fails.
            for (const std::string& piece : writing.pieces) {
                DWORD wrote = 0;
                if (!WriteFile(pipe, piece.data(), static_cast<DWORD>(piece.size()), &wrote,
                               nullptr))
                    break;
            }
            CloseHandle(pipe);
            written = true;
            platform::sendLocalRequest(name, "end\n", 5000);
        });
        Requests taken = serveUntil(server, [&](const Requests& got) {
            return written && !got.empty() && got.back() == "end";
        });
        client.join();
        CHECK(!taken.empty() && taken.back() == "end");
        taken.pop_back();
        CHECK(taken == writing.taken);
    }
}

// Clients that connect and never write: the pipe's instances are not all theirs for ever, the
// ones connected longest are let go, and a later request is taken.
void silentClientsKeepNoRequestOut() {
    const std::string name = freshName();
    LocalServer server;
    CHECK(server.listen(name));
    serveUntil(server, count(1), 200);
    std::vector<HANDLE> silent;
    for (std::size_t i = 0; i < 3 * LocalServer::kMostConnections; ++i) {
        HANDLE client = INVALID_HANDLE_VALUE;
        CHECK(wintest::waitUntil(
            [&] {
                client = openClient(name);
                if (client == INVALID_HANDLE_VALUE) serveUntil(server, count(1), 50);
                return client != INVALID_HANDLE_VALUE;
            },
            10000));
        silent.push_back(client);
        // The event loop's turn after the connect.
        serveUntil(server, count(1), 200);
    }
    RequestOutcome outcome = RequestOutcome::NoAnswer;
    std::thread later([&] { outcome = platform::sendLocalRequest(name, "show\n", 5000); });
    const Requests taken = serveUntil(server, count(1));
    later.join();
    CHECK_EQ(outcome, RequestOutcome::Delivered);
    CHECK(taken == Requests({"show"}));
    std::size_t kept = 0;
    for (HANDLE client : silent) kept += stillConnected(client) ? 1 : 0;
    std::printf("  %zu of %zu silent clients kept\n", kept, silent.size());
    CHECK(kept <= LocalServer::kMostConnections);
    CHECK(!stillConnected(silent.front()));
    CHECK(stillConnected(silent.back()));
    for (HANDLE client : silent) CloseHandle(client);
}

// A pipe that someone made first under the name is not joined: listen fails, whoever made it.
void aPipeMadeFirstUnderTheNameMakesListenFail() {
    const std::string name = freshName();
    const HANDLE before = CreateNamedPipeW(pathOf(name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                           PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
    CHECK(before != INVALID_HANDLE_VALUE);
    {
        LocalServer server;
        CHECK(!server.listen(name));
        CHECK_EQ(server.handle(), std::intptr_t{-1});
        CHECK(server.takeRequests().empty());
    }
    CloseHandle(before);
    LocalServer first;
    CHECK(first.listen(name));
    LocalServer second;
    CHECK(!second.listen(name));
    LocalServer another;
    CHECK(another.listen(freshName()));
}

// Made for this process's user alone, elevated or not, and nobody else; as Wine enforces no
// rights, what they keep out is shown on Windows alone.
void madeForThisUserAlone_keptOutOnWindowsOnly() {
    const std::string name = freshName();
    LocalServer server;
    CHECK(server.listen(name));
    const HANDLE client = openClient(name);
    CHECK(client != INVALID_HANDLE_VALUE);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, nullptr, nullptr, &descriptor);
    wchar_t* text = nullptr;
    std::string dacl;
    if (read == ERROR_SUCCESS &&
        ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        dacl = wintest::utf8(text);
        LocalFree(text);
    }
    if (descriptor) LocalFree(descriptor);
    CloseHandle(client);
    std::printf("  the pipe's DACL: %s\n", dacl.c_str());
    CHECK_EQ(dacl, "D:P(A;;FA;;;" + wintest::userSid() + ")");
}

}  // namespace

int main(int argc, char** argv) {
    return wintest::run(
        {{"requestsInARowAndAtOnceAreAllTaken", requestsInARowAndAtOnceAreAllTaken},
         {"oneBoundedLinePerConnectionIsTaken", oneBoundedLinePerConnectionIsTaken},
         {"silentClientsKeepNoRequestOut", silentClientsKeepNoRequestOut},
         {"aPipeMadeFirstUnderTheNameMakesListenFail", aPipeMadeFirstUnderTheNameMakesListenFail},
         {"madeForThisUserAlone_keptOutOnWindowsOnly", madeForThisUserAlone_keptOutOnWindowsOnly}},
        argc, argv);
}
