#pragma once

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

#include <QtGlobal>

// Tests run as root, whom permissions do not stop: while this lives the process acts as the
// unprivileged user "nobody" (effective ids only, so they can be taken back), and a folder or
// file without write permission stops it as it stops any user. As any other user nothing
// changes.
class ActAsNobody {
public:
    ActAsNobody() : wasRoot_(::geteuid() == 0) {
        if (!wasRoot_) return;
        constexpr gid_t kNogroup = 65534;
        constexpr uid_t kNobody = 65534;
        if (::setegid(kNogroup) != 0 || ::seteuid(kNobody) != 0) qFatal("cannot act as nobody");
    }
    ~ActAsNobody() {
        if (!wasRoot_) return;
        if (::seteuid(0) != 0 || ::setegid(0) != 0) qFatal("cannot become root again");
    }
    ActAsNobody(const ActAsNobody&) = delete;
    ActAsNobody& operator=(const ActAsNobody&) = delete;

private:
    bool wasRoot_;
};

// A file-size limit stops every writer, root too, as a full disk does: a write past it fails
// with EFBIG (its signal ignored) instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, old_.rlim_max};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) qFatal("cannot limit the file size");
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*previousHandler_)(int) = nullptr;
};
