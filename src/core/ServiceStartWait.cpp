#include "core/ServiceStartWait.h"

#include <algorithm>
#include <chrono>

namespace tarnwick::watchdog {

ServiceStartWait::ServiceStartWait(platform::Clock& clock) : clock_(clock), started_(clock.now()) {}

std::uint64_t ServiceStartWait::waited() {
    // The bound counts the pauses and the time the status queries themselves take (a manager
    // that hangs makes each query wait for its own time-out); a timer that fires late counts
    // as the time it really took.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - started_);
    return std::max<std::uint64_t>(paused_, static_cast<std::uint64_t>(elapsed.count()));
}

ServiceStartWait::Step ServiceStartWait::next(
    const std::optional<platform::ServiceStatus>& status) {
    if (!status) return {StartWaitEnd::QueryFailed};
    if (status->currentState != platform::kServiceStartPending || status->waitHint == 0)
        return {status->currentState == platform::kServiceRunning ? StartWaitEnd::Running
                                                                  : StartWaitEnd::NotRunning};
    const std::uint64_t soFar = waited();
    if (soFar >= kStartWaitBoundMs) return {StartWaitEnd::TimedOut};
    // A service that counts its progress and has not moved on for a whole hint is stuck.
    if (status->checkPoint) {
        if (!checkPoint_ || *status->checkPoint > *checkPoint_) {
            checkPoint_ = status->checkPoint;
            progressAt_ = soFar;
        } else if (soFar - progressAt_ > status->waitHint) {
            return {StartWaitEnd::Stalled};
        }
    }
    // The last pause stops at the bound.
    const std::uint32_t pause = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::clamp(status->waitHint / 10, kStartPollMinMs, kStartPollMaxMs),
                                kStartWaitBoundMs - soFar));
    paused_ += pause;
    return {std::nullopt, pause};
}

}  // namespace tarnwick::watchdog
