#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace tarnwick::platform {

// A file kept beside the log view: the file that a line would take past this many bytes is turned
// over first, so that the file and the one before it hold about twice this at most.
inline constexpr std::uint64_t kLogFileMaxBytes = 1024 * 1024;

// How often the file is looked for at its path: a file removed while the program runs is noticed
// (and started anew) at the first line after this much time. Looking costs about as much as the
// write, so a burst of lines does it once.
inline constexpr std::chrono::seconds kLogFileLookEvery{1};

// How often a turn-over that failed (a viewer holding the file without sharing its deletion, a
// folder at the older name) is tried again, while the lines go on past the bound. Timed rather
// than counted in lines or bytes, so that a busy log tries a failing rename no more often than
// a quiet one (at every line it would be a thousand times a minute), and the file is turned over
// at most a minute's lines after whatever held it lets go.
inline constexpr std::chrono::minutes kLogFileTurnOverRetryEvery{1};

// The log file, appended one line at a time as a text file of the system: UTF-8, with the
// system's line end (on Windows CR LF, and a byte-order mark at the start of a new file, so
// that Notepad reads it as UTF-8).
class LogFile {
public:
    virtual ~LogFile() = default;
    // Appends `line` (UTF-8, no line end of its own) to the file at `path` with one write, handed
    // to the system at once but not flushed to the disk. A file that this line would take past
    // kLogFileMaxBytes, or that is past it already, is first renamed to `path` + ".1" (replacing
    // one there) and a new one started; where that rename fails, the line goes on in the file
    // past the bound, and the turn-over is tried again at the first line after
    // kLogFileTurnOverRetryEvery (turnOverError tells it). The file is looked for at its path
    // now and then (kLogFileLookEvery): once another file or none is there (removed, renamed
    // away), the next line opens the path anew. Only a regular file is written, and nothing blocks:
    // a folder, a FIFO or a device at `path` fails. Returns 0, or the system's error code, and the
    // next call tries afresh. On Linux a line that fails is not in the file: what a full disk
    // let through is cut off again (unless that fails too). On Windows a write that the disk
    // cuts short keeps what was written, so the next line may follow part of one.
    virtual std::uint32_t append(const std::string& path, std::string_view line) = 0;
    // 0, or the system's error code of the last turn-over tried, while none has succeeded since.
    virtual std::uint32_t turnOverError() const = 0;
};

// The system's log file. A new file may be written by its owner only, whatever the umask. A link
// at `path` (a symbolic link; on Windows any reparse point) is never followed: the line fails.
// `elevated` is whether the process runs with the administrator's rights (runsElevated()); it
// then also refuses a file that someone else owns (on Linux anyone but root; on Windows anyone
// but this user, the Administrators or SYSTEM), whose owner could have made it lead elsewhere.
// `clock` times the looks for the file at its path (kLogFileLookEvery).
std::unique_ptr<LogFile> makeLogFile(std::unique_ptr<Clock> clock, bool elevated);

}  // namespace tarnwick::platform
