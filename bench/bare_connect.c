/*
 * Makes one blocking TCP connection to a loopback port and closes it without sending data.
 */
#include "bare_connect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int bare_connect_close(unsigned short port) {
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    /* Failure to get a socket also reads as 0, like a refused port. */
    if (fd < 0) return 0;
    const int connected = connect(fd, (struct sockaddr*)&address, sizeof address) == 0;
    /* Closed on either outcome, so repeated checks leak no descriptors. */
    close(fd);
    return connected;
}
