#include "watch/ServiceWatch.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "core/ServiceStartWait.h"

namespace tarnwick::watch {

// The manager first, so that the service is closed first when the wait ends.
struct ServiceWatch::Starting {
    std::unique_ptr<platform::ServiceManagerConnection> manager;
    std::unique_ptr<platform::Service> service;
    watchdog::ServiceStartWait wait;
};

ServiceWatch::ServiceWatch(platform::ServiceManager& services, platform::Clock& clock,
                           ServiceNameRule rule, ServiceWatchListener listener)
    : services_(services), clock_(clock), rule_(std::move(rule)), listener_(std::move(listener)) {
    pollTimer_.setSingleShot(true);
    QObject::connect(&pollTimer_, &QTimer::timeout, [this] {
        if (pollRunner_)
            pollRunner_([this] { poll(); });
        else
            poll();
    });
}

ServiceWatch::~ServiceWatch() = default;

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
    if (starting()) return true;
    if (!requestStart()) {
        tell(ServiceStartFailed{});
        return false;
    }
    return starting() || state_ == ServiceState::Running;
}

bool ServiceWatch::requestStart() {
    // Each code is read right after its call: closing a handle may overwrite it.
    auto manager = services_.openManager(platform::kManagerConnect);
    if (!manager) {
        tell(ManagerOpenFailed{services_.lastError()});
        return false;
    }
    auto service = manager->openService(serviceName(),
                                        platform::kServiceStart | platform::kServiceQueryStatus);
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

    // The handles stay open for the wait's queries.
    starting_ = std::make_unique<Starting>(
        Starting{std::move(manager), std::move(service), watchdog::ServiceStartWait(clock_)});
    waitedOnTimer_ = false;
    step(starting_->service->queryStatus());
    return true;
}

void ServiceWatch::poll() {
    if (!starting()) return;
    pollTimer_.stop();
    waitedOnTimer_ = true;
    step(starting_->service->queryStatus());
}

void ServiceWatch::step(const std::optional<platform::ServiceStatus>& status) {
    const auto next = starting_->wait.next(status);
    if (next.end) {
        finishStart(*next.end);
        return;
    }
    pollPause_ = next.pauseMs;
    pollTimer_.start(static_cast<int>(pollPause_));
}

void ServiceWatch::finishStart(watchdog::StartWaitEnd end) {
    using watchdog::StartWaitEnd;
    if (end == StartWaitEnd::TimedOut) tell(ServiceStartTimedOut{});
    if (end == StartWaitEnd::Stalled) tell(ServiceStartTimedOut{StartTimeOut::NoProgress});
    starting_.reset();
    pollPause_ = 0;
    if (end == StartWaitEnd::Running) {
        see(ServiceState::Running);
        tell(ServiceStarted{});
    } else {
        tell(ServiceStartFailed{});
    }
    if (std::exchange(waitedOnTimer_, false) && waitEnded_) waitEnded_();
}

void ServiceWatch::abandon() {
    pollTimer_.stop();
    starting_.reset();
    waitedOnTimer_ = false;
    pollPause_ = 0;
}

void ServiceWatch::check() {
    if (starting()) return;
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
    // The start tells its outcome, at once or when its wait ends.
    start();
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
