#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"

// A real clock, really pausing, that also notes each pause the window asks for, so that a test
// can see when it came and act at that moment on the window's thread.
class RecordingClock final : public tarnwick::platform::Clock {
public:
    explicit RecordingClock(std::unique_ptr<tarnwick::platform::Clock> real)
        : real_(std::move(real)) {}

    std::vector<std::uint32_t> sleeps;
    // Runs at every pause, before it.
    std::function<void()> onSleep;
    // Runs once, at the next pause, before it.
    std::function<void()> atFirstSleep;

    tarnwick::platform::LocalTime localTime() override { return real_->localTime(); }
    std::string timeSeparator() override { return real_->timeSeparator(); }
    void sleep(std::uint32_t milliseconds) override {
        sleeps.push_back(milliseconds);
        if (onSleep) onSleep();
        if (atFirstSleep) std::exchange(atFirstSleep, nullptr)();
        real_->sleep(milliseconds);
    }
    std::chrono::steady_clock::time_point now() override { return real_->now(); }

private:
    std::unique_ptr<tarnwick::platform::Clock> real_;
};
