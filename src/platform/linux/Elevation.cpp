/*
 * Tests the effective user id, so a set-user-ID root start counts.
 */
#include "platform/Elevation.h"

#include <unistd.h>

namespace tarnwick::platform {

bool runsElevated() { return ::geteuid() == 0; }

}  // namespace tarnwick::platform
