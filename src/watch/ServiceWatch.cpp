#include "watch/ServiceWatch.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "core/ServiceStartWait.h"

namespace tarnwick::watch {

ServiceWatch::ServiceWatch(platform::ServiceManager& services, platform::Clock& clock,
                           ServiceNameRule rule, ServiceWatchListener listener)
    : services_(services), clock_(clock), rule_(std::move(rule)), listener_(std::move(listener)) {}

void ServiceWatch::setServiceName(const std::string& configured) { configured_ = configured; }

const std::string& ServiceWatch::serviceName() const {
    return configured_.empty() ? kDefaultServiceName : configured_;
}

void ServiceWatch::nameWatchedService() {
    if (const std::optional<std::string> managed = rule_(serviceName()))
        tell(WatchedServiceNamed{*managed});
}

bool ServiceWatch::isRunning() {
    bool result = false;
    // Declared manager first, so the service is closed first on every path.
    const auto manager = services_.openManager(platform::kManagerConnect);
    if (!manager) return false;
    const auto service = manager->openService(serviceName(), platform::kServiceQueryStatus);
    if (!service) return false;
    if (const auto status = service->queryStatus())
        result = status->currentState == platform::kServiceRunning;
    return result;
}

bool ServiceWatch::start() {
    // Each code is read right after its call: closing a handle may overwrite it.
    const auto manager = services_.openManager(platform::kManagerConnect);
    if (!manager) {
        tell(ManagerOpenFailed{services_.lastError()});
        return false;
    }
    const auto service = manager->openService(
        serviceName(), platform::kServiceStart | platform::kServiceQueryStatus);
    if (!service) {
        tell(ServiceOpenFailed{services_.lastError()});
        return false;
    }
    // systemd joins a start request for a unit that is already starting to the queued job,
    // so such a pass waits and reports the outcome instead of a refusal.
    if (!service->start()) {
        tell(ServiceStartRefused{services_.lastError()});
        return false;
    }
    tell(ServiceStartSent{});

    const auto end = watchdog::waitForServiceStart(*service, clock_);
    if (end == watchdog::StartWaitEnd::TimedOut) tell(ServiceStartTimedOut{});
    return end == watchdog::StartWaitEnd::Running;
}

void ServiceWatch::check() {
    // A name that the manager could not take for a service's (on Linux any unit, reboot.target
    // too) is never sent to it. The state says why nothing is watched on every pass; the
    // refusal is told once, not every minute, and again when the user asks for a check.
    if (!rule_(serviceName())) {
        see(ServiceState::NameInvalid);
        if (!refusalTold_) tell(ServiceNameRefused{serviceName()});
        refusalTold_ = true;
        return;
    }
    if (isRunning()) {
        see(ServiceState::Running);
        return;
    }
    see(ServiceState::NotRunning);
    tell(ServiceStartAttempt{});
    if (start()) {
        see(ServiceState::Running);
        tell(ServiceStarted{});
    } else {
        tell(ServiceStartFailed{});
    }
}

void ServiceWatch::checkAgain() {
    refusalTold_ = false;
    check();
}

void ServiceWatch::see(ServiceState state) {
    state_ = state;
    tell(ServiceStateSeen{state});
}

void ServiceWatch::tell(const ServiceWatchEvent& event) {
    if (listener_) listener_(event);
}

}  // namespace tarnwick::watch
