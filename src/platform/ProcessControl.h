#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::platform {

struct StartedProcess {
    std::uint32_t handle = 0;  // keeps the process id from naming another process while held
    std::uint32_t pid = 0;
};

class ProcessControl {
public:
    virtual ~ProcessControl() = default;

    // True for an existing entry that is no folder; a link counts only when its target is no
    // folder and can be opened for reading. A relative path is taken from the current folder.
    virtual bool isStartableFile(const std::string& path) = 0;

    // Starts exactly this file as a double-click would: no shell, no arguments but the path
    // itself (quoted on Windows), in the folder that holds it, detached from our terminal and
    // standard streams, and in its job (Windows) or session (Linux) from its first instruction.
    // A folder that cannot be entered fails the start. nullopt on failure, with lastError() set.
    virtual std::optional<StartedProcess> start(const std::string& path) = 0;

    // Asks without waiting whether the process behind a handle from start() still runs: false
    // once it has ended, and for a handle that is no such handle (with lastError() set).
    virtual bool isRunning(std::uint32_t handle) = 0;

    // Releases a handle from start() or openProcess(). A released child is never left behind
    // as a zombie, also when it ends later.
    virtual void closeHandle(std::uint32_t handle) = 0;

    // A handle through which the process may be terminated, or 0 with lastError() set.
    virtual std::uint32_t openProcess(std::uint32_t pid) = 0;

    // Forcibly ends the process behind a handle from openProcess(), and of what it started,
    // whatever is still in its job (Windows) or its session (Linux); a helper that left them
    // (installers and browsers start such) keeps running. True when the system accepted the end
    // of the process; it does not wait for the process to be gone.
    virtual bool terminate(std::uint32_t handle) = 0;

    // The system error code of the last failed call, taken right after it.
    virtual std::uint32_t lastError() const = 0;
};

}  // namespace tarnwick::platform
