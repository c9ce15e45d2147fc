#include "platform/InstanceLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::platform {
namespace {

// Read and write for the owner alone: anyone who may open the file, even only for reading,
// could hold a read lock on it that keeps this process's write lock out.
constexpr mode_t kOwnerOnly = 0600;

}  // namespace

InstanceLock::InstanceLock(const std::string& path) {
    // For writing: only a descriptor open for writing takes a write lock, so a user who may not
    // write the file cannot take it (flock would let a read-only descriptor). O_NONBLOCK: a
    // FIFO in the file's place would otherwise hold the open until someone reads it.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
               kOwnerOnly);
    if (fd < 0) {
        error_ = static_cast<std::uint32_t>(errno);
        // Denied only for a file that is there: a folder where this user may make none has no
        // one else's guard in it either.
        struct stat there {};
        if ((errno == EACCES || errno == EPERM) && ::lstat(path.c_str(), &there) == 0)
            state_ = State::Denied;
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error_ = static_cast<std::uint32_t>(errno);
        ::close(fd);
        return;
    }
    // A socket or a device takes no lock that means anything; told as a FIFO would be.
    if (!S_ISREG(status.st_mode)) {
        error_ = ENXIO;
        ::close(fd);
        return;
    }
    // The umask may have taken the owner's own rights away from a new file, and a file found
    // with more rights lets others in: ours is made owner-only. Another user's file is left as
    // it is; whoever owns it may change its rights anyway.
    if (status.st_uid == ::geteuid() && (status.st_mode & 07777) != kOwnerOnly)
        ::fchmod(fd, kOwnerOnly);
    // An open file description's lock: it belongs to this descriptor, not to the process, so
    // no other open of the same file in this process lets it go, and the system drops it when
    // the descriptor is closed, at the latest when the process ends.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        error_ = static_cast<std::uint32_t>(errno);
        if (errno == EAGAIN || errno == EACCES) state_ = State::HeldElsewhere;
        ::close(fd);
        return;
    }
    handle_ = fd;
    state_ = State::Held;
}

InstanceLock::~InstanceLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace tarnwick::platform
