#pragma once

#include <memory>

#include "platform/Clock.h"
#include "platform/LogonStart.h"
#include "platform/PortProbe.h"
#include "platform/ProcessControl.h"
#include "platform/ServiceManager.h"

namespace tarnwick::platform {

std::unique_ptr<ServiceManager> makeScmServiceManager();
std::unique_ptr<ProcessControl> makeWindowsProcessControl();
std::unique_ptr<PortProbe> makeWinsockPortProbe();
std::unique_ptr<Clock> makeWindowsClock();
std::unique_ptr<LogonStart> makeRunKeyLogonStart();

}  // namespace tarnwick::platform
