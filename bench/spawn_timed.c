// Runs a command and prints the microseconds from just before it is spawned until it has ended
// (with the first-frame library preloaded, that is the start to the first frame), then the
// microseconds of CPU time (user + system) that it used.
//   spawn_timed COMMAND [ARG...]
#define _GNU_SOURCE
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static long long nowUs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: spawn_timed COMMAND [ARG...]\n");
        return 2;
    }
    const long long start = nowUs();
    pid_t child;
    if (posix_spawn(&child, argv[1], NULL, NULL, argv + 1, environ) != 0) {
        perror("posix_spawn");
        return 2;
    }
    int status;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) < 0) {
        perror("wait4");
        return 2;
    }
    const long long elapsed = nowUs() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "spawn_timed: %s did not end normally (status %d)\n", argv[1], status);
        return 1;
    }
    const long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                          usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    printf("%lld %lld\n", elapsed, cpu);
    return 0;
}
