#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "platform/LogFile.h"
#include "watch/LogSink.h"

namespace tarnwick::watch {

// A line that the log file did not take: its path as given, and the system's error code.
struct LogFileFailure {
    QString path;
    std::uint32_t code = 0;
};

// The line that tells a failure, in the window's words.
using LogFileFailureText = std::function<QString(const LogFileFailure&)>;

// The log file: each line with its date and time, at the path asked for at the first line. A
// failure is answered with its line once, and again only after a line was written in between;
// that line is tried in the file too, and its own failure is not told again.
class LogFileSink final : public LogSink {
public:
    LogFileSink(platform::LogFile& file, std::function<QString()> path,
                LogFileFailureText failureText);

    std::optional<QString> take(const LogLine& line) override;

private:
    platform::LogFile& file_;
    std::function<QString()> pathOf_;
    LogFileFailureText failureText_;
    // The path and its UTF-8, found at the first line.
    std::optional<QString> path_;
    std::string pathUtf8_;
    bool failureTold_ = false;
};

}  // namespace tarnwick::watch
