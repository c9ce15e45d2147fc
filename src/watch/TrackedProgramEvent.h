#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include <QString>

namespace tarnwick::watch {

// What a tracked program's start, kill or restart came to, one struct per outcome.
struct ProgramStarted {
    QString path;
    std::uint32_t pid = 0;
};
struct ProgramFileMissing {
    QString path;
};
struct ProgramStartFailed {
    std::uint32_t code = 0;
};
struct ProcessOpenFailed {
    std::uint32_t pid = 0;
    std::uint32_t code = 0;
};
struct ProcessTerminateFailed {
    std::uint32_t code = 0;
};
struct ProcessKilled {
    std::uint32_t pid = 0;
};
// The restart step is about to kill the instance it holds.
struct RestartKilling {
    std::uint32_t pid = 0;
};
// The restart step is about to start the program, after the pause when it killed one.
struct RestartStarting {
    QString path;
};

using TrackedProgramEvent =
    std::variant<ProgramStarted, ProgramFileMissing, ProgramStartFailed, ProcessOpenFailed,
                 ProcessTerminateFailed, ProcessKilled, RestartKilling, RestartStarting>;

// Called on the thread of the step, at once, in the order of the steps.
using TrackedProgramListener = std::function<void(const TrackedProgramEvent&)>;

}  // namespace tarnwick::watch
