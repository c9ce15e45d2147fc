#include "TestPlatform.h"

#include <utility>

#include "platform/SystemPlatform.h"

TestPlatform::TestPlatform() : TestPlatform(tarnwick::platform::makeSystemPlatform()) {}

TestPlatform::TestPlatform(tarnwick::platform::SystemPlatform system)
    : serviceManager(std::move(system.serviceManager)),
      processes(std::move(system.processes)),
      ports(std::move(system.ports)),
      clock(std::move(system.clock)),
      logonStart(std::move(system.logonStart)),
      logFile(std::move(system.logFile)),
      executablePath(folder.filePath(QStringLiteral("tarnwick"))) {}

tarnwick::SystemServices TestPlatform::services() {
    return {serviceManager.get(), processes.get(), ports.get(),      clock.get(),
            &fileChooser,         executablePath,  logonStart.get(), logFile.get()};
}

QString TestPlatform::iniPath() const { return executablePath + QStringLiteral(".ini"); }

QString TestPlatform::logPath() const { return executablePath + QStringLiteral(".log"); }
