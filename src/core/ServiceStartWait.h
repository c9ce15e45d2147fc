#pragma once

#include <cstdint>

#include "platform/Clock.h"
#include "platform/ServiceManager.h"

namespace tarnwick::watchdog {

// A service that keeps reporting that it is starting would otherwise hold the window forever.
constexpr std::uint64_t kStartWaitBoundMs = 120000;

enum class StartWaitEnd {
    Running,      // the last status read shows the service running
    NotRunning,   // it left the start-pending state otherwise, or reported a wait hint of 0
    QueryFailed,  // a status query failed
    TimedOut,     // still start-pending when the bound was reached
};

// The wait after an accepted start request: queries the status and sleeps the service's whole
// wait hint between queries while it reports start-pending with a hint other than 0. The bound
// is kept on the clock's monotonic now.
StartWaitEnd waitForServiceStart(platform::Service& service, platform::Clock& clock);

}  // namespace tarnwick::watchdog
