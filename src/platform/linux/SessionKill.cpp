#include "platform/linux/SessionKill.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/linux/Pidfd.h"

namespace tarnwick::platform {
namespace {

// A process forks faster than /proc can be read, so one pass may miss what was started while it
// ran; passes go on until two in a row meet nobody new, and no longer than this.
constexpr int kMaxPasses = 64;

struct ProcessStat {
    char state = 0;
    pid_t session = 0;
    unsigned long long startTime = 0;  // with the number, tells one process from a later one
};

std::optional<ProcessStat> readStat(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[1024];  // the line is a few hundred bytes; the name in it at most 16
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return std::nullopt;
    text[length] = '\0';
    // The name may hold blanks and parentheses; the fields start after its last ")".
    const char* fields = std::strrchr(text, ')');
    if (!fields) return std::nullopt;
    ProcessStat stat;
    if (std::sscanf(
            fields + 1,
            " %c %*d %*d %d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
            &stat.state, &stat.session, &stat.startTime) != 3)
        return std::nullopt;
    return stat;
}

bool hasEnded(char state) { return state == 'Z' || state == 'X'; }

pid_t numberOf(const dirent& entry) {
    char* end = nullptr;
    const long number = std::strtol(entry.d_name, &end, 10);
    return *end == '\0' && number > 0 ? static_cast<pid_t>(number) : 0;
}

class SessionSweep {
public:
    SessionSweep(pid_t session, int leaderPidfd) : session_(session), leaderPidfd_(leaderPidfd) {}

    // False when nothing more may or can be sent: the leader is no longer held, or /proc cannot
    // be read.
    bool pass(bool& metNew) {
        DIR* proc = opendir("/proc");
        if (!proc) return false;
        bool held = true;
        while (held) {
            const dirent* entry = readdir(proc);
            if (!entry) break;
            const pid_t pid = numberOf(*entry);
            if (pid == 0 || pid == session_) continue;
            const auto seen = readStat(pid);
            if (!seen || seen->session != session_ || hasEnded(seen->state)) continue;
            if (!tried_.insert({pid, seen->startTime}).second) continue;
            metNew = true;
            held = signal(pid, *seen);
        }
        closedir(proc);
        return held;
    }

private:
    bool leaderHeld() const { return childState(leaderPidfd_) != ChildState::NotHeld; }

    // The number read from /proc is pinned by a pidfd and checked again through it: a signal
    // the pidfd accepts goes to the process whose session we read, not to a later one.
    bool signal(pid_t pid, const ProcessStat& seen) {
        const int pidfd = openPidfd(pid);
        if (pidfd < 0) return true;  // ended meanwhile
        bool held = true;
        const auto again = readStat(pid);
        if (again && again->session == session_ && again->startTime == seen.startTime) {
            held = leaderHeld();
            if (held) sendSignal(pidfd, SIGKILL);
        }
        close(pidfd);
        return held;
    }

    const pid_t session_;
    const int leaderPidfd_;
    std::set<std::pair<pid_t, unsigned long long>> tried_;
};

}  // namespace

void killSession(pid_t session, int leaderPidfd) {
    // Every signal goes through a pidfd to a process seen in the session, never to a bare
    // number (a signal to the process group would be one): what is left to find after a pass is
    // only what was started before its signal came, since a process with SIGKILL pending starts
    // nothing more.
    SessionSweep sweep(session, leaderPidfd);
    int quietPasses = 0;
    for (int pass = 0; pass < kMaxPasses && quietPasses < 2; ++pass) {
        bool metNew = false;
        if (!sweep.pass(metNew)) return;
        quietPasses = metNew ? 0 : quietPasses + 1;
    }
}

}  // namespace tarnwick::platform
