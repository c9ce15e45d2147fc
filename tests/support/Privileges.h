#pragma once

#include <csignal>
#include <optional>

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>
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

// A second local user of this machine, made for one test with useradd and removed with userdel
// when it goes: the owner of a file that is not ours. Root only; valid() tells whether it was
// made.
class SecondUser {
public:
    SecondUser() {
        static int made = 0;
        // Unique per test run and per user made in it, and short enough for useradd (32).
        name_ = QStringLiteral("twtest%1x%2").arg(QCoreApplication::applicationPid()).arg(made++);
        if (::geteuid() != 0) return;
        if (QProcess::execute(
                QStringLiteral("useradd"),
                {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                 QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), name_}) != 0)
            return;
        made_ = true;
        if (const passwd* entry = ::getpwnam(qPrintable(name_))) {
            uid_ = entry->pw_uid;
            gid_ = entry->pw_gid;
        }
    }
    ~SecondUser() {
        if (made_) QProcess::execute(QStringLiteral("userdel"), {name_});
    }
    SecondUser(const SecondUser&) = delete;
    SecondUser& operator=(const SecondUser&) = delete;

    bool valid() const { return uid_.has_value(); }
    uid_t uid() const { return *uid_; }
    gid_t gid() const { return gid_; }

private:
    QString name_;
    bool made_ = false;
    std::optional<uid_t> uid_;
    gid_t gid_ = 0;
};
