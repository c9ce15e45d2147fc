#pragma once

#include <QTemporaryDir>

#include "FakeClock.h"
#include "RecordingSystemLog.h"
#include "ScriptedFileChooser.h"
#include "app/SystemServices.h"
#include "platform/SystemPlatform.h"

// The real platform of the system built for (Linux, or Windows under Wine) for a window under test,
// with the executable placed in a temporary folder (so its settings file lands there) and the file
// dialog replaced. The platform's services are public members, so that a test can swap one for a
// test double before it builds the window.
struct TestPlatform : tarnwick::platform::SystemPlatform {
    TestPlatform();

    QTemporaryDir folder;
    ScriptedFileChooser fileChooser;
    QString executablePath;
    // In the system log's place: what the window reports.
    RecordingSystemLog* systemLogRecord = nullptr;

    tarnwick::SystemServices services();
    QString iniPath() const;
    // The log file beside the settings file.
    QString logPath() const;
};
