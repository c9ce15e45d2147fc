#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/ServiceManager.h"
#include "watch/ServiceWatchEvent.h"

namespace tarnwick::watch {

// The name the manager knows a configured service by, or nothing when it must not be sent.
using ServiceNameRule = std::function<std::optional<std::string>(const std::string&)>;

// Keeps one service running through the system's service manager: each pass queries its state
// and, when it is not running, asks the manager to start it and waits for it on the clock (on
// the caller's thread). A name that the rule refuses never reaches the manager.
class ServiceWatch {
public:
    // The default instance's service, watched unless the settings name another.
    static inline const std::string kDefaultServiceName = "MSSQLSERVER";

    ServiceWatch(platform::ServiceManager& services, platform::Clock& clock, ServiceNameRule rule,
                 ServiceWatchListener listener);

    // The settings' name; empty watches the default instance. Whether a refusal has been told
    // is kept: only checkAgain() asks for it to be told again.
    void setServiceName(const std::string& configured);
    // The name sent to the manager.
    const std::string& serviceName() const;
    ServiceState state() const { return state_; }

    // Tells the managed name of the service watched; nothing for a refused name, which the
    // first pass tells instead.
    void nameWatchedService();
    // Whether the manager reports the service running; false when anything on the way fails.
    bool isRunning();
    // Asks the manager to start the service and waits for it to run.
    bool start();
    // One pass: the state, and a start when it is not running.
    void check();
    // A pass asked for by the user: a refused name is told again.
    void checkAgain();

private:
    void see(ServiceState state);
    void tell(const ServiceWatchEvent& event);

    platform::ServiceManager& services_;
    platform::Clock& clock_;
    ServiceNameRule rule_;
    ServiceWatchListener listener_;
    std::string configured_;
    ServiceState state_ = ServiceState::Unknown;
    bool refusalTold_ = false;
};

}  // namespace tarnwick::watch
