#pragma once

#include <QString>

#include "app/QtFileChooser.h"
#include "app/SystemServices.h"
#include "platform/SystemPlatform.h"

// The system's real services, gathered as the program's entry gathers them, for a window the
// benchmark measures.
class RealServices {
public:
    // The settings file, were anything saved, lies beside executablePath.
    explicit RealServices(const QString& executablePath)
        : system_(tarnwick::platform::makeSystemPlatform()),
          services_(tarnwick::systemServices(system_, fileChooser_, executablePath)) {}

    const tarnwick::SystemServices& services() const { return services_; }

    // The system's log file, and a stand-in for it in the services that windows made from now on
    // are given.
    tarnwick::platform::LogFile& systemLogFile() { return *system_.logFile; }
    void replaceLogFile(tarnwick::platform::LogFile* file) { services_.logFile = file; }

private:
    tarnwick::platform::SystemPlatform system_;
    tarnwick::QtFileChooser fileChooser_;
    tarnwick::SystemServices services_;
};
