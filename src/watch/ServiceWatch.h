#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QTimer>

#include "core/ServiceStartWait.h"
#include "platform/Clock.h"
#include "platform/ServiceManager.h"
#include "watch/ServiceWatchEvent.h"

namespace tarnwick::watch {

// The name the manager knows a configured service by, or nothing when it must not be sent.
using ServiceNameRule = std::function<std::optional<std::string>(const std::string&)>;

// Keeps one service running through the system's service manager: each pass queries its state
// and, when it is not running, asks the manager to start it. A service that reports that it is
// starting is waited for on a timer of the watch's own, between status queries, so that the
// caller's thread goes on with its events; the pass ends when the wait does. A name that the
// rule refuses never reaches the manager.
class ServiceWatch {
public:
    // The default instance's service, watched unless the settings name another.
    static inline const std::string kDefaultServiceName = "MSSQLSERVER";

    ServiceWatch(platform::ServiceManager& services, platform::Clock& clock, ServiceNameRule rule,
                 ServiceWatchListener listener);
    ~ServiceWatch();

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
    // Asks the manager to start the service and tells the outcome, at once or when the wait
    // ends: true when the service runs or is being waited for (starting()).
    bool start();
    // One pass: the state, and a start when it is not running. Nothing while a wait is under
    // way: that pass is not over, and the service is already starting.
    void check();
    // A pass asked for by the user: a refused name is told again.
    void checkAgain();

    // A start's wait is under way; its pass ends with the wait.
    bool starting() const { return starting_ != nullptr; }
    // The pause before the wait's next status query, while starting().
    std::uint32_t pollPause() const { return pollPause_; }
    // The wait's next status query, now; the watch's timer calls it when the pause is over.
    void poll();
    // Ends a wait without a word and without closing the pass: the program is ending.
    void abandon();
    // Called after the events of a pass that ended with its wait (one that ended at once does
    // not call it): whoever held work back for the pass may do it now.
    void whenWaitEnds(std::function<void()> ended) { waitEnded_ = std::move(ended); }
    // Runs each of the timer's polls, so that an error the listener raises goes where the
    // caller's other handlers' go.
    void runPollsThrough(std::function<void(const std::function<void()>&)> runner) {
        pollRunner_ = std::move(runner);
    }

private:
    struct Starting;
    // Sends the start request; true when the manager accepted it, and the wait has begun or
    // already told its outcome.
    bool requestStart();
    void step(const std::optional<platform::ServiceStatus>& status);
    void finishStart(watchdog::StartWaitEnd end);
    void see(ServiceState state);
    void tell(const ServiceWatchEvent& event);

    platform::ServiceManager& services_;
    platform::Clock& clock_;
    ServiceNameRule rule_;
    ServiceWatchListener listener_;
    std::string configured_;
    ServiceState state_ = ServiceState::Unknown;
    bool refusalTold_ = false;
    // The open handles and the rule of a wait under way.
    std::unique_ptr<Starting> starting_;
    bool waitedOnTimer_ = false;
    std::uint32_t pollPause_ = 0;
    QTimer pollTimer_;
    std::function<void()> waitEnded_;
    std::function<void(const std::function<void()>&)> pollRunner_;
};

}  // namespace tarnwick::watch
