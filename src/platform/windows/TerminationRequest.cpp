#include "platform/TerminationRequest.h"

namespace tarnwick::platform {

// Windows ends a session through the window's own messages (WM_QUERYENDSESSION, WM_ENDSESSION),
// which reach the program through its window system; there is no signal to catch besides.
std::unique_ptr<TerminationRequest> catchTerminationRequest() { return nullptr; }

}  // namespace tarnwick::platform
