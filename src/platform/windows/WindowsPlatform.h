#pragma once

#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/LogonStart.h"
#include "platform/PathRights.h"
#include "platform/PortProbe.h"
#include "platform/ProcessControl.h"
#include "platform/SecurityReader.h"
#include "platform/ServiceManager.h"

namespace tarnwick::platform {

std::unique_ptr<ServiceManager> makeScmServiceManager();
std::unique_ptr<ProcessControl> makeWindowsProcessControl();
std::unique_ptr<PortProbe> makeWinsockPortProbe();
std::unique_ptr<Clock> makeWindowsClock();
std::unique_ptr<LogonStart> makeRunKeyLogonStart();
std::unique_ptr<PathRights> makeWindowsPathRights();
// The owner and access control list of a file or folder, as GetNamedSecurityInfoW reads them.
std::unique_ptr<SecurityReader> makeWin32SecurityReader();

}  // namespace tarnwick::platform
