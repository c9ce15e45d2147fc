// Takes an abstract Unix socket address first, as any user of the machine may, and keeps it
// until it is killed:
//   address_squatter NAME listen   binds "\0NAME" and listens, reading nothing it is sent
//   address_squatter NAME bind     binds it without listening, so that connections are refused
// Prints "bound" once the address is taken; exits 1 when it cannot take it.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(argv[1]);
    if (length + 1 > sizeof address.sun_path) return 2;
    std::memcpy(address.sun_path + 1, argv[1], length);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) return 1;
    if (std::strcmp(argv[2], "listen") == 0 && ::listen(fd, 16) != 0) return 1;
    std::printf("bound\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
