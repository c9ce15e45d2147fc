#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/LogFile.h"

namespace tarnwick::platform {

// The log file's rules, written once: the file stays open from line to line, so a line costs one
// write; now and then it is looked for at its path, and once another file or none is there (one
// removed by hand to start afresh, or moved away) the path is opened anew; a line that would take
// it past kLogFileMaxBytes turns it over first, and where that fails the line goes on in the file
// and the turn-over waits for kLogFileTurnOverRetryEvery. Each system gives the file operations
// below and its own text form (line end, and a mark at the start of a new file). The looks are
// timed by the clock it is given.
class AppendedLogFile : public LogFile {
public:
    std::uint32_t append(const std::string& path, std::string_view line) final;
    std::uint32_t turnOverError() const final { return turnOverError_; }

protected:
    AppendedLogFile(std::unique_ptr<Clock> clock, std::string_view lineEnd,
                    std::string_view newFileMark);

    // What a write of the bytes of one line came to: 0 or the system's error code, and how many
    // of them are in the file now.
    struct Written {
        std::uint32_t error = 0;
        std::uint64_t bytes = 0;
    };

    // The operations on the open file. Only one file is open at a time; openFile is called only
    // when none is.
    // Opens the regular file at `path` for appending, creating it, without blocking; 0 and its
    // size, or the system's error code with nothing open.
    virtual std::uint32_t openFile(const std::string& path, std::uint64_t& size) = 0;
    virtual bool isOpen() const = 0;
    virtual void closeFile() = 0;
    // The open file's size while it is the file at `path` (the same file, not merely one of that
    // name); nothing once it was removed, another file or none is there, or the system cannot
    // tell.
    virtual std::optional<std::uint64_t> sizeWhileAt(const std::string& path) = 0;
    // Renames `path` (the open file, which stays open) to `path` + ".1", replacing a file there;
    // 0 also when `path` is gone.
    virtual std::uint32_t renameToOlder(const std::string& path) = 0;
    // Appends `bytes` to the open file; `size` is its size before.
    virtual Written write(std::string_view bytes, std::uint64_t size) = 0;

private:
    bool stillThere();
    bool turnOverDue() const;
    std::uint32_t turnOver();

    std::unique_ptr<Clock> clock_;
    std::string_view lineEnd_;
    std::string_view newFileMark_;
    std::string path_;
    std::uint64_t size_ = 0;
    std::chrono::steady_clock::time_point lastLook_;
    std::uint32_t turnOverError_ = 0;
    std::chrono::steady_clock::time_point lastTurnOverTry_;
    // Reused from line to line, so that a line costs no allocation.
    std::string buffer_;
};

}  // namespace tarnwick::platform
