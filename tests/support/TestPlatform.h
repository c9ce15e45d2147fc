#pragma once

#include <memory>

#include <QTemporaryDir>

#include "FakeClock.h"
#include "ScriptedFileChooser.h"
#include "app/SystemServices.h"
#include "platform/SystemPlatform.h"

// The real platform of the system built for (Linux, or Windows under Wine) for a window under test,
// with the executable placed in a temporary folder (so its settings file lands there) and the file
// dialog replaced. Members are public so that a test can swap one service for a test double.
struct TestPlatform {
    TestPlatform();

    QTemporaryDir folder;
    std::unique_ptr<tarnwick::platform::ServiceManager> serviceManager;
    std::unique_ptr<tarnwick::platform::ProcessControl> processes;
    std::unique_ptr<tarnwick::platform::PortProbe> ports;
    std::unique_ptr<tarnwick::platform::Clock> clock;
    std::unique_ptr<tarnwick::platform::LogonStart> logonStart;
    std::unique_ptr<tarnwick::platform::LogFile> logFile;
    ScriptedFileChooser fileChooser;
    QString executablePath;

    tarnwick::SystemServices services();
    QString iniPath() const;
    // The log file beside the settings file.
    QString logPath() const;

private:
    explicit TestPlatform(tarnwick::platform::SystemPlatform system);
};
