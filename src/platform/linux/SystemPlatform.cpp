#include "platform/SystemPlatform.h"

#include "platform/Elevation.h"
#include "platform/LogFile.h"
#include "platform/linux/LinuxPlatform.h"

namespace tarnwick::platform {

SystemPlatform makeSystemPlatform() {
    return {makeSystemdServiceManager(), makeLinuxProcessControl(), makeLinuxPortProbe(),
            makeSystemClock(),           makeXdgAutostart(),        makeLogFile(runsElevated()),
            makeLinuxPathRights()};
}

}  // namespace tarnwick::platform
