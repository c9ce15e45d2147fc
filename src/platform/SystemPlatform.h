#pragma once

#include <memory>

#include "platform/Clock.h"
#include "platform/LogFile.h"
#include "platform/LogonStart.h"
#include "platform/PathRights.h"
#include "platform/PortProbe.h"
#include "platform/ProcessControl.h"
#include "platform/ServiceManager.h"
#include "platform/SystemLog.h"

namespace tarnwick::platform {

// How the program reaches the operating system. Every system call lives in linux/ or windows/;
// the rest of the program includes only the portable headers of this folder, and one rule
// decides which form a piece takes:
// - What the window asks of the system while it runs (the service manager, processes, the port
//   probe, the clock, the logon entry, the log file, the rights of the paths it trusts, the
//   system's log) is an interface, made with the others by makeSystemPlatform() below and handed to
//   the window through SystemServices, so that a test or the benchmark can give the window a double
//   for any one of them.
// - Everything else, which the program needs once per process or below the window and which no
//   test replaces (the settings file store, the ANSI code page, the termination request, the
//   session-end message, the restart registration, the instance lock and its peer), is a plain
//   function in a header of its own here, defined once per system; where it hands back an
//   object, that object owns what it holds.
// The real services of the system the program was built for, so that the entry names no system.
struct SystemPlatform {
    std::unique_ptr<ServiceManager> serviceManager;
    std::unique_ptr<ProcessControl> processes;
    std::unique_ptr<PortProbe> ports;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<LogonStart> logonStart;
    std::unique_ptr<LogFile> logFile;
    std::unique_ptr<PathRights> pathRights;
    std::unique_ptr<SystemLog> systemLog;
};

SystemPlatform makeSystemPlatform();

}  // namespace tarnwick::platform
