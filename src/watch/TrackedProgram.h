#pragma once

#include <cstdint>

#include <QString>

#include "platform/Clock.h"
#include "platform/ProcessControl.h"
#include "watch/TrackedProgramEvent.h"

namespace tarnwick::watch {

// One program that a watchdog started and still holds: the process handle and id, both 0 when
// nothing is held. Only what it started and holds is ever killed by its restart step.
// Destroying it lets go of nothing: started programs keep running when Tarnwick ends.
class TrackedProgram {
public:
    // The restart step's pause between the kill and the new start: the kill is not awaited,
    // and the old instance needs time to let go of its port and files.
    static constexpr std::uint32_t kRestartPauseMs = 1000;

    TrackedProgram(platform::ProcessControl& processes, platform::Clock& clock,
                   TrackedProgramListener listener);

    std::uint32_t handle() const { return handle_; }
    std::uint32_t pid() const { return pid_; }

    // Whether the held instance still runs; false when nothing is held.
    bool isRunning();

    // Starts the program at `path` and holds it. Whatever was held before is released first, so
    // after a failure nothing is held. An empty path starts nothing and tells nothing.
    bool start(const QString& path);

    // Forcibly ends the process with this id, held or not; the handle opened for it is closed
    // however the kill ends. The pair held is left as it is. An id of 0 does nothing.
    bool kill(std::uint32_t pid);

    // Ends the hold: closes the handle, if any, and clears the pair.
    void release();

    // The restart step: when an instance is held, kill it, release it (whatever the kill
    // reported) and pause on the clock; then start the program again.
    bool restart(const QString& path);

    // Gives the held pair to the caller, who closes the handle from then on; nothing is held
    // afterwards.
    platform::StartedProcess handOver();

private:
    void tell(const TrackedProgramEvent& event);

    platform::ProcessControl& processes_;
    platform::Clock& clock_;
    TrackedProgramListener listener_;
    std::uint32_t handle_ = 0;
    std::uint32_t pid_ = 0;
};

}  // namespace tarnwick::watch
