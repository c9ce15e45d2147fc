#include "watch/PortWatch.h"

#include <utility>

#include "core/IntFromText.h"

namespace tarnwick::watch {

PortWatch::PortWatch(platform::PortProbe& ports, platform::ProcessControl& processes,
                     platform::Clock& clock, ProgramPathRule rule, PortWatchListener listener,
                     TrackedProgramListener programListener)
    : ports_(ports),
      rule_(std::move(rule)),
      listener_(std::move(listener)),
      program_(processes, clock, std::move(programListener)) {}

bool PortWatch::isPortOpen(const std::string& host, std::uint16_t port) {
    if (port == 0) return false;
    return ports_.connects(host, port);
}

void PortWatch::check() {
    if (path_.isEmpty()) {
        see(PortState::NotChosen);
        return;
    }
    // A refused program is not watched at all: nothing of it is started or killed.
    if (!rule_(path_, false)) {
        see(PortState::Refused);
        return;
    }
    const std::optional<std::uint16_t> number = port();
    if (!number) return;

    // An instance that has ended is let go of here, so that what is still held is alive.
    if (program_.handle() != 0 && !program_.isRunning()) {
        const std::uint32_t pid = program_.pid();
        program_.release();
        tell(EndedInstanceReleased{pid});
    }

    if (isPortOpen(kLocalHost, *number)) {
        see(PortState::Open);
        return;
    }
    see(PortState::Closed);
    tell(PortNotAnswering{*number});
    // Only the instance we started and still hold (alive, as above) is ever killed.
    program_.restart(path_);
}

void PortWatch::startChosen() {
    if (!rule_(path_, true)) return;
    const std::optional<std::uint16_t> number = port();
    if (!number) return;
    // Already answering: the program counts as running, nothing is started.
    if (isPortOpen(kLocalHost, *number)) return;
    // The earlier instance keeps running; we only let go of it.
    program_.release();
    program_.start(path_);
}

std::optional<std::uint16_t> PortWatch::port() {
    // Compared as unsigned, so every negative number is out of range too.
    const std::int32_t value = settings::intFromText(portText_.toStdString(), 0);
    if (static_cast<std::uint32_t>(value) > 65535) {
        // The window raises its range error on this; nothing of the pass has happened yet, and
        // nothing more happens.
        tell(PortOutOfRange{portText_});
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

void PortWatch::see(PortState state) {
    const PortState previous = state_;
    state_ = state;
    tell(PortStateSeen{state, previous});
}

void PortWatch::tell(const PortWatchEvent& event) {
    if (listener_) listener_(event);
}

}  // namespace tarnwick::watch
