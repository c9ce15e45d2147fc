// The port-watched program of the desktop run: listens on 127.0.0.1 at the port written in
// "<its own path>.port" and greets every connection with one line, so that the test can tell
// that this program, and not some other one, answers on the port. Runs until it is killed.
#include <cstdio>
#include <string>

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

int main() {
    wchar_t self[MAX_PATH * 2] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    int port = 0;
    if (FILE* portFile = _wfopen((std::wstring(self) + L".port").c_str(), L"r")) {
        if (std::fscanf(portFile, "%d", &port) != 1) port = 0;
        std::fclose(portFile);
    }
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "port_listener: no port in <own path>.port\n");
        return 2;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 3;
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        std::fprintf(stderr, "port_listener: cannot listen on port %d (%d)\n", port,
                     WSAGetLastError());
        return 4;
    }
    const std::string greeting = "port_listener " + std::to_string(GetCurrentProcessId()) + "\n";
    for (;;) {
        const SOCKET peer = accept(listener, nullptr, nullptr);
        if (peer == INVALID_SOCKET) continue;
        send(peer, greeting.data(), static_cast<int>(greeting.size()), 0);
        shutdown(peer, SD_SEND);
        closesocket(peer);
    }
}
