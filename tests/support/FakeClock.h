#pragma once

#include <chrono>
#include <vector>

#include "platform/Clock.h"

// A clock whose time a test sets (the real one cannot be made to show 23:59:59 on demand) and
// whose sleeps return at once but are recorded. Its monotonic time stands still but for the
// sleeps and what the test lets pass, so that a timed rule runs on the test's time.
class FakeClock final : public tarnwick::platform::Clock {
public:
    tarnwick::platform::LocalTime localNow{12, 0, 0, 2026, 12, 15};
    std::string separator = ":";
    std::vector<std::uint32_t> sleeps;

    tarnwick::platform::LocalTime localTime() override { return localNow; }
    std::string timeSeparator() override { return separator; }
    void sleep(std::uint32_t milliseconds) override {
        sleeps.push_back(milliseconds);
        pass(std::chrono::milliseconds(milliseconds));
    }
    std::chrono::steady_clock::time_point now() override { return monotonic_; }

    // Lets time pass without a sleep.
    void pass(std::chrono::steady_clock::duration time) { monotonic_ += time; }

private:
    std::chrono::steady_clock::time_point monotonic_{};
};
