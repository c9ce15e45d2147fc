#pragma once

namespace tarnwick::platform {

// Asks the system to start the program again, without arguments, after an update has closed it
// (Windows: the Restart Manager, and the restart at sign-in when the user has that option on).
// True when the system took the request; false where it has no such service (Linux) or refused.
bool registerRestartAfterUpdate();

}  // namespace tarnwick::platform
