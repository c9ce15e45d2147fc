#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "platform/Clock.h"
#include "watch/LogSink.h"

namespace tarnwick::watch {

// The one way a line of the log goes out: it is stamped on the clock and handed to each sink
// in the order given. A line that a sink answers with (its failure) goes out the same way after.
class LogBook {
public:
    LogBook(platform::Clock& clock, std::vector<std::unique_ptr<LogSink>> sinks);

    void add(const QString& text);

private:
    platform::Clock& clock_;
    std::vector<std::unique_ptr<LogSink>> sinks_;
};

}  // namespace tarnwick::watch
