#include "platform/SystemPlatform.h"

#include "platform/Elevation.h"
#include "platform/LogFile.h"
#include "platform/windows/WindowsPlatform.h"

namespace tarnwick::platform {

SystemPlatform makeSystemPlatform() {
    // The log file owns a clock of its own: each of these may be replaced alone, and none must
    // be left holding one that is gone.
    return {makeScmServiceManager(), makeWindowsProcessControl(),
            makeWinsockPortProbe(),  makeWindowsClock(),
            makeRunKeyLogonStart(),  makeLogFile(makeWindowsClock(), runsElevated()),
            makeWindowsPathRights(), makeSystemLog()};
}

}  // namespace tarnwick::platform
