// The floor for wake-ups at rest: the least a port monitor can do, a connect and close to one
// port on 127.0.0.1 every INTERVAL seconds, sleeping in between.
//   port_monitor PORT [INTERVAL_SECONDS]
#include <stdlib.h>
#include <time.h>

#include "bare_connect.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const unsigned short port = (unsigned short)atoi(argv[1]);
    const struct timespec interval = {argc > 2 ? atoi(argv[2]) : 60, 0};
    for (;;) {
        (void)bare_connect_close(port);
        nanosleep(&interval, NULL);
    }
}
