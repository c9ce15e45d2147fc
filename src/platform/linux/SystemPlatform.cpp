#include "platform/SystemPlatform.h"

#include "platform/Elevation.h"
#include "platform/LogFile.h"
#include "platform/linux/LinuxPlatform.h"

namespace tarnwick::platform {

SystemPlatform makeSystemPlatform() {
    // The log file owns a clock of its own: each of these may be replaced alone, and none must
    // be left holding one that is gone.
    return {makeSystemdServiceManager(), makeLinuxProcessControl(),
            makeLinuxPortProbe(),        makeSystemClock(),
            makeXdgAutostart(),          makeLogFile(makeSystemClock(), runsElevated()),
            makeLinuxPathRights(),       makeSystemLog()};
}

}  // namespace tarnwick::platform
