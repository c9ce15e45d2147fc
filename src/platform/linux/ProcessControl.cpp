#include <cerrno>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/Pidfd.h"
#include "platform/linux/SessionKill.h"

extern char** environ;

namespace tarnwick::platform {
namespace {

// An ignored SIGCHLD (handed down by whoever started us) or SA_NOCLDWAIT makes the kernel reap
// our children the moment they end, and a number we still track could then be given to anybody.
// A handler that somebody installed stays; only the flag goes.
void keepEndedChildrenUnreaped() {
    struct sigaction current {};
    if (sigaction(SIGCHLD, nullptr, &current) != 0) return;
    const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
    if (!ignored && (current.sa_flags & SA_NOCLDWAIT) == 0) return;
    if (ignored) current.sa_handler = SIG_DFL;
    current.sa_flags &= ~SA_NOCLDWAIT;
    sigaction(SIGCHLD, &current, nullptr);
}

// Handles are descriptor numbers; 0 means "no handle" to the callers, and the numbers of the
// standard streams are best left to them.
int moveAboveStandardStreams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int saved = errno;
    close(fd);
    errno = saved;
    return moved;
}

// True once the child behind the pidfd has ended (or is no longer ours to ask); it is not reaped.
bool hasEnded(int pidfd) { return childState(pidfd) != ChildState::Running; }

// Collects the exit status of an ended child and closes its pidfd.
void reap(int pidfd, int flags) {
    siginfo_t info{};
    while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                  WEXITED | flags) != 0 &&
           errno == EINTR) {
    }
    close(pidfd);
}

struct ProgramPlace {
    std::string folder;  // to enter before the program runs; empty: stay where we are
    std::string file;    // the path to run from there
    int error = 0;       // when the place could not be told
};

