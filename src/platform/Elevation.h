#pragma once

namespace tarnwick::platform {

// Whether this process runs with the administrator's rights: on Windows an elevated token, on
// Linux an effective user id of 0. Such a process must not run what another user could have
// put in its way.
bool runsElevated();

}  // namespace tarnwick::platform
