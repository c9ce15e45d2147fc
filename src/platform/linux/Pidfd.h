#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::platform {

// Debian 12's C library declares its pidfd wrappers without C linkage, so they cannot be linked
// from C++; the system calls are made directly.
inline int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

inline int sendSignal(int pidfd, int signal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

enum class ChildState {
    Running,
    Ended,    // a zombie we still hold: its number names nobody else
    NotHeld,  // reaped (by the kernel or by somebody else): its number may be anybody's now
};

// Where our child behind the pidfd stands; it is not reaped.
inline ChildState childState(int pidfd) {
    siginfo_t info{};
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
               WEXITED | WNOHANG | WNOWAIT) != 0)
        return ChildState::NotHeld;
    return info.si_pid != 0 ? ChildState::Ended : ChildState::Running;
}

}  // namespace tarnwick::platform
