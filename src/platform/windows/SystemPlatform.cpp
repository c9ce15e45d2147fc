#include "platform/SystemPlatform.h"

#include "platform/windows/WindowsPlatform.h"

namespace tarnwick::platform {

SystemPlatform makeSystemPlatform() {
    return {makeScmServiceManager(), makeWindowsProcessControl(), makeWinsockPortProbe(),
            makeWindowsClock(),      makeRunKeyLogonStart(),      makeWindowsLogFile(),
            makeWindowsPathRights()};
}

}  // namespace tarnwick::platform
