#pragma once

#include <string>
#include <string_view>

namespace tarnwick::platform {

// The separator that follows the hours in a strftime-style time format such as the one the C
// library gives for LC_TIME ("%H:%M:%S", "%T", "%H.%M.%S"); ":" when the format shows none.
std::string timeSeparatorOf(std::string_view timeFormat);

}  // namespace tarnwick::platform
