/*
 * Formats clock readings through snprintf: the time alone with the caller's separator, or date and
 * time in one fixed layout.
 */
#include "core/TimeStamp.h"

#include <cstdio>

namespace tarnwick::log {

std::string formatTimeStamp(const platform::LocalTime& time, std::string_view separator) {
    const auto twoDigits = [](int value) {
        // Two digits and the terminating null need three bytes; snprintf would cut anything longer
        // to three characters.
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02d", value);
        return std::string(buffer);
    };
    std::string stamp = twoDigits(time.hour);
    stamp.append(separator).append(twoDigits(time.minute));
    stamp.append(separator).append(twoDigits(time.second));
    return stamp;
}

std::string formatDateTime(const platform::LocalTime& time) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return buffer;
}

}  // namespace tarnwick::log