// The folder of the path as given (not of a link's target, as a file manager does it), and the
// path to run once inside it: a relative path would otherwise be looked for from that folder,
// so it is taken from ours first. A bare name is in our folder already; a path ending in "/"
// names no file and is run as it stands, failing as any other start does.
ProgramPlace placeOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return {{}, path};
    std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    if (path.front() == '/') return {std::move(folder), path};
    std::vector<char> current(4096);
    while (!getcwd(current.data(), current.size())) {
        if (errno != ERANGE) return {{}, {}, errno};
        current.resize(current.size() * 2);
    }
    return {std::move(folder), std::string(current.data()) + "/" + path};
}

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ok_) posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class LinuxProcessControl final : public ProcessControl {
public:
    // Before any program is started, so that each stays ours until we reap it.
    LinuxProcessControl() { keepEndedChildrenUnreaped(); }
    LinuxProcessControl(const LinuxProcessControl&) = delete;
    LinuxProcessControl& operator=(const LinuxProcessControl&) = delete;

    // The programs we started keep running; only our hold on them ends.
    ~LinuxProcessControl() override {
        auto handles = std::move(handles_);
        for (const auto& [handle, entry] : handles) {
            if (entry.startedHere)
                release(static_cast<int>(handle));
            else
                close(static_cast<int>(handle));
        }
        auto unwatched = std::move(unwatched_);
        for (int pidfd : unwatched) release(pidfd);
    }

    bool isStartableFile(const std::string& path) override {
        struct stat target {};
        if (stat(path.c_str(), &target) != 0 || S_ISDIR(target.st_mode)) return false;
        struct stat entry {};
        if (lstat(path.c_str(), &entry) != 0) return false;
        if (!S_ISLNK(entry.st_mode)) return true;
        // A link counts only when what it leads to can be read. Non-blocking, so that a link
        // to a pipe does not hang the window.
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return false;
        close(fd);
        return true;
    }

    std::optional<StartedProcess> start(const std::string& path) override {
        reapUnwatched();
        SpawnAttributes attributes;
        FileActions actions;
        if (!attributes.ok() || !actions.ok()) return fail(ENOMEM);

        // A session of its own: the program shares neither our terminal nor our process group,
        // and a kill can reach the helpers it starts. Signals start as a fresh program expects.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        int error = posix_spawnattr_setflags(
            attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (error == 0) error = posix_spawnattr_setsigmask(attributes.get(), &none);
        if (error == 0) error = posix_spawnattr_setsigdefault(attributes.get(), &all);
        // Standard streams on /dev/null, and none of our other descriptors (listening sockets
        // among them) leak into the program.
        if (error == 0)
            error = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
        if (error == 0)
            error = posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
        if (error == 0) error = posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
        if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
        // In its own folder, as a file manager starts it: a program that finds its files beside
        // it works whatever folder we were started in. A folder it cannot enter fails the start.
        const ProgramPlace place = placeOf(path);
        if (error == 0) error = place.error;
        if (error == 0 && !place.folder.empty())
            error = posix_spawn_file_actions_addchdir_np(actions.get(), place.folder.c_str());
        if (error != 0) return fail(error);

        // Exactly this file, no shell, no search of PATH; its only argument is its own path.
        std::string argument0 = path;
        char* argv[] = {argument0.data(), nullptr};
        pid_t pid = 0;
        error =
            posix_spawn(&pid, place.file.c_str(), actions.get(), attributes.get(), argv, environ);
        if (error != 0) return fail(error);

        // The child is not reaped while we hold it, so its pid cannot name anybody else yet.
        const int pidfd = moveAboveStandardStreams(openPidfd(pid));
        if (pidfd < 0) {
            const int saved = errno;
            // Without a handle we cannot watch it; do not leave it running untracked. Its number
            // is signalled only while it is still our unreaped child.
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            return fail(saved);
        }
        handles_[static_cast<std::uint32_t>(pidfd)] = {static_cast<pid_t>(pid), true};
        return StartedProcess{static_cast<std::uint32_t>(pidfd), static_cast<std::uint32_t>(pid)};
    }

    bool isRunning(std::uint32_t handle) override {
        reapUnwatched();
        const auto found = handles_.find(handle);
        if (found == handles_.end() || !found->second.startedHere) {
            lastError_ = EBADF;
            return false;
        }
        return !hasEnded(static_cast<int>(handle));
    }

    void closeHandle(std::uint32_t handle) override {
        const auto found = handles_.find(handle);
        if (found == handles_.end()) {
            lastError_ = EBADF;
            return;
        }
        const bool startedHere = found->second.startedHere;
        handles_.erase(found);
        if (startedHere)
            release(static_cast<int>(handle));
        else
            close(static_cast<int>(handle));
    }

    std::uint32_t openProcess(std::uint32_t pid) override {
        for (const auto& [handle, entry] : handles_) {
            if (!entry.startedHere || entry.pid != static_cast<pid_t>(pid)) continue;
            const int fd = fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 3);
            if (fd < 0) return failHandle(errno);
            handles_[static_cast<std::uint32_t>(fd)] = {entry.pid, false};
            return static_cast<std::uint32_t>(fd);
        }
        // Not a program we started and still hold: we never signal it. Tell apart a process
        // that does not exist from one that is not ours, without sending it anything.
        const int probe = openPidfd(static_cast<pid_t>(pid));
        if (probe < 0) return failHandle(errno);
        close(probe);
        return failHandle(EPERM);
    }

    bool terminate(std::uint32_t handle) override {
        const auto found = handles_.find(handle);
        if (found == handles_.end()) {
            lastError_ = EBADF;
            return false;
        }
        const pid_t pid = found->second.pid;
        const int pidfd = static_cast<int>(handle);
        switch (childState(pidfd)) {
            case ChildState::NotHeld:
                // Reaped behind our back: its number, and the session of that number, may be
                // somebody else's by now, so nothing is sent.
                lastError_ = ESRCH;
                return false;
            case ChildState::Ended:
                // It cannot be ended again (the signal would be accepted by what is left of it and
                // the log would claim a kill); the helpers it left in its session still go.
                killSession(pid, pidfd);
                lastError_ = ESRCH;
                return false;
            case ChildState::Running:
                break;
        }
        // The pidfd reaches exactly our child, even if it left its process group.
        if (sendSignal(pidfd, SIGKILL) != 0) {
            lastError_ = static_cast<std::uint32_t>(errno);
            return false;
        }
        // The helpers it started die with it, also those that left its process group.
        killSession(pid, pidfd);
        return true;
    }

    std::uint32_t lastError() const override { return lastError_; }

private:
    struct Entry {
        pid_t pid = 0;
        bool startedHere = false;  // a handle from start(), else one from openProcess()
    };

    std::optional<StartedProcess> fail(int error) {
        lastError_ = static_cast<std::uint32_t>(error);
        return std::nullopt;
    }

    std::uint32_t failHandle(int error) {
        lastError_ = static_cast<std::uint32_t>(error);
        return 0;
    }

    // Ends our hold on a child: an ended one is reaped now, a running one by a thread of its
    // own that waits for its end, so it never lingers as a zombie.
    void release(int pidfd) {
        if (hasEnded(pidfd)) {
            reap(pidfd, WNOHANG);
            return;
        }
        try {
            std::thread([pidfd] { reap(pidfd, 0); }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: look at it again at our next call.
            unwatched_.push_back(pidfd);
        }
    }

    void reapUnwatched() {
        std::vector<int> still;
        for (int pidfd : unwatched_) {
            if (hasEnded(pidfd))
                reap(pidfd, WNOHANG);
            else
                still.push_back(pidfd);
        }
        unwatched_ = std::move(still);
    }

    std::map<std::uint32_t, Entry> handles_;
    std::vector<int> unwatched_;
    std::uint32_t lastError_ = 0;
};

}  // namespace

std::unique_ptr<ProcessControl> makeLinuxProcessControl() {
    return std::make_unique<LinuxProcessControl>();
}

}  // namespace tarnwick::platform
