#include "platform/SystemPlatform.h"

#include "platform/linux/LinuxPlatform.h"

namespace tarnwick::platform {

SystemPlatform makeSystemPlatform() {
    return {makeSystemdServiceManager(), makeLinuxProcessControl(), makeLinuxPortProbe(),
            makeSystemClock(),           makeXdgAutostart(),        makeLinuxLogFile(),
            makeLinuxPathRights()};
}

}  // namespace tarnwick::platform
