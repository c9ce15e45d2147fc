// The floor for a port check: the least a program can do to see whether a port on 127.0.0.1
// answers, a blocking connect and a close. Used by the C port monitor and by port_pass.
#ifndef TARNWICK_BENCH_BARE_CONNECT_H
#define TARNWICK_BENCH_BARE_CONNECT_H

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the connection was established, 0 when it was not.
int bare_connect_close(unsigned short port);

#ifdef __cplusplus
}
#endif

#endif
