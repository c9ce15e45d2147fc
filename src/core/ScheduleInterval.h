#pragma once

#include <cstdint>
#include <optional>

namespace tarnwick::watchdog {

// The scheduled restart's timer interval for a number of hours, in milliseconds; nothing when it
// does not fit the timer's signed 32-bit interval (above 596 hours). The most hours a schedule can
// hold follow from this alone.
std::optional<std::int32_t> scheduleIntervalMs(std::int32_t hours);

}  // namespace tarnwick::watchdog
