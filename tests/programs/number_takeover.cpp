// Whether a kill through the real process layer can reach a foreign process that took over the
// number of a program we started. Run as: number_takeover MODE PROGRAM
//   MODE ignored-from-start  SIGCHLD is ignored before the process layer is made (as when
//                            inherited from whoever started us)
//   MODE ignored-later       SIGCHLD is ignored only after the process layer is made
//   PROGRAM                  a program that runs until it is ended (tcp_peer, given
//                            TARNWICK_PEER=mode=silent)
// It runs in a pid namespace of its own, where process numbers are predictable: the started
// program is ended (not by the watchdog), a foreign process in a session of its own is made to
// take its number if the number is free, and the tracked program is then killed. Prints one "key
// value" line each:
//   number <held|free|unsettled>, program <pid>, foreign <pid>, took-number <0|1>, kill-accepted
//   <0|1>, error <code>, foreign-after-kill <survived|killed|unknown>
// Exit 0 when the run went through, 77 with a "skip <reason>" line when it cannot run here.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/LinuxPlatform.h"

// LeakSanitizer (in sanitizer builds) cannot stop the world from inside a pid namespace and
// fails the run at exit; this short-lived program is not what it is there to check.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

constexpr int kSkip = 77;
constexpr int kBound = 20000;  // ms; generous, for a loaded machine

int skip(const char* what) {
    std::printf("skip %s: %s\n", what, std::strerror(errno));
    std::fflush(stdout);
    return kSkip;
}

int reply[2] = {-1, -1};

void answer(int) {
    const char byte = 'y';
    const ssize_t written = write(reply[1], &byte, 1);
    (void)written;
}

// A process of somebody else's: a session and process group of its own, answering SIGUSR1.
pid_t startForeign() {
    int ready[2];
    if (pipe(ready) != 0 || pipe(reply) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        struct sigaction action {};
        action.sa_handler = answer;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
        const char byte = 'r';
        const ssize_t written = write(ready[1], &byte, 1);
        (void)written;
        for (;;) pause();
    }
    char byte = 0;
    const ssize_t got = read(ready[0], &byte, 1);
    close(ready[0]);
    close(ready[1]);
    return got == 1 ? pid : -1;
}

void endForeign(pid_t foreign) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, foreign, 0));
    if (pidfd >= 0) {
        syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        pollfd gone{pidfd, POLLIN, 0};
        poll(&gone, 1, kBound);
        close(pidfd);
    }
    close(reply[0]);
    close(reply[1]);
}

bool setLastNumber(pid_t pid) {
    const int last = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (last < 0) return false;
    const std::string text = std::to_string(pid);
    const bool written = write(last, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(last);
    return written;
}

char stateOf(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[512];
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return 0;
    text[length] = '\0';
    const char* name = std::strrchr(text, ')');
    return name && name[1] == ' ' ? name[2] : 0;
}

// 'Z' while the ended program's number is held, 0 once it is free. A program reaped by the
// kernel is reported ended a moment before its number is given back; that moment is waited out.
char settledState(pid_t pid) {
    for (int waited = 0; waited < kBound; ++waited) {
        const char state = stateOf(pid);
        if (state == 'Z' || state == 0) return state;
        usleep(1000);
    }
    return '?';
}

// Asks the foreign process to answer; a process that was killed ends instead.
const char* foreignAfterKill(pid_t foreign) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, foreign, 0));
    if (pidfd < 0) return "killed";
    syscall(SYS_pidfd_send_signal, pidfd, SIGUSR1, nullptr, 0);
    pollfd watched[2] = {{reply[0], POLLIN, 0}, {pidfd, POLLIN, 0}};
    const char* outcome = "unknown";
    if (poll(watched, 2, kBound) > 0)
        outcome = (watched[0].revents & POLLIN) ? "survived" : "killed";
    syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    close(pidfd);
    return outcome;
}

int scenario(bool ignoredFromStart, const char* program) {
    // Our own view of /proc, so that its numbers are this namespace's.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return skip("making the mounts private");
    if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return skip("mounting /proc");

    if (ignoredFromStart) signal(SIGCHLD, SIG_IGN);
    auto processes = tarnwick::platform::makeLinuxProcessControl();
    if (!ignoredFromStart) signal(SIGCHLD, SIG_IGN);

    setenv("TARNWICK_PEER", "mode=silent;lifetime=60000", 1);
    const auto started = processes->start(program);
    if (!started) {
        std::printf("start failed %u\n", processes->lastError());
        return 1;
    }
    // Ended by somebody else; with SIGCHLD ignored the kernel reaps it at once.
    syscall(SYS_pidfd_send_signal, static_cast<int>(started->handle), SIGTERM, nullptr, 0);
    pollfd ended{static_cast<int>(started->handle), POLLIN, 0};
    if (poll(&ended, 1, kBound) != 1 || processes->isRunning(started->handle)) {
        std::printf("program did not end\n");
        return 1;
    }

    // The next number handed out is the program's, unless it is still in use.
    const char state = settledState(static_cast<pid_t>(started->pid));
    pid_t foreign = -1;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (!setLastNumber(static_cast<pid_t>(started->pid) - 1))
            return skip("writing ns_last_pid");
        foreign = startForeign();
        if (foreign < 0) {
            std::printf("foreign process did not start\n");
            return 1;
        }
        // A number just given back may take a moment to be free for the taking.
        if (state != 0 || foreign == static_cast<pid_t>(started->pid)) break;
        endForeign(foreign);
    }

    const std::uint32_t handle = processes->openProcess(started->pid);
    const bool accepted = handle != 0 && processes->terminate(handle);
    const std::uint32_t error = accepted ? 0 : processes->lastError();
    if (handle != 0) processes->closeHandle(handle);
    processes->closeHandle(started->handle);

    std::printf("number %s\n", state == 'Z' ? "held" : state == 0 ? "free" : "unsettled");
    std::printf("program %u\nforeign %d\ntook-number %d\nkill-accepted %d\nerror %u\n",
                started->pid, foreign, foreign == static_cast<pid_t>(started->pid) ? 1 : 0,
                accepted ? 1 : 0, error);
    std::printf("foreign-after-kill %s\n", foreignAfterKill(foreign));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: number_takeover ignored-from-start|ignored-later PROGRAM\n");
        return 2;
    }
    const bool ignoredFromStart = std::strcmp(argv[1], "ignored-from-start") == 0;
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) return skip("making a pid namespace");
    // The first child is process 1 of the new namespace; when it ends, so does all in it.
    const pid_t first = fork();
    if (first < 0) return skip("starting process 1 of the namespace");
    if (first == 0) {
        const int result = scenario(ignoredFromStart, argv[2]);
        std::fflush(stdout);
        _exit(result);
    }
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) std::printf("ended by signal %d\n", WTERMSIG(status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
