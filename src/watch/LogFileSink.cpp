#include "watch/LogFileSink.h"

#include <utility>

#include "core/TimeStamp.h"

namespace tarnwick::watch {

LogFileSink::LogFileSink(platform::LogFile& file, std::function<QString()> path,
                         LogFileFailureText failureText)
    : file_(file), pathOf_(std::move(path)), failureText_(std::move(failureText)) {}

std::optional<QString> LogFileSink::take(const LogLine& line) {
    if (!path_) {
        path_ = pathOf_();
        pathUtf8_ = path_->toStdString();
    }
    const std::uint32_t code =
        file_.append(pathUtf8_, log::formatDateTime(line.time) + line.entry().toStdString());
    if (code == 0) {
        failureTold_ = false;
        return std::nullopt;
    }
    if (failureTold_) return std::nullopt;
    // Set now: the line that tells it goes to the file too, and its failure is not told again.
    failureTold_ = true;
    return failureText_(LogFileFailure{*path_, code});
}

}  // namespace tarnwick::watch
