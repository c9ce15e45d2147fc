#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/QtFileChooser.h"
#include "platform/linux/LinuxPlatform.h"

namespace {

bool displayAvailable() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    if (!displayAvailable()) {
        std::fputs(
            "tarnwick: no display available (DISPLAY and WAYLAND_DISPLAY are not set); "
            "start it from a desktop session.\n",
            stderr);
        return 1;
    }
    tarnwick::Application app(argc, argv);
    app.catchTerminationSignal();

    const auto services = tarnwick::platform::makeSystemdServiceManager();
    const auto processes = tarnwick::platform::makeLinuxProcessControl();
    const auto ports = tarnwick::platform::makeLinuxPortProbe();
    const auto clock = tarnwick::platform::makeSystemClock();
    tarnwick::QtFileChooser fileChooser;
    const tarnwick::Platform platform{services.get(), processes.get(),
                                      ports.get(),    clock.get(),
                                      &fileChooser,   QCoreApplication::applicationFilePath()};

    TfrmMain frmMain(platform);
    try {
        frmMain.FormCreate();
    } catch (const std::exception& error) {
        // The rest of the creation sequence is skipped; the window comes up all the same.
        tarnwick::Application::reportException(error);
    }
    frmMain.show();
    const int exitCode = app.exec();
    try {
        frmMain.FormDestroy();
    } catch (const std::exception& error) {
        tarnwick::Application::reportException(error);
    }
    return exitCode;
}
