#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::platform {

// A lock that the system holds for this process under a name shared by the whole machine, and
// lets go of when the process ends, however it ends. Windows only: there it guards the one
// instance per settings file, because any number of processes may serve one pipe name. On Linux
// the local server's abstract address is the guard itself.
class NamedLock {
public:
    enum class State { Held, HeldElsewhere, Failed };

    // Tries once; it does not wait for another holder.
    explicit NamedLock(const std::string& name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    State state() const { return state_; }
    // The system's error code when the state is Failed.
    std::uint32_t error() const { return error_; }

private:
    void* handle_ = nullptr;
    State state_ = State::Failed;
    std::uint32_t error_ = 0;
};

}  // namespace tarnwick::platform
