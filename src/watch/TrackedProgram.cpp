/*
 * Starts, kills and restarts one program through ProcessControl and tells the listener each step
 * as it happens. start() fills the handle and id together, and release() or handOver() clears them
 * together. restart() chains kill(), release(), a pause and start().
 */
#include "watch/TrackedProgram.h"

#include <utility>

namespace tarnwick::watch {

namespace {

// Closes a process handle opened for a kill, however the kill ends.
class OpenedProcess {
public:
    // Takes over a nonzero handle; copying is barred because two copies would close it twice.
    OpenedProcess(platform::ProcessControl& processes, std::uint32_t handle)
        : processes_(processes), handle_(handle) {}
    ~OpenedProcess() { processes_.closeHandle(handle_); }
    OpenedProcess(const OpenedProcess&) = delete;
    OpenedProcess& operator=(const OpenedProcess&) = delete;
    std::uint32_t handle() const { return handle_; }

private:
    platform::ProcessControl& processes_;
    std::uint32_t handle_;
};

}  // namespace

TrackedProgram::TrackedProgram(platform::ProcessControl& processes, platform::Clock& clock,
                               TrackedProgramListener listener)
    : processes_(processes), clock_(clock), listener_(std::move(listener)) {}

bool TrackedProgram::isRunning() { return handle_ != 0 && processes_.isRunning(handle_); }

bool TrackedProgram::start(const QString& path) {
    // Runs before the path is checked, so an empty path also ends the hold.
    release();
    if (path.isEmpty()) return false;

    const std::string file = path.toStdString();
    if (!processes_.isStartableFile(file)) {
        tell(ProgramFileMissing{path});
        return false;
    }
    const auto started = processes_.start(file);
    if (!started) {
        tell(ProgramStartFailed{processes_.lastError()});
        return false;
    }
    handle_ = started->handle;
    pid_ = started->pid;
    tell(ProgramStarted{path, pid_});
    return true;
}

bool TrackedProgram::kill(std::uint32_t pid) {
    if (pid == 0) return false;

    const std::uint32_t handle = processes_.openProcess(pid);
    if (handle == 0) {
        tell(ProcessOpenFailed{pid, processes_.lastError()});
        return false;
    }
    // Separate from handle_, which stays open. On a failed terminate, lastError() is read before
    // this closes its handle.
    const OpenedProcess opened(processes_, handle);
    if (!processes_.terminate(opened.handle())) {
        tell(ProcessTerminateFailed{processes_.lastError()});
        return false;
    }
    tell(ProcessKilled{pid});
    return true;
}

void TrackedProgram::release() {
    if (handle_ != 0) processes_.closeHandle(handle_);
    handle_ = 0;
    pid_ = 0;
}

bool TrackedProgram::restart(const QString& path) {
    if (handle_ != 0 && pid_ != 0) {
        tell(RestartKilling{pid_});
        // Must come before release(), which sets pid_ to 0. The result is ignored: the new start
        // follows either way.
        kill(pid_);
        release();
        clock_.sleep(kRestartPauseMs);
    }
    tell(RestartStarting{path});
    return start(path);
}

platform::StartedProcess TrackedProgram::handOver() {
    // Copied before the members are cleared; the handle is not closed here, since it now belongs
    // to the caller.
    const platform::StartedProcess held{handle_, pid_};
    handle_ = 0;
    pid_ = 0;
    return held;
}

void TrackedProgram::tell(const TrackedProgramEvent& event) {
    if (listener_) listener_(event);
}

}  // namespace tarnwick::watch
