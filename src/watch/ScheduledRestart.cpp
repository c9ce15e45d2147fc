/*
 * Runs one program on a timer: apply() stores the path and hours, checks the interval and then the
 * rule, arms the timer and starts the program; trigger() puts it through the restart step.
 * Outcomes reach the listener through tell(), states through see().
 */
#include "watch/ScheduledRestart.h"

#include <optional>
#include <utility>

#include "core/IntFromText.h"
#include "core/ScheduleInterval.h"
#include "watch/TimerRules.h"

namespace tarnwick::watch {

namespace {

std::int32_t hoursFromText(const QString& text) {
    // Text that is no number takes the default 1; "0" and "-5" are raised to 1 below.
    const std::int32_t hours = settings::intFromText(text.toStdString(), 1);
    return hours < 1 ? 1 : hours;
}

}  // namespace

ScheduledRestart::ScheduledRestart(platform::ProcessControl& processes, platform::Clock& clock,
                                   ProgramStartRule rule, ScheduledRestartListener listener,
                                   TrackedProgramListener programListener)
    : rule_(std::move(rule)),
      listener_(std::move(listener)),
      program_(processes, clock, std::move(programListener)) {}

void ScheduledRestart::apply(const QString& path, const QString& hoursText) {
    if (path.isEmpty()) {
        tell(ScheduleNoProgram{});
        see(ScheduleState::NotSet);
        return;
    }
    path_ = path;
    hours_ = hoursFromText(hoursText);
    const std::optional<std::int32_t> interval = watchdog::scheduleIntervalMs(hours_);
    if (!interval) {
        tell(ScheduleHoursOverflow{hours_});
        return;
    }
    if (!rule_(path, true)) {
        setTimerEnabled(timer_, false);
        see(ScheduleState::Refused);
        return;
    }

    setTimerInterval(timer_, *interval);
    if (!setTimerEnabled(timer_, true)) {
        tell(ScheduleTimerRefused{});
        return;
    }
    see(ScheduleState::Running);
    tell(ScheduleEnabled{path, hours_});

    // A running instance is kept even when the path is new; only a later trigger() replaces it.
    if (program_.isRunning()) return;
    program_.release();
    program_.start(path);
}

void ScheduledRestart::trigger(const QString& path) {
    if (path.isEmpty()) return;
    if (!rule_(path, false)) {
        // Unlike in apply(), the timer is left alone, so a later timeout can ask the rule again.
        see(ScheduleState::Refused);
        return;
    }
    tell(ScheduleTriggered{path});
    // The kill is tried whenever an instance is held, alive or not; whatever it reports, the
    // hold ends there.
    program_.restart(path);
}

void ScheduledRestart::see(ScheduleState state) {
    const ScheduleState previous = state_;
    // Stored before the listener is called, so one that reads state() sees the new value.
    state_ = state;
    tell(ScheduleStateSeen{state, previous, hours_});
}

void ScheduledRestart::tell(const ScheduledRestartEvent& event) {
    if (listener_) listener_(event);
}

}  // namespace tarnwick::watch
