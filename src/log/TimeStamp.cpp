/*
 * Builds a time stamp and finds the separator to use in it. timeSeparatorOf first writes composite
 * conversions such as "%T" out in full, then scans the result for the hour, so both spellings of a
 * format go through the same search.
 */
#include "log/TimeStamp.h"

#include <cstdio>

namespace tarnwick::log {

std::string formatTimeStamp(const platform::TimeOfDay& time, std::string_view separator) {
    const auto twoDigits = [](int value) {
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02d", value);
        return std::string(buffer);
    };
    std::string stamp = twoDigits(time.hour);
    stamp.append(separator).append(twoDigits(time.minute));
    stamp.append(separator).append(twoDigits(time.second));
    return stamp;
}

std::string timeSeparatorOf(std::string_view timeFormat) {
    std::string expanded;
    for (std::size_t i = 0; i < timeFormat.size(); ++i) {
        if (timeFormat[i] == '%' && i + 1 < timeFormat.size()) {
            const char conversion = timeFormat[i + 1];
            if (conversion == 'T') {
                expanded += "%H:%M:%S";
                ++i;
                continue;
            }
            if (conversion == 'R') {
                expanded += "%H:%M";
                ++i;
                continue;
            }
            if (conversion == 'r') {
                expanded += "%I:%M:%S %p";
                ++i;
                continue;
            }
        }
        expanded += timeFormat[i];
    }
    // Find an hour conversion (%H, %I, %k, %l, with an optional flag or E/O modifier) and take
    // what stands between it and the next conversion.
    for (std::size_t i = 0; i + 1 < expanded.size(); ++i) {
        if (expanded[i] != '%') continue;
        // In "%-H.%M" this steps over "-" and stops at "H"; the separator is then the "." before
        // the next percent sign.
        std::size_t j = i + 1;
        while (j < expanded.size() &&
               std::string_view("-_0^#EO").find(expanded[j]) != std::string_view::npos)
            ++j;
        if (j >= expanded.size()) break;
        if (std::string_view("HIkl").find(expanded[j]) == std::string_view::npos) {
            // Continue after this conversion's letter: in "%p %I:%M" the scan passes "%p" and then
            // finds "%I".
            i = j;
            continue;
        }
        const std::size_t start = j + 1;
        const std::size_t next = expanded.find('%', start);
        // "%H" has no later conversion and "%H%M" has nothing in between; both end in the default.
        if (next == std::string::npos || next == start) break;
        return expanded.substr(start, next - start);
    }
    return ":";
}

}  // namespace tarnwick::log
