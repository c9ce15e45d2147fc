#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/Clock.h"
#include "platform/ServiceManager.h"

namespace tarnwick::watchdog {

// A service that keeps reporting that it is starting would otherwise be waited for forever.
constexpr std::uint64_t kStartWaitBoundMs = 120000;
// The pause between two status queries: a tenth of the service's wait hint, within these.
constexpr std::uint32_t kStartPollMinMs = 1000;
constexpr std::uint32_t kStartPollMaxMs = 10000;

enum class StartWaitEnd {
    Running,      // the last status read shows the service running
    NotRunning,   // it left the start-pending state otherwise, or reported a wait hint of 0
    QueryFailed,  // a status query failed
    TimedOut,     // still start-pending when the bound was reached
    Stalled,      // its checkpoint has not moved for a whole wait hint
};

// The wait after an accepted start request, one status at a time, so that the caller can pause
// between queries without blocking its thread: each status read gives either the end of the
// wait or the pause until the next query. The bound is kept on the clock's monotonic now.
class ServiceStartWait {
public:
    // The wait begins now.
    explicit ServiceStartWait(platform::Clock& clock);

    struct Step {
        std::optional<StartWaitEnd> end;  // the wait is over
        std::uint32_t pauseMs = 0;        // else: query again after this long
    };
    // `status` is the query's answer, nullopt when it failed.
    Step next(const std::optional<platform::ServiceStatus>& status);

private:
    std::uint64_t waited();

    platform::Clock& clock_;
    std::chrono::steady_clock::time_point started_;
    std::uint64_t paused_ = 0;
    // The last checkpoint that moved, and when.
    std::optional<std::uint32_t> checkPoint_;
    std::uint64_t progressAt_ = 0;
};

}  // namespace tarnwick::watchdog
