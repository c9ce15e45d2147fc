#include "core/ServiceStartWait.h"

#include <algorithm>
#include <chrono>

namespace tarnwick::watchdog {

StartWaitEnd waitForServiceStart(platform::Service& service, platform::Clock& clock) {
    // The bound counts the pauses and the time the status queries themselves take (a manager
    // that hangs makes each query wait for its own time-out).
    const auto waitStarted = clock.now();
    std::uint64_t slept = 0;
    const auto waited = [&] {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - waitStarted);
        return std::max<std::uint64_t>(slept, static_cast<std::uint64_t>(elapsed.count()));
    };
    auto status = service.queryStatus();
    while (status && status->currentState == platform::kServiceStartPending &&
           status->waitHint != 0) {
        const std::uint64_t soFar = waited();
        if (soFar >= kStartWaitBoundMs) return StartWaitEnd::TimedOut;
        // The whole hint, except that the last pause stops at the bound.
        const auto pause = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(status->waitHint, kStartWaitBoundMs - soFar));
        clock.sleep(pause);
        slept += pause;
        status = service.queryStatus();
    }
    if (!status) return StartWaitEnd::QueryFailed;
    return status->currentState == platform::kServiceRunning ? StartWaitEnd::Running
                                                             : StartWaitEnd::NotRunning;
}

}  // namespace tarnwick::watchdog
