/*
 * Multiplies hours into milliseconds with an overflow check, so 597 hours (2,149,200,000 ms) gives
 * nullopt.
 */
#include "core/ScheduleInterval.h"

namespace tarnwick::watchdog {

std::optional<std::int32_t> scheduleIntervalMs(std::int32_t hours) {
    constexpr std::int32_t kMsPerHour = 3600 * 1000;
    std::int32_t interval = 0;
    if (__builtin_mul_overflow(hours, kMsPerHour, &interval)) return std::nullopt;
    return interval;
}

}  // namespace tarnwick::watchdog
