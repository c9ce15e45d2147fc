#pragma once

#include <optional>

#include <QString>

#include "platform/Clock.h"

namespace tarnwick::watch {

// One line of the log, as the log book hands it to each way out: read off the clock once, so
// that every sink shows the same moment.
struct LogLine {
    platform::LocalTime time;
    // The view's time stamp, "hh:nn:ss" with the user's time separator.
    QString stamp;
    // The message, its line breaks (CR LF, LF, CR, U+2029) made U+2028, so that the line is one
    // entry in the view and one line in a file.
    QString text;

    // The message as it follows the stamp in the view and in the file.
    QString entry() const { return QStringLiteral("  ") + text; }
};

// A way out for the log's lines: the window's view, the log file, and whatever comes later.
class LogSink {
public:
    virtual ~LogSink() = default;
    // Takes one line, on the caller's thread. A sink that fails may answer with a line telling
    // so, which the log book sends out through every sink once this line has been through all.
    virtual std::optional<QString> take(const LogLine& line) = 0;
};

}  // namespace tarnwick::watch
