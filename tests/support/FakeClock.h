#pragma once

#include <vector>

#include "platform/Clock.h"

// A clock whose time a test sets (the real one cannot be made to show 23:59:59 on demand) and
// whose sleeps return at once but are recorded.
class FakeClock final : public tarnwick::platform::Clock {
public:
    tarnwick::platform::LocalTime now{12, 0, 0, 2026, 12, 15};
    std::string separator = ":";
    std::vector<std::uint32_t> sleeps;

    tarnwick::platform::LocalTime localTime() override { return now; }
    std::string timeSeparator() override { return separator; }
    void sleep(std::uint32_t milliseconds) override { sleeps.push_back(milliseconds); }
};
