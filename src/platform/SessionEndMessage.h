#pragma once

#include <string_view>

namespace tarnwick::platform {

// Whether a message of the window system, as Qt hands it to a native event filter (the type's
// name and the message), tells that the session ends now. On Windows that is WM_ENDSESSION for
// a session that does end (log-off, shut-down, an update that closes the program), after which
// the system may end the process as soon as the message has been answered; Qt turns it into a
// Quit event only while its main event loop runs. Elsewhere the session's end reaches the
// program through Qt (X11's session manager) or a signal: always false.
bool endsSessionNow(std::string_view type, const void* message);

}  // namespace tarnwick::platform
