#pragma once

#include <cstdint>
#include <functional>

#include <QString>
#include <QTimer>

#include "platform/Clock.h"
#include "platform/ProcessControl.h"
#include "watch/ScheduledRestartEvent.h"
#include "watch/TrackedProgram.h"

namespace tarnwick::watch {

// Whether the program at `path` may be started; `userAsked` when the user has just applied the
// schedule, not when its timer came due.
using ProgramStartRule = std::function<bool(const QString& path, bool userAsked)>;

// A second program, started when the schedule is applied and restarted every N hours: the
// timer that runs the schedule, the hours and the program held. The timer's timeout is the
// owner's to connect; it calls trigger().
class ScheduledRestart {
public:
    ScheduledRestart(platform::ProcessControl& processes, platform::Clock& clock,
                     ProgramStartRule rule, ScheduledRestartListener listener,
                     TrackedProgramListener programListener);

    QTimer* timer() { return &timer_; }
    TrackedProgram& program() { return program_; }
    const TrackedProgram& program() const { return program_; }
    std::int32_t hours() const { return hours_; }
    // The path of the last apply that had one.
    const QString& path() const { return path_; }
    ScheduleState state() const { return state_; }

    // The hours as the settings file gives them, before any apply: no rule is applied.
    void setHours(std::int32_t hours) { hours_ = hours; }

    // Applies the schedule for the program at `path` with the hours the user gave: the text as
    // a number, 1 when it is none or below 1. Without a path nothing but the state changes. The
    // hours are stored before anything can fail. Refused by the rule, the timer stops and what
    // an earlier path started is left as it is; accepted, the timer runs and the program is
    // started unless the instance held still runs.
    void apply(const QString& path, const QString& hoursText);

    // The timer came due: the program at `path` (as the window shows it now) goes through the
    // restart step. Nothing without a path; nothing but the state when the rule refuses it.
    void trigger(const QString& path);

private:
    void see(ScheduleState state);
    void tell(const ScheduledRestartEvent& event);

    ProgramStartRule rule_;
    ScheduledRestartListener listener_;
    TrackedProgram program_;
    QTimer timer_;
    QString path_;
    std::int32_t hours_ = 1;
    ScheduleState state_ = ScheduleState::NotSet;
};

}  // namespace tarnwick::watch
