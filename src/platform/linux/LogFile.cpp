#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/LinuxPlatform.h"

namespace tarnwick::platform {
namespace {

// What a non-blocking open for writing gives for a FIFO that nobody reads; a FIFO that somebody
// does read, a socket or a device is told with the same code.
constexpr std::uint32_t kNotARegularFile = ENXIO;

std::uint32_t lastError() { return static_cast<std::uint32_t>(errno); }

// The file stays open from line to line, so a line costs one write; now and then an fstat looks
// for a file that was removed meanwhile (by hand, to start afresh). A file renamed away is written
// on until it is full.
class LinuxLogFile final : public LogFile {
public:
    LinuxLogFile() = default;
    LinuxLogFile(const LinuxLogFile&) = delete;
    LinuxLogFile& operator=(const LinuxLogFile&) = delete;
    ~LinuxLogFile() override { closeFile(); }

    std::uint32_t append(const std::string& path, std::string_view line) override {
        if (fd_ >= 0 && (path != path_ || !stillThere())) closeFile();
        if (fd_ < 0) {
            if (const std::uint32_t code = openFile(path)) return code;
        }
        buffer_.assign(line).push_back('\n');
        if (size_ > 0 && size_ + buffer_.size() > kLogFileMaxBytes) {
            if (const std::uint32_t code = turnOver()) return code;
        }
        return writeLine();
    }

private:
    std::uint32_t openFile(const std::string& path) {
        // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader; on a regular
        // file it changes nothing.
        const int fd = ::open(
            path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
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
        fd_ = fd;
        path_ = path;
        size_ = static_cast<std::uint64_t>(status.st_size);
        lastLook_ = std::chrono::steady_clock::now();
        return 0;
    }

    bool stillThere() {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLook_ < kLogFileLookEvery) return true;
        lastLook_ = now;
        struct stat status {};
        if (::fstat(fd_, &status) != 0 || status.st_nlink == 0) return false;
        size_ = static_cast<std::uint64_t>(status.st_size);
        return true;
    }

    std::uint32_t turnOver() {
        const std::string path = path_;
        // A file renamed away has left its name free already.
        if (::rename(path.c_str(), (path + ".1").c_str()) != 0 && errno != ENOENT)
            return lastError();
        closeFile();
        return openFile(path);
    }

    std::uint32_t writeLine() {
        std::size_t done = 0;
        while (done < buffer_.size()) {
            const ssize_t written = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (written > 0) {
                done += static_cast<std::size_t>(written);
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            const std::uint32_t code = written < 0 ? lastError() : ENOSPC;
            // A line cut short by a full disk would run into the next one: the file keeps whole
            // lines only (where even that fails, there is nothing more to be done).
            if (done > 0) {
                [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(size_));
            }
            return code;
        }
        size_ += done;
        return 0;
    }

    void closeFile() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    std::chrono::steady_clock::time_point lastLook_;
    std::string path_;
    std::uint64_t size_ = 0;
    // Reused from line to line, so that a line costs no allocation.
    std::string buffer_;
};

}  // namespace

std::unique_ptr<LogFile> makeLinuxLogFile() { return std::make_unique<LinuxLogFile>(); }

}  // namespace tarnwick::platform
