#include "platform/SystemPlatform.h"

#include "platform/Elevation.h"
#include "platform/LogFile.h"
#include "platform/windows/WindowsPlatform.h"

namespace tarnwick::platform {

SystemPlatform makeSystemPlatform() {
    return {makeScmServiceManager(), makeWindowsProcessControl(), makeWinsockPortProbe(),
            makeWindowsClock(),      makeRunKeyLogonStart(),      makeLogFile(runsElevated()),
            makeWindowsPathRights()};
}

}  // namespace tarnwick::platform
