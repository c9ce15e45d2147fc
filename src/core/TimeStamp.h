#pragma once

#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace tarnwick::log {

// "hh:nn:ss": hours on the 24-hour clock, minutes and seconds, two digits each, joined by the
// regional time separator.
std::string formatTimeStamp(const platform::LocalTime& time, std::string_view separator);

// "YYYY-MM-DD HH:MM:SS" for the log file: the same in every region, so that the file sorts and
// reads alike wherever it was written.
std::string formatDateTime(const platform::LocalTime& time);

}  // namespace tarnwick::log
