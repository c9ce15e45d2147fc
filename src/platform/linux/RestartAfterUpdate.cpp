#include "platform/RestartAfterUpdate.h"

namespace tarnwick::platform {

// Linux has no service that starts a program again after an update; the desktop's own session
// restore and autostart are the user's to set up.
bool registerRestartAfterUpdate() { return false; }

}  // namespace tarnwick::platform
