#include "platform/SessionEndMessage.h"

namespace tarnwick::platform {

// X11's session manager reaches the program through Qt, SIGTERM through TerminationRequest.
bool endsSessionNow(std::string_view, const void*) { return false; }

}  // namespace tarnwick::platform
