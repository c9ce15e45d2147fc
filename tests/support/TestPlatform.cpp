#include "TestPlatform.h"

#include "platform/linux/LinuxPlatform.h"

TestPlatform::TestPlatform()
    : serviceManager(tarnwick::platform::makeSystemdServiceManager()),
      processes(tarnwick::platform::makeLinuxProcessControl()),
      ports(tarnwick::platform::makeLinuxPortProbe()),
      clock(tarnwick::platform::makeSystemClock()),
      executablePath(folder.filePath(QStringLiteral("tarnwick"))) {}

tarnwick::SystemServices TestPlatform::services() {
    return {serviceManager.get(), processes.get(), ports.get(),
            clock.get(),          &fileChooser,    executablePath};
}

QString TestPlatform::iniPath() const { return executablePath + QStringLiteral(".ini"); }
