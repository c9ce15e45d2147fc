#pragma once

#include <QString>

#include "app/FileChooser.h"
#include "platform/Clock.h"
#include "platform/LogFile.h"
#include "platform/LogonStart.h"
#include "platform/PathRights.h"
#include "platform/PortProbe.h"
#include "platform/ProcessControl.h"
#include "platform/ServiceManager.h"
#include "platform/SystemLog.h"
#include "platform/SystemPlatform.h"

namespace tarnwick {

// Everything the window asks of the operating system. The window does not own these; whoever
// builds the window (the entry, or a test) keeps them alive longer than the window.
struct SystemServices {
    platform::ServiceManager* serviceManager = nullptr;
    platform::ProcessControl* processes = nullptr;
    platform::PortProbe* ports = nullptr;
    platform::Clock* clock = nullptr;
    FileChooser* fileChooser = nullptr;
    // The running executable's full path; the settings file lies beside it.
    QString executablePath;
    // The user's programs started at logon, where StartAtLogon registers the program.
    platform::LogonStart* logonStart = nullptr;
    // The file every log line also goes to, beside the settings file.
    platform::LogFile* logFile = nullptr;
    // Whether the process runs elevated, and the rights of the settings file, the executable's
    // folder and the programs it starts.
    platform::PathRights* pathRights = nullptr;
    // The system's log, which each change of state is reported to; none reports nowhere.
    platform::SystemLog* systemLog = nullptr;
};

// The window's services from the system's platform: the one place that pairs the two, so that a
// new service is added to SystemPlatform, to SystemServices and here. The platform, the chooser
// and the window's user keep them alive.
SystemServices systemServices(const platform::SystemPlatform& system, FileChooser& fileChooser,
                              const QString& executablePath);

}  // namespace tarnwick
