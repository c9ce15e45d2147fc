/*
 * Fills the struct with non-owning pointers to the platform's parts and to the chooser.
 */
#include "app/SystemServices.h"

namespace tarnwick {

SystemServices systemServices(const platform::SystemPlatform& system, FileChooser& fileChooser,
                              const QString& executablePath) {
    // Values match members by position, so their order must follow the struct's declaration.
    return {system.serviceManager.get(), system.processes.get(), system.ports.get(),
            system.clock.get(),          &fileChooser,           executablePath,
            system.logonStart.get(),     system.logFile.get(),   system.pathRights.get(),
            system.systemLog.get()};
}

}  // namespace tarnwick
