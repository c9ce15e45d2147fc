#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::platform {

// The one-instance guard of a settings file: an exclusive lock on a lock file beside it, which
// the system holds for this process and lets go of when the process ends, however it ends.
// Only one who may open the lock file for writing can take it, and the file is made (and, where
// this process may, set) so that only its owner, and on Windows the system and the
// administrators, may open it at all: another user can neither take it first nor hold it against
// this one. A link in the lock file's place is not followed.
class InstanceLock {
public:
    enum class State {
        Held,           // this process holds it
        HeldElsewhere,  // another process holds it
        Denied,         // the file is there, and this user may not open it for writing
        Failed,         // anything else: error() says what
    };

    // Tries once, without waiting for another holder. `path` is UTF-8; the file is made when
    // it is missing.
    explicit InstanceLock(const std::string& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }
    // The system's error code when the state is Denied or Failed.
    std::uint32_t error() const { return error_; }

private:
    std::intptr_t handle_ = -1;
    State state_ = State::Failed;
    std::uint32_t error_ = 0;
};

}  // namespace tarnwick::platform
