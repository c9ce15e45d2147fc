// The Winsock port probe against real listeners on the loopback under Wine.
#include <cstdio>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "Check.h"
#include "platform/windows/WindowsPlatform.h"

namespace platform = tarnwick::platform;

namespace {

// A TCP socket bound to the address on a port the system picks; listening when asked.
class Listener {
public:
    Listener(const char* address, bool listening) {
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        inet_pton(AF_INET, address, &where.sin_addr);
        if (bind(socket_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) return;
        int length = sizeof where;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&where), &length);
        port_ = ntohs(where.sin_port);
        if (listening) listen(socket_, 4);
    }
    ~Listener() { closesocket(socket_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::uint16_t port() const { return port_; }
    SOCKET get() const { return socket_; }

private:
    SOCKET socket_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
};

void listenerThatAcceptsAnswersAndGetsNoData() {
    const Listener listener("127.0.0.1", true);
    CHECK(listener.port() != 0);
    auto probe = platform::makeWinsockPortProbe();
    CHECK(probe->connects("127.0.0.1", listener.port()));
    // The probe's connection waits in the backlog; it was closed without a byte sent.
    const SOCKET accepted = accept(listener.get(), nullptr, nullptr);
    CHECK(accepted != INVALID_SOCKET);
    char byte = 0;
    const int received = recv(accepted, &byte, 1, 0);
    closesocket(accepted);
    CHECK_EQ(received, 0);
    // A second probe sets nothing up anew that the first one left behind.
    CHECK(probe->connects("127.0.0.1", listener.port()));
}

void portsWithoutAnAnswerGiveFalse() {
    auto probe = platform::makeWinsockPortProbe();
    // Bound but not listening: the port is held by nobody who answers.
    const Listener closed("127.0.0.1", false);
    CHECK(closed.port() != 0);
    CHECK(!probe->connects("127.0.0.1", closed.port()));
    // A listener on another loopback address only is not reached through 127.0.0.1.
    const Listener elsewhere("127.0.0.2", true);
    if (elsewhere.port() != 0) CHECK(!probe->connects("127.0.0.1", elsewhere.port()));
}

// The probe runs on the window's thread, so a refusal must come back at once. Windows would
// send the SYN again for about 2 s unless the probe turns that off; Wine refuses at once and
// does not know the setting, so here this shows only that the probe answers right with it.
void refusalIsAnsweredWithinASecond_retriesOnlyOnWindows() {
    auto probe = platform::makeWinsockPortProbe();
    std::uint16_t freedPort = 0;
    {
        const Listener gone("127.0.0.1", true);
        freedPort = gone.port();
    }
    const Listener bound("127.0.0.1", false);
    struct Row {
        const char* what;
        std::uint16_t port;
    };
    const Row rows[] = {
        {"bound, not listening", bound.port()},
        {"a listener that has closed", freedPort},
    };
    for (const Row& row : rows) {
        std::printf("  row: %s\n", row.what);
        CHECK(row.port != 0);
        const ULONGLONG started = GetTickCount64();
        CHECK(!probe->connects("127.0.0.1", row.port));
        CHECK(GetTickCount64() - started < 1000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The test's own sockets need the library too; the probe starts it for itself as well.
    WSADATA details{};
    if (WSAStartup(MAKEWORD(2, 2), &details) != 0) return 1;
    const int result = wintest::run(
        {
            {"listenerThatAcceptsAnswersAndGetsNoData", listenerThatAcceptsAnswersAndGetsNoData},
            {"portsWithoutAnAnswerGiveFalse", portsWithoutAnAnswerGiveFalse},
            {"refusalIsAnsweredWithinASecond_retriesOnlyOnWindows",
             refusalIsAnsweredWithinASecond_retriesOnlyOnWindows},
        },
        argc, argv);
    WSACleanup();
    return result;
}
