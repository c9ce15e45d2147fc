#include "platform/SettingsFileStore.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SettingsFileReplace.h"
#include "platform/linux/FileDescriptor.h"
#include "platform/linux/WriteAll.h"

namespace tarnwick::platform {

namespace {

std::string folderPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string namePart(const std::string& path) {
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
        path = target.starts_with('/') ? target : folderPart(path) + "/" + target;
    }
    return std::nullopt;
}

// Appends what is left of the file to `bytes`.
bool readToEnd(int fd, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

class LinuxNewFile final : public ReplaceSystem::NewFile {
public:
    explicit LinuxNewFile(int fd) : file_(fd) {}

    // The old file's owner and group first (changing them clears the set-id bits), then its
    // mode. A new file that cannot have the old one's owner is no replacement for it.
    ReplaceSystem::Takeover takeOver(const ReplaceSystem::OldFile& old) override {
        struct stat status {};
        if (::fstat(file_.get(), &status) != 0) return ReplaceSystem::Takeover::OwnerLost;
        if ((status.st_uid != old.owner || status.st_gid != old.group) &&
            ::fchown(file_.get(), old.owner, old.group) != 0)
            return ReplaceSystem::Takeover::OwnerLost;
        if (::fchmod(file_.get(), old.attributes & 07777) != 0)
            return ReplaceSystem::Takeover::Failed;
        return ReplaceSystem::Takeover::Kept;
    }
    bool write(std::string_view content) override {
        return writeAll(file_.get(), content, 0) == content.size();
    }
    bool flush() override { return ::fsync(file_.get()) == 0; }
    bool close() override { return file_.close(); }

private:
    FileDescriptor file_;
};

class LinuxExistingFile final : public ReplaceSystem::ExistingFile {
public:
    LinuxExistingFile(int fd, ReplaceSystem::Use use) : file_(fd), use_(use) {}

    std::optional<std::uint64_t> size() override {
        struct stat status {};
        if (::fstat(file_.get(), &status) != 0) return std::nullopt;
        return static_cast<std::uint64_t>(status.st_size);
    }
    bool readAll(std::string& bytes) override { return readToEnd(file_.get(), bytes); }
    bool reserve(std::uint64_t size) override {
        return size == 0 || ::posix_fallocate(file_.get(), 0, static_cast<off_t>(size)) == 0;
    }
    bool rewrite(std::string_view content) override {
        return writeAll(file_.get(), content, 0) == content.size() &&
               ::ftruncate(file_.get(), static_cast<off_t>(content.size())) == 0;
    }
    bool flush() override {
        // A file that was only compared: its data, not the access time that reading it may
        // just have changed.
        if (use_ == ReplaceSystem::Use::Compare)
            return ::fdatasync(file_.get()) == 0 || errno == EINVAL;
        return ::fsync(file_.get()) == 0;
    }
    bool close() override { return file_.close(); }

private:
    FileDescriptor file_;
    ReplaceSystem::Use use_;
};

class LinuxReplaceSystem final : public ReplaceSystem {
public:
    std::optional<std::string> resolveLinks(const std::string& path) override {
        return linkTarget(path);
    }

    Inspection inspect(const std::string& path) override {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0)
            return {errno == ENOENT ? Found::Missing : Found::Refused, {}};
        // A file that we may not write to stays as it is, although a rename over it would
        // succeed.
        if (!S_ISREG(status.st_mode) || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return {Found::Refused, {}};
        return {Found::Writable, {status.st_mode, status.st_uid, status.st_gid}};
    }

    std::unique_ptr<ExistingFile> openExisting(const std::string& path, Use use) override {
        const int access = use == Use::Compare ? O_RDONLY | O_NOCTTY : O_WRONLY;
        const int fd = ::open(path.c_str(), access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return nullptr;
        auto file = std::make_unique<LinuxExistingFile>(fd, use);
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
        return file;
    }

    std::string folderOf(const std::string& path) override { return folderPart(path); }
    std::string nameOf(const std::string& path) override { return namePart(path); }
    std::string pathIn(const std::string& folder, const std::string& name) override {
        return folder + "/" + name;
    }

    std::vector<std::string> namesStartingWith(const std::string& folder,
                                               const std::string& prefix) override {
        std::vector<std::string> names;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return names;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::string_view(entry->d_name).starts_with(prefix))
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        return names;
    }

    bool remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

    std::uint64_t processId() override { return static_cast<std::uint64_t>(::getpid()); }

    bool writerGone(std::uint64_t processId) override {
        if (processId > static_cast<std::uint64_t>(INT_MAX)) return false;
        return ::kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH;
    }

    // 0644 less the umask: only the owner may write a new settings file, also under umask 000
    // (0666 would then let anyone change what a root Tarnwick starts). A replacement takes the
    // old file's mode over.
    std::unique_ptr<NewFile> createExclusive(const std::string& path, const OldFile*,
                                             Creation& creation) override {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            creation = Creation::Created;
            return std::make_unique<LinuxNewFile>(fd);
        }
        if (errno == EEXIST)
            creation = Creation::NameTaken;
        else if (errno == EACCES || errno == EPERM)
            creation = Creation::Refused;
        else
            creation = Creation::Failed;
        return nullptr;
    }

    Placement place(const std::string& temporary, const std::string& path, bool) override {
        return ::rename(temporary.c_str(), path.c_str()) == 0 ? Placement::Placed
                                                              : Placement::Failed;
    }

    // Flushes the folder, so that the rename is on disk too. A folder that cannot be opened
    // for reading, or a file system that does not flush folders, is as far as we can go.
    bool flushPlacement(const std::string& path) override {
        FileDescriptor dir(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return true;
        return ::fsync(dir.get()) == 0 || errno == EINVAL;
    }
};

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
    if (!readToEnd(file.get(), content.bytes)) return std::nullopt;
    return content;
}

bool writeSettingsFile(const std::string& path, std::string_view content) {
    LinuxReplaceSystem system;
    return replaceSettingsFile(system, path, content);
}

}  // namespace tarnwick::platform
