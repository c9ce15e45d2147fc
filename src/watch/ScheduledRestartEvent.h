#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include <QString>

namespace tarnwick::watch {

// What the schedule's status line shows: no program chosen, restarting every N hours, or the
// program refused by the rights check.
enum class ScheduleState { NotSet, Running, Refused };

// What applying the schedule or its timer's trigger came to, one struct per outcome, in the
// order it happened.
// An apply without a program: the user is asked to choose one first.
struct ScheduleNoProgram {};
// The state an apply or a trigger decided, told at each decision, changed or not; `previous`
// lets a reader tell only changes.
struct ScheduleStateSeen {
    ScheduleState state = ScheduleState::NotSet;
    ScheduleState previous = ScheduleState::NotSet;
    std::int32_t hours = 1;
};
// The hours were stored but their interval does not fit the timer: the timer, the state and
// the program are left as they were.
struct ScheduleHoursOverflow {
    std::int32_t hours = 0;
};
// The system refused the timer: the state and the program are left as they were.
struct ScheduleTimerRefused {};
// The schedule runs: the program at `path` is restarted every `hours` hours.
struct ScheduleEnabled {
    QString path;
    std::int32_t hours = 1;
};
// The timer came due: the restart step of the program at `path` follows.
struct ScheduleTriggered {
    QString path;
};

using ScheduledRestartEvent =
    std::variant<ScheduleNoProgram, ScheduleStateSeen, ScheduleHoursOverflow, ScheduleTimerRefused,
                 ScheduleEnabled, ScheduleTriggered>;

// Called on the thread of the apply or the trigger, at once, in the order of the steps. It may
// throw: the step ends there.
using ScheduledRestartListener = std::function<void(const ScheduledRestartEvent&)>;

}  // namespace tarnwick::watch
