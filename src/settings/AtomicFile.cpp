#include "settings/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::settings {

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

// The file a symbolic link points to, so that a linked settings file stays linked; the path
// itself otherwise (also for a link that points nowhere).
std::string resolveLink(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    char* target = ::realpath(path.c_str(), nullptr);
    if (!target) return path;
    std::string resolved(target);
    std::free(target);
    return resolved;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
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

// A new temporary file beside the file, created with the usual permissions (0666 less umask).
FileDescriptor createTemporary(const std::string& folder, const std::string& name,
                               std::string& temporaryPath) {
    static std::atomic<unsigned long> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryPath = folder + "/" + temporaryPrefix(name) + std::to_string(::getpid()) + "." +
                        std::to_string(counter++) + ".tmp";
        const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return FileDescriptor(fd);
    }
    return FileDescriptor(-1);
}

// Flushes the folder, so that the rename is on disk too. A folder that cannot be opened for
// reading, or a file system that does not flush folders, is as far as we can go.
bool flushFolder(const std::string& folder) {
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return true;
    return ::fsync(dir.get()) == 0 || errno == EINVAL;
}

}  // namespace

std::optional<FileContent> readWholeFile(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT || errno == ENOTDIR) return FileContent{};
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    FileContent content{true, {}};
    content.bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        content.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

bool replaceFileContent(const std::string& requestedPath, std::string_view content) {
    const std::string path = resolveLink(requestedPath);
    const std::string folder = folderOf(path);
    const std::string name = nameOf(path);

    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return false;
    // The rename would replace a file that we may not write to; such a file stays as it is.
    if (exists &&
        (!S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0))
        return false;

    removeAbandonedTemporaries(folder, name);
    std::string temporaryPath;
    FileDescriptor temporary = createTemporary(folder, name, temporaryPath);
    if (!temporary.valid()) return false;

    bool written = true;
    if (exists) {
        // Owner and permissions stay those of the old file (changing the owner needs rights
        // that only an administrator has, and is left out without them).
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            const int ownerKept = ::fchown(temporary.get(), old.st_uid, old.st_gid);
            static_cast<void>(ownerKept);
        }
        written = ::fchmod(temporary.get(), old.st_mode & 07777) == 0;
    }
    written = written && writeAll(temporary.get(), content) && ::fsync(temporary.get()) == 0;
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

}  // namespace tarnwick::settings
