#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include <QString>

#include "platform/Clock.h"
#include "watch/PortWatchEvent.h"
#include "watch/Report.h"
#include "watch/ScheduledRestartEvent.h"
#include "watch/ServiceWatchEvent.h"
#include "watch/TrackedProgramEvent.h"

namespace tarnwick::watch {

// What the program watches, as the settings give it at start; an empty path is none chosen.
struct WatchedSettings {
    QString settingsFile;
    QString service;
    QString program;
    std::uint16_t port = 0;
    QString scheduledProgram;
    std::int32_t hours = 1;
};

// Why the watching ends.
enum class StopReason { UserClosed, SessionEnded, Signal };

// Turns the watches' events into reports of changes of state: it keeps what it last reported of
// each watch and reports again only when that changes. A service found down and not startable
// pass after pass is one report that it is down, one that it could not be started, and one when
// it runs again, with how long it was down on the monotonic clock.
class StateReports {
public:
    StateReports(platform::Clock& clock, ReportListener listener);

    void watchingStarted(const WatchedSettings& settings);
    void watchingStopped(StopReason reason);

    void see(const ServiceWatchEvent& event);
    void see(const PortWatchEvent& event);
    // What the port watchdog's program did.
    void seePortProgram(const TrackedProgramEvent& event);
    void see(const ScheduledRestartEvent& event);
    // What the scheduled program did.
    void seeScheduledProgram(const TrackedProgramEvent& event);
    // The rights check refused to start the program at `path` of the port watchdog
    // (ReportWatch::Port) or of the schedule (ReportWatch::Schedule).
    void programRefused(ReportWatch watch, const QString& path);

private:
    void report(Report report);
    // A failure of the port's program, once until it starts or the port answers.
    void portProgramFailed(const QString& text, std::uint32_t code, const QString& reason);
    // A failure of the scheduled restart, once until a restart succeeds.
    void scheduleFailed(const QString& text, std::uint32_t code, const QString& reason);
    QString serviceName() const;

    platform::Clock& clock_;
    ReportListener listener_;

    QString service_;
    // Since when the service is known down; none while it runs or before the first pass.
    std::optional<std::chrono::steady_clock::time_point> serviceDownSince_;
    bool serviceStartFailureReported_ = false;
    bool serviceNameRefusalReported_ = false;
    // The error code of the pass's failed step, for its start failure.
    std::uint32_t serviceCode_ = 0;
    QString serviceFailure_;

    QString portPath_;
    std::uint16_t port_ = 0;
    // The pass found the port not answering: the restart step that follows reports it, with
    // the path it starts.
    bool portDownPending_ = false;
    std::optional<std::chrono::steady_clock::time_point> portDownSince_;
    bool portProgramFailureReported_ = false;
    QString refusedPortPath_;

    // A trigger is under way: the scheduled program's next start or failure is its outcome.
    bool scheduledRestartPending_ = false;
    bool scheduleFailureReported_ = false;
    QString schedulePath_;
    std::int32_t hours_ = 1;
};

// How long something lasted, as a report says it: "42 秒", "3 分 5 秒", "2 小时 0 分".
QString durationText(std::chrono::steady_clock::duration duration);

}  // namespace tarnwick::watch
