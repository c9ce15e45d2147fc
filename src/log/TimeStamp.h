#pragma once

#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace tarnwick::log {

// "hh:nn:ss": hours on the 24-hour clock, minutes and seconds, two digits each, joined by the
// regional time separator.
std::string formatTimeStamp(const platform::TimeOfDay& time, std::string_view separator);

// The separator that follows the hours in a strftime-style time format such as the one the C
// library gives for LC_TIME ("%H:%M:%S", "%T", "%H.%M.%S"); ":" when the format shows none.
std::string timeSeparatorOf(std::string_view timeFormat);

}  // namespace tarnwick::log
