// The floor for wake-ups at rest: the least a port monitor can do, a connect and close to one
// port on 127.0.0.1 every INTERVAL seconds, sleeping in between.
//   port_monitor PORT [INTERVAL_SECONDS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const struct timespec interval = {argc > 2 ? atoi(argv[2]) : 60, 0};
    for (;;) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            (void)connect(fd, (struct sockaddr*)&address, sizeof address);
            close(fd);
        }
        nanosleep(&interval, NULL);
    }
}
