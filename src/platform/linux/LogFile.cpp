#include "platform/LogFile.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AppendedLogFile.h"
#include "platform/linux/TrustedOwner.h"
#include "platform/linux/WriteAll.h"

namespace tarnwick::platform {
namespace {

// What a non-blocking open for writing gives for a FIFO that nobody reads; a FIFO that somebody
// does read, a socket or a device is told with the same code.
constexpr std::uint32_t kNotARegularFile = ENXIO;
// A file another user owns, refused while elevated.
constexpr std::uint32_t kOwnedByAnother = EPERM;

std::uint32_t lastError() { return static_cast<std::uint32_t>(errno); }

class LinuxLogFile final : public AppendedLogFile {
public:
    LinuxLogFile(std::unique_ptr<Clock> clock, bool elevated)
        : AppendedLogFile(std::move(clock), "\n", ""), elevated_(elevated) {}
    LinuxLogFile(const LinuxLogFile&) = delete;
    LinuxLogFile& operator=(const LinuxLogFile&) = delete;
    ~LinuxLogFile() override { closeFile(); }

private:
    std::uint32_t openFile(const std::string& path, std::uint64_t& size) override {
        // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader; on a regular
        // file it changes nothing. O_NOFOLLOW: a link at the log's name (ELOOP) could send our
        // lines into any file we may write, or create one where it points. 0644: the umask
        // only takes rights away, so no one but the owner ever writes a new log (umask 000
        // with the usual 0666 would let anyone).
        const int fd = ::open(
            path.c_str(),
            O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0644);
        if (fd < 0) return lastError();
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            const std::uint32_t code = lastError();
            ::close(fd);
            return code;
        }
        if (!S_ISREG(status.st_mode)) {
            ::close(fd);
            return kNotARegularFile;
        }
        // Root may write any file; one that another user owns is theirs to point elsewhere by
        // a hard link, or to read our lines from.
        if (elevated_ && !trustedOwner(status.st_uid)) {
            ::close(fd);
            return kOwnedByAnother;
        }
        fd_ = fd;
        size = static_cast<std::uint64_t>(status.st_size);
        return 0;
    }

    bool isOpen() const override { return fd_ >= 0; }

    void closeFile() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::optional<std::uint64_t> sizeWhileAt(const std::string& path) override {
        // The name alone would keep a file that was moved away (and written on, unseen) as long
        // as anything stands at the path; its device and inode tell the file itself. lstat: a
        // link put in its place is another file, which the next open refuses.
        struct stat held {};
        struct stat atPath {};
        if (::fstat(fd_, &held) != 0 || held.st_nlink == 0) return std::nullopt;
        if (::lstat(path.c_str(), &atPath) != 0) return std::nullopt;
        if (held.st_dev != atPath.st_dev || held.st_ino != atPath.st_ino) return std::nullopt;
        return static_cast<std::uint64_t>(held.st_size);
    }

    std::uint32_t renameToOlder(const std::string& path) override {
        if (::rename(path.c_str(), (path + ".1").c_str()) != 0 && errno != ENOENT)
            return lastError();
        return 0;
    }

    Written write(std::string_view bytes, std::uint64_t size) override {
        const std::size_t done = writeAll(fd_, bytes);
        if (done == bytes.size()) return {0, done};
        const std::uint32_t code = lastError();
        // A line cut short by a full disk would run into the next one: the file keeps whole
        // lines only (where even that fails, there is nothing more to be done).
        if (done > 0) {
            [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(size));
        }
        return {code, 0};
    }

    bool elevated_;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<LogFile> makeLogFile(std::unique_ptr<Clock> clock, bool elevated) {
    return std::make_unique<LinuxLogFile>(std::move(clock), elevated);
}

}  // namespace tarnwick::platform
