/*
 * Builds the real platform, then swaps its system log for a recording one, so services() hands a
 * window the recorder in its place.
 */
#include "TestPlatform.h"

TestPlatform::TestPlatform()
    : SystemPlatform(tarnwick::platform::makeSystemPlatform()),
      executablePath(folder.filePath(QStringLiteral("tarnwick"))) {
    auto record = std::make_unique<RecordingSystemLog>();
    // Taken before the move, which leaves record null.
    systemLogRecord = record.get();
    systemLog = std::move(record);
}

tarnwick::SystemServices TestPlatform::services() {
    return tarnwick::systemServices(*this, fileChooser, executablePath);
}

QString TestPlatform::iniPath() const { return executablePath + QStringLiteral(".ini"); }

QString TestPlatform::logPath() const { return executablePath + QStringLiteral(".log"); }
