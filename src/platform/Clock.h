#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tarnwick::platform {

// The local wall-clock time with the date it falls on, read in one go so that both agree at
// midnight. The time of day comes first: most readers want only that.
struct LocalTime {
    int hour = 0;  // 0..23
    int minute = 0;
    int second = 0;
    int year = 0;   // four digits
    int month = 0;  // 1..12
    int day = 0;    // 1..31
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime localTime() = 0;
    // The user's regional time separator in UTF-8, such as ":" or "."; the log's time stamps
    // join hours, minutes and seconds with it.
    virtual std::string timeSeparator() = 0;
    // Blocks the calling thread.
    virtual void sleep(std::uint32_t milliseconds) = 0;
    // A monotonic time, which no change of the wall clock moves: only the difference of two
    // readings means anything. Every rule that counts time (the log file's looks, the bound of a
    // service's start) reads it here, so that a test can drive that time.
    virtual std::chrono::steady_clock::time_point now() = 0;
};

}  // namespace tarnwick::platform
