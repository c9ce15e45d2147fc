#pragma once

#include <memory>

#include "platform/Clock.h"
#include "platform/LogFile.h"
#include "platform/LogonStart.h"
#include "platform/PortProbe.h"
#include "platform/ProcessControl.h"
#include "platform/ServiceManager.h"

namespace tarnwick::platform {

// The real services of the system the program was built for, so that the entry names no system.
struct SystemPlatform {
    std::unique_ptr<ServiceManager> serviceManager;
    std::unique_ptr<ProcessControl> processes;
    std::unique_ptr<PortProbe> ports;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<LogonStart> logonStart;
    std::unique_ptr<LogFile> logFile;
};

SystemPlatform makeSystemPlatform();

}  // namespace tarnwick::platform
