#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace tarnwick::platform {

// The owners whose files and folders we rely on: root, and the real user, who started us. The
// real user rather than the effective one: under sudo both are root, and a set-uid start runs
// for the user who made it, who may change our files and folders in any case (the folder rule
// and the log file's agree on who that is).
inline bool trustedOwner(uid_t owner) { return owner == 0 || owner == ::getuid(); }

}  // namespace tarnwick::platform
