#include "platform/RestartAfterUpdate.h"

#include <windows.h>

namespace tarnwick::platform {

bool registerRestartAfterUpdate() {
    // An update that closes running programs ends this one as a log-off does (WM_ENDSESSION,
    // ENDSESSION_CLOSEAPP); a watchdog that is not started again watches nothing until someone
    // notices. Only after an update or the restart that follows it: a crash or a hang is not
    // covered up by a silent restart. The program takes no arguments, so none are given.
    return SUCCEEDED(RegisterApplicationRestart(nullptr, RESTART_NO_CRASH | RESTART_NO_HANG));
}

}  // namespace tarnwick::platform
