#include "platform/SessionEndMessage.h"

#include <windows.h>

namespace tarnwick::platform {

bool endsSessionNow(std::string_view type, const void* message) {
    // Messages sent to a window (as WM_ENDSESSION is) come through the window procedure under
    // this name; posted ones, which the event dispatcher takes, under another.
    if (type != "windows_generic_MSG" || !message) return false;
    const auto* msg = static_cast<const MSG*>(message);
    // wParam FALSE: another program refused, and the session goes on.
    return msg->message == WM_ENDSESSION && msg->wParam;
}

}  // namespace tarnwick::platform
