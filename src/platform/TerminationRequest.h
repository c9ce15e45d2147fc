#pragma once

#include <memory>

namespace tarnwick::platform {

// The system's request that the program end now, where it comes outside the window system's own
// session end (on Linux: SIGTERM, which the system sends at shut-down).
class TerminationRequest {
public:
    virtual ~TerminationRequest() = default;
    // A descriptor that turns readable when a request has come in, for the event loop to watch.
    virtual int descriptor() const = 0;
    // Takes the pending requests off the descriptor.
    virtual void drain() = 0;
};

// From now until the object is destroyed the request no longer ends the program on the spot but
// shows on the descriptor. nullptr where the system sends no such request (on Windows the end
// of the session reaches the window as a message) or where it cannot be caught.
std::unique_ptr<TerminationRequest> catchTerminationRequest();

}  // namespace tarnwick::platform
