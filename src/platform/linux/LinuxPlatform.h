/*
 * Declares the factories through which callers get the Linux implementations. Each returns an
 * owning pointer to a platform-neutral interface, so calling code needs no concrete class and no
 * Linux header.
 */
#pragma once

#include <memory>

#include "platform/Clock.h"
#include "platform/LogonStart.h"
#include "platform/PathRights.h"
#include "platform/PortProbe.h"
#include "platform/ProcessControl.h"
#include "platform/ServiceManager.h"

namespace tarnwick::platform {

std::unique_ptr<ServiceManager> makeSystemdServiceManager();
std::unique_ptr<ProcessControl> makeLinuxProcessControl();
std::unique_ptr<PortProbe> makeLinuxPortProbe();
std::unique_ptr<Clock> makeSystemClock();
std::unique_ptr<LogonStart> makeXdgAutostart();
std::unique_ptr<PathRights> makeLinuxPathRights();

}  // namespace tarnwick::platform
