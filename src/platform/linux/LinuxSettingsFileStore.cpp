#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SettingsFileStore.h"

namespace tarnwick::platform {

namespace {

// Closes the descriptor on every path.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and tells whether the close succeeded (it may report a late write error).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path that a chain of symbolic links ends in, also when the last one points nowhere (the
// file is then created there), so that a linked settings file stays linked. Nothing for a loop.
std::optional<std::string> linkTarget(std::string path) {
    // As many links as the kernel follows in one path.
    constexpr int kMaxLinks = 40;
    for (int link = 0; link <= kMaxLinks; ++link) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) return path;
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
        target.resize(static_cast<std::size_t>(length));
        path = target.starts_with('/') ? target : folderOf(path) + "/" + target;
    }
    return std::nullopt;
}

bool writeAll(int fd, std::string_view data, off_t offset) {
    while (!data.empty()) {
        const ssize_t written = ::pwrite(fd, data.data(), data.size(), offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

// Appends what is left of the file to `bytes`.
bool readAll(int fd, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// Temporary files are named ".<name>.<pid>.<number>.tmp" beside the file.
std::string temporaryPrefix(const std::string& name) { return "." + name + "."; }

// The writer's process id in a temporary file's name, or 0 when the name is not one of ours.
pid_t writerOf(std::string_view entry, const std::string& prefix) {
    constexpr std::string_view kSuffix = ".tmp";
    if (!entry.starts_with(prefix) || !entry.ends_with(kSuffix)) return 0;
    entry.remove_prefix(prefix.size());
    entry.remove_suffix(kSuffix.size());
    const std::size_t dot = entry.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == entry.size()) return 0;
    long long pid = 0;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        if (i == dot) continue;
        if (c < '0' || c > '9') return 0;
        if (i < dot) {
            pid = pid * 10 + (c - '0');
            if (pid > INT_MAX) return 0;
        }
    }
    return static_cast<pid_t>(pid);
}

// A writer killed between creating its temporary file and renaming it leaves the file behind;
// the next write removes those whose writer is gone.
void removeAbandonedTemporaries(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::string prefix = temporaryPrefix(name);
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t writer = writerOf(entry->d_name, prefix);
        if (writer <= 0) continue;
        if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// A new temporary file beside the file, created with the usual permissions (0666 less umask);
// `error` is the errno of the failed attempt.
FileDescriptor createTemporary(const std::string& folder, const std::string& name,
                               std::string& temporaryPath, int& error) {
    static std::atomic<unsigned long> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = folder + "/" + temporaryPrefix(name) + std::to_string(::getpid()) + "." +
                        std::to_string(counter++) + ".tmp";
        const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = errno;
        if (fd >= 0 || error != EEXIST) return FileDescriptor(fd);
    }
    return FileDescriptor(-1);
}

// Gives the new file the old one's owner and group; false when that needs rights we lack.
bool keepOwner(int temporary, const struct stat& old) {
    struct stat status {};
    if (::fstat(temporary, &status) != 0) return false;
    if (status.st_uid == old.st_uid && status.st_gid == old.st_gid) return true;
    return ::fchown(temporary, old.st_uid, old.st_gid) == 0;
}

// Flushes the folder, so that the rename is on disk too. A folder that cannot be opened for
// reading, or a file system that does not flush folders, is as far as we can go.
bool flushFolder(const std::string& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return true;
    return ::fsync(dir.get()) == 0 || errno == EINVAL;
}

// Whether the regular file at `path` holds exactly `content` already. If it does, it is flushed
// instead of replaced, and `flushed` tells whether that succeeded: the save must be on disk when
// it returns, also where someone else wrote those bytes.
bool holdsContent(const std::string& path, std::string_view content, bool& flushed) {
    FileDescriptor file(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::size_t>(status.st_size) != content.size())
        return false;
    std::string bytes;
    if (!readAll(file.get(), bytes) || bytes != content) return false;
    // The data, not the access time that reading it may just have changed.
    flushed = ::fdatasync(file.get()) == 0 || errno == EINVAL;
    return true;
}

// Rewrites the file where it is, as the system's own profile functions do. The room for the
// new content is reserved before the first byte changes, so a full disk leaves the old content
// whole instead of a truncated file.
bool writeInPlace(const std::string& path, std::string_view content) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return false;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const auto size = static_cast<off_t>(content.size());
    if (size > 0 && ::posix_fallocate(file.get(), 0, size) != 0) return false;
    const bool written = writeAll(file.get(), content, 0) && ::ftruncate(file.get(), size) == 0 &&
                         ::fsync(file.get()) == 0;
    return file.close() && written;
}

// The crash-safe replace: a new file beside the old one, flushed, renamed over it, and the
// folder flushed. Falls back to writeInPlace where the folder refuses the new file or the new
// file could not keep the old one's owner.
bool replace(const std::string& path, const struct stat* old, std::string_view content) {
    const std::string folder = folderOf(path);
    const std::string name = nameOf(path);
    removeAbandonedTemporaries(folder, name);
    std::string temporaryPath;
    int error = 0;
    FileDescriptor temporary = createTemporary(folder, name, temporaryPath, error);
    if (!temporary.valid()) {
        // Only a refusal, never a full disk: rewriting in place on a full disk risks the file.
        const bool refused = error == EACCES || error == EPERM;
        return old && refused && writeInPlace(path, content);
    }
    if (old && !keepOwner(temporary.get(), *old)) {
        temporary.close();
        ::unlink(temporaryPath.c_str());
        return writeInPlace(path, content);
    }
    bool written = !old || ::fchmod(temporary.get(), old->st_mode & 07777) == 0;
    written = written && writeAll(temporary.get(), content, 0) && ::fsync(temporary.get()) == 0;
    written = temporary.close() && written;
    written = written && ::rename(temporaryPath.c_str(), path.c_str()) == 0;
    if (!written) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    // The new content is in place now; a folder that cannot be flushed is still reported, as
    // the rename might not survive a crash.
    return flushFolder(folder);
}

}  // namespace

std::optional<StoredFile> readSettingsFile(const std::string& path) {
    // A FIFO or a device is not even opened where it can be seen first; opening without
    // blocking covers one that appears in between.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return std::nullopt;
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) return StoredFile{};
        return std::nullopt;
    }
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    StoredFile content{true, {}};
    content.bytes.reserve(static_cast<std::size_t>(status.st_size));
    if (!readAll(file.get(), content.bytes)) return std::nullopt;
    return content;
}

bool writeSettingsFile(const std::string& requestedPath, std::string_view content) {
    const std::optional<std::string> path = linkTarget(requestedPath);
    if (!path) return false;
    struct stat old {};
    if (::lstat(path->c_str(), &old) != 0) {
        if (errno != ENOENT) return false;
        return replace(*path, nullptr, content);
    }
    // A file that we may not write to stays as it is, although a rename over it would succeed;
    // a FIFO or a device is never written to.
    if (!S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, path->c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    // Nothing new, as at every start: no new file, no rename and no folder flush.
    bool flushed = false;
    if (holdsContent(*path, content, flushed)) return flushed;
    return replace(*path, &old, content);
}

}  // namespace tarnwick::platform
