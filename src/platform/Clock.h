#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::platform {

struct TimeOfDay {
    int hour = 0;  // 0..23
    int minute = 0;
    int second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimeOfDay localTime() = 0;
    // The user's regional time-of-day format as a strftime-style pattern in UTF-8, such as
    // "%H:%M:%S"; the log takes its time separator from it.
    virtual std::string timeFormat() = 0;
    // Blocks the calling thread.
    virtual void sleep(std::uint32_t milliseconds) = 0;
};

}  // namespace tarnwick::platform
