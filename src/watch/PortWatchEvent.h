#pragma once

#include <cstdint>
#include <functional>
#include <variant>

#include <QString>

namespace tarnwick::watch {

// What the port watch last found of its program; Unknown until the first pass.
enum class PortState { Unknown, NotChosen, Refused, Open, Closed };

// What a pass of the port watch came to, one struct per outcome, in the order it happened.
// The state that the pass found, told on every pass that gets as far as one, changed or not;
// `previous` is the state before it, so that a change is plain to see.
struct PortStateSeen {
    PortState state = PortState::Unknown;
    PortState previous = PortState::Unknown;
};
// The port's text is a number that is no port; the pass ends here, before anything is released
// or probed.
struct PortOutOfRange {
    QString text;
};
// The instance held had ended and has been let go of; the pass goes on.
struct EndedInstanceReleased {
    std::uint32_t pid = 0;
};
// The port does not answer; the tracked program's restart step follows.
struct PortNotAnswering {
    std::uint16_t port = 0;
};

using PortWatchEvent =
    std::variant<PortStateSeen, PortOutOfRange, EndedInstanceReleased, PortNotAnswering>;

// Called on the thread of the pass, at once, in the order of the steps.
using PortWatchListener = std::function<void(const PortWatchEvent&)>;

}  // namespace tarnwick::watch
