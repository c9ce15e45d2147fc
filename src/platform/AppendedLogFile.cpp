#include "platform/AppendedLogFile.h"

#include <utility>

namespace tarnwick::platform {

AppendedLogFile::AppendedLogFile(std::unique_ptr<Clock> clock, std::string_view lineEnd,
                                 std::string_view newFileMark)
    : clock_(std::move(clock)), lineEnd_(lineEnd), newFileMark_(newFileMark) {}

std::uint32_t AppendedLogFile::append(const std::string& path, std::string_view line) {
    if (isOpen() && (path != path_ || !stillThere())) closeFile();
    if (!isOpen()) {
        if (const std::uint32_t code = openFile(path, size_)) return code;
        path_ = path;
        lastLook_ = clock_->now();
    }
    if (size_ > 0 && size_ + line.size() + lineEnd_.size() > kLogFileMaxBytes && turnOverDue()) {
        if (const std::uint32_t code = turnOver()) return code;
    }
    buffer_.clear();
    if (size_ == 0) buffer_.append(newFileMark_);
    buffer_.append(line).append(lineEnd_);
    const Written written = write(buffer_, size_);
    size_ += written.bytes;
    return written.error;
}

bool AppendedLogFile::stillThere() {
    const auto now = clock_->now();
    if (now - lastLook_ < kLogFileLookEvery) return true;
    lastLook_ = now;
    const std::optional<std::uint64_t> size = sizeWhileAt(path_);
    if (!size) return false;
    size_ = *size;
    return true;
}

bool AppendedLogFile::turnOverDue() const {
    return turnOverError_ == 0 || clock_->now() - lastTurnOverTry_ >= kLogFileTurnOverRetryEvery;
}

// 0 also when the rename failed: the line then goes on in the file, which is still open and at
// its path, rather than being lost with every later one until the rename works.
std::uint32_t AppendedLogFile::turnOver() {
    // A file renamed away has left its name free already.
    if (const std::uint32_t code = renameToOlder(path_)) {
        turnOverError_ = code;
        lastTurnOverTry_ = clock_->now();
        return 0;
    }
    turnOverError_ = 0;
    closeFile();
    if (const std::uint32_t code = openFile(path_, size_)) return code;
    lastLook_ = clock_->now();
    return 0;
}

}  // namespace tarnwick::platform
