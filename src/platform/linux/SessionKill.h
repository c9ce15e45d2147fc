#pragma once

#include <sys/types.h>

namespace tarnwick::platform {

// Sends SIGKILL to every process of the session that our child behind leaderPidfd began (its
// number is the session's), the leader itself left out. Helpers that moved to process groups of
// their own are reached too, and so are those they start while this runs; a helper that began
// a session of its own is not. Nothing is sent once the leader is no longer held unreaped: only
// while we hold it can no other session carry its number.
void killSession(pid_t session, int leaderPidfd);

}  // namespace tarnwick::platform
