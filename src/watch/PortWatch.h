#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "platform/Clock.h"
#include "platform/PortProbe.h"
#include "platform/ProcessControl.h"
#include "watch/PortWatchEvent.h"
#include "watch/TrackedProgram.h"

namespace tarnwick::watch {

// Whether the program at `path` may be started. `justChosen`: the user has just chosen it, not
// a timer's pass. A refusal is the rule's own to show.
using ProgramPathRule = std::function<bool(const QString& path, bool justChosen)>;

// Keeps one program running, judged by whether its TCP port on 127.0.0.1 answers: each pass
// probes the port and, when it does not answer, restarts the instance it holds (kill, release,
// pause, start). It never kills what it did not start. A path that the rule refuses is neither
// started nor killed.
class PortWatch {
public:
    static inline const std::string kLocalHost = "127.0.0.1";

    PortWatch(platform::PortProbe& ports, platform::ProcessControl& processes,
              platform::Clock& clock, ProgramPathRule rule, PortWatchListener listener,
              TrackedProgramListener programListener);

    // The settings as the window last gave them: the program's path and the port's text, read
    // at the pass.
    void setPath(const QString& path) { path_ = path; }
    void setPortText(const QString& text) { portText_ = text; }
    const QString& path() const { return path_; }
    const QString& portText() const { return portText_; }
    PortState state() const { return state_; }

    // The instance this watch started and holds.
    TrackedProgram& program() { return program_; }
    const TrackedProgram& program() const { return program_; }

    // Whether a TCP connection to host:port is established; port 0 is never probed and does not
    // answer.
    bool isPortOpen(const std::string& host, std::uint16_t port);

    // One pass: the path, the rule, the port, an ended instance let go of, the probe, and the
    // restart step when the port does not answer.
    void check();

    // The user has just chosen the path: unless the port already answers (the program counts as
    // running), the instance held is let go of, still running, and the program is started. Tells
    // no state: the status line is the passes' own.
    void startChosen();

private:
    // The port, or nothing after telling that its number is out of range. Text that is no
    // number is port 0.
    std::optional<std::uint16_t> port();
    void see(PortState state);
    void tell(const PortWatchEvent& event);

    platform::PortProbe& ports_;
    ProgramPathRule rule_;
    PortWatchListener listener_;
    TrackedProgram program_;
    QString path_;
    QString portText_;
    PortState state_ = PortState::Unknown;
};

}  // namespace tarnwick::watch
