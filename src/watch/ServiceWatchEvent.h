#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace tarnwick::watch {

// What the watch last found of its service; Unknown until the first pass.
enum class ServiceState { Unknown, Running, NotRunning, NameInvalid };

// What a pass of the service watch came to, one struct per outcome, in the order it happened.
// The state that the pass found (again after a start); told on every pass, changed or not.
struct ServiceStateSeen {
    ServiceState state = ServiceState::Unknown;
};
// The name of the service as the manager knows it, told once at start.
struct WatchedServiceNamed {
    std::string managedName;
};
// The name is no service's name and was not sent; told once until a check is asked for.
struct ServiceNameRefused {
    std::string name;  // as the settings give it, unshown characters and all
};
// The service is not running; a start follows.
struct ServiceStartAttempt {};
struct ManagerOpenFailed {
    std::uint32_t code = 0;
};
struct ServiceOpenFailed {
    std::uint32_t code = 0;
};
struct ServiceStartRefused {
    std::uint32_t code = 0;
};
// The manager accepted the start request; the wait follows.
struct ServiceStartSent {};
// Why the wait gave up on a service that still reports that it is starting.
enum class StartTimeOut {
    Bound,       // the whole wait's bound is reached
    NoProgress,  // its checkpoint has not moved for a whole wait hint
};
struct ServiceStartTimedOut {
    StartTimeOut why = StartTimeOut::Bound;
};
struct ServiceStarted {};
// The start came to nothing; the next pass tries again.
struct ServiceStartFailed {};

using ServiceWatchEvent =
    std::variant<ServiceStateSeen, WatchedServiceNamed, ServiceNameRefused, ServiceStartAttempt,
                 ManagerOpenFailed, ServiceOpenFailed, ServiceStartRefused, ServiceStartSent,
                 ServiceStartTimedOut, ServiceStarted, ServiceStartFailed>;

// Called on the thread of the pass, at once, in the order of the steps; a start's wait tells
// its end from the watch's timer, on the same thread.
using ServiceWatchListener = std::function<void(const ServiceWatchEvent&)>;

}  // namespace tarnwick::watch
