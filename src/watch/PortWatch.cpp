#include "watch/PortWatch.h"

#include <utility>

#include "core/IntFromText.h"

namespace tarnwick::watch {

PortWatch::PortWatch(platform::PortProbe& ports, platform::ProcessControl& processes,
                     platform::Clock& clock, ProgramPathRule rule, PortWatchListener listener,
                     TrackedProgramListener programListener)
    : ports_(ports),
      clock_(clock),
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
        answered();
        see(PortState::Open);
        return;
    }
    see(PortState::Closed);
    if (const auto starting = withinGrace()) {
        using std::chrono::duration_cast;
        using std::chrono::seconds;
        tell(PortNotReadyInGrace{
            *number, static_cast<std::uint32_t>(duration_cast<seconds>(*starting).count()),
            static_cast<std::uint32_t>(grace_.count())});
        return;
    }
    tell(PortNotAnswering{*number});
    // Only the instance we started and still hold (alive, as above) is ever killed.
    if (program_.restart(path_)) {
        noteStart();
        restarted();
    }
}

void PortWatch::startChosen() {
    if (!rule_(path_, true)) return;
    const std::optional<std::uint16_t> number = port();
    if (!number) return;
    // Already answering: the program counts as running, nothing is started.
    if (isPortOpen(kLocalHost, *number)) return;
    // The earlier instance keeps running; we only let go of it.
    program_.release();
    // A program just chosen starts a new row: the restarts of the one before are not its own.
    restartsInRow_ = 0;
    loopTold_ = false;
    if (program_.start(path_)) noteStart();
}

void PortWatch::noteStart() {
    startedAt_ = clock_.now();
    startedPid_ = program_.pid();
    answeredSinceStart_ = false;
}

std::optional<std::chrono::steady_clock::duration> PortWatch::withinGrace() {
    // Only for the instance this watch started and still holds, alive (an ended one has been
    // let go of before the probe), and only before its first answer.
    if (grace_.count() <= 0 || program_.handle() == 0 || program_.pid() != startedPid_ ||
        answeredSinceStart_)
        return std::nullopt;
    const auto starting = clock_.now() - startedAt_;
    if (starting >= grace_) return std::nullopt;
    return starting;
}

void PortWatch::answered() {
    answeredSinceStart_ = true;
    restartsInRow_ = 0;
    loopTold_ = false;
}

void PortWatch::restarted() {
    if (restartsInRow_ == 0) loopSince_ = clock_.localTime();
    ++restartsInRow_;
    if (restartsInRow_ >= kCrashLoopRestarts && !loopTold_) {
        loopTold_ = true;
        tell(CrashLoopFound{restartsInRow_, loopSince_});
    }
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
