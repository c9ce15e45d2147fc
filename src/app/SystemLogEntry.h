#pragma once

#include "platform/SystemLog.h"
#include "watch/Report.h"

namespace tarnwick {

// A report as the system's log keeps it: the text in UTF-8, the level, the kind's number, and
// its fields named TARNWICK_ and the name in upper case, with TARNWICK_WATCH and, where there
// is one, TARNWICK_CODE.
platform::SystemLogEntry systemLogEntry(const watch::Report& report);

}  // namespace tarnwick
