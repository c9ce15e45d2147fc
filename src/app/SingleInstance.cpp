#include "app/SingleInstance.h"

#include <cstdio>
#include <string_view>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

#include "platform/InstanceLock.h"
#include "platform/LocalRequest.h"
#include "platform/LocalServer.h"

namespace tarnwick {
namespace {

// Sent with a line feed, which the server takes off.
constexpr std::string_view kShowRequest = "show";
constexpr int kRequestMs = 1000;
// A start that finds the guard taken waits this long for its holder to answer: the holder may
// be between taking the guard and listening, or may just have ended.
constexpr int kHandOverMs = 3000;
constexpr int kRetryMs = 50;

// The boxes of a start that ends; %1 is the settings file.
const QString kHeldByAnotherUser = QStringLiteral(
    "另一用户运行的本程序正在使用设置文件：\n%1\n"
    "无法把它的窗口调到前面，本次启动已结束。");
const QString kAddressOfAnotherUser = QStringLiteral(
    "另一个实例正在使用设置文件：\n%1\n"
    "它的地址被另一用户的程序占用，无法把它的窗口调到前面，本次启动已结束。");
const QString kNoAnswer = QStringLiteral(
    "另一个实例正在使用设置文件：\n%1\n"
    "它没有响应，无法把它的窗口调到前面，本次启动已结束。");

// One line on standard error; %1 is the settings file.
void say(const char* text, const QString& settingsFile) {
    const QString line = QString::fromUtf8(text).arg(QDir::toNativeSeparators(settingsFile));
    std::fprintf(stderr, "tarnwick: %s\n", qPrintable(line));
}

// One line on standard error; %1 is the settings file, %2 its lock file, %3 the error code.
void say(const char* text, const QString& settingsFile, const QString& lockFile,
         std::uint32_t code) {
    const QString line = QString::fromUtf8(text).arg(QDir::toNativeSeparators(settingsFile),
                                                     lockFile, QString::number(code));
    std::fprintf(stderr, "tarnwick: %s\n", qPrintable(line));
}

// The name under which the instances of one settings file meet.
QString instanceName(const QString& settingsFile) {
    QString path = QDir::fromNativeSeparators(settingsFile);
#ifdef Q_OS_WIN
    // Windows names files without regard to case.
    path = path.toCaseFolded();
#endif
    // Hashed: a path may be longer than a socket address, and the name tells nothing of it.
    // Not per user: two users' watchdogs on one settings file would fight just as well.
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("tarnwick-") + QString::fromLatin1(hash.toHex().left(32));
}

}  // namespace

SingleInstance::SingleInstance(const QString& settingsFile)
    : settingsFile_(settingsFile),
      // Beside the settings file, so that only those who may write in its folder can make it,
      // and named after it, so that each settings file has a guard of its own. Not the settings
      // file itself: a save puts a new file in its place, which a lock would not follow.
      lockFile_(QDir::toNativeSeparators(settingsFile + QStringLiteral(".lock"))),
      name_(instanceName(settingsFile)),
      server_(std::make_unique<platform::LocalServer>()) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim() {
    using State = platform::InstanceLock::State;
    const QDeadlineTimer deadline(kHandOverMs);
    for (;;) {
        lock_ = std::make_unique<platform::InstanceLock>(lockFile_.toStdString());
        const State state = lock_->state();
        if (state == State::Held) {
            listen();
            return Claim::Run;
        }
        if (state == State::Failed) {
            say("cannot tell whether another instance uses %1 (lock file %2, error %3); "
                "starting all the same.",
                settingsFile_, lockFile_, lock_->error());
            listen();
            return Claim::Run;
        }
        // Held elsewhere, or a lock file that this user may not write: whoever made it may
        // be watching with this settings file now.
        switch (askRunningInstance()) {
            case Answer::Shown:
                return Claim::Shown;
            case Answer::OtherUser:
                if (state == State::Denied)
                    return refuse("another user's instance already watches with %1; this one ends.",
                                  kHeldByAnotherUser);
                return refuse(
                    "another instance holds %1, and another user's program answers "
                    "at its address; this one ends.",
                    kAddressOfAnotherUser);
            case Answer::None:
                break;
        }
        if (deadline.hasExpired()) {
            if (state == State::HeldElsewhere)
                return refuse("another instance holds %1 but does not answer; this one ends.",
                              kNoAnswer);
            // Nobody answers for the lock file's owner, who may well not be running: a
            // watchdog that stays away for a file it cannot open would watch nothing.
            say("this user may not open the lock file %2 of %1 (error %3); starting unguarded.",
                settingsFile_, lockFile_, lock_->error());
            listen();
            return Claim::Run;
        }
        lock_.reset();
        QThread::msleep(kRetryMs);
    }
}

SingleInstance::Claim SingleInstance::refuse(const char* line, const QString& text) {
    say(line, settingsFile_);
    refusal_ = text.arg(QDir::toNativeSeparators(settingsFile_));
    return Claim::Refused;
}

void SingleInstance::listen() {
    // Guarded all the same; only a later start cannot reach this one.
    if (!server_->listen(name_.toStdString())) {
        say("a later start with %1 cannot bring this window to the front.", settingsFile_);
        return;
    }
#ifdef Q_OS_WIN
    auto notifier =
        std::make_unique<QWinEventNotifier>(reinterpret_cast<Qt::HANDLE>(server_->handle()));
    connect(notifier.get(), &QWinEventNotifier::activated, this, &SingleInstance::serveRequests);
#else
    auto notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(server_->handle()),
                                                      QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &SingleInstance::serveRequests);
#endif
    notifier_ = std::move(notifier);
}

SingleInstance::Answer SingleInstance::askRunningInstance() {
    switch (platform::sendLocalRequest(name_.toStdString(), std::string(kShowRequest) + '\n',
                                       kRequestMs)) {
        case platform::RequestOutcome::Delivered:
            return Answer::Shown;
        case platform::RequestOutcome::OtherUser:
            return Answer::OtherUser;
        case platform::RequestOutcome::NoAnswer:
            break;
    }
    return Answer::None;
}

void SingleInstance::serveRequests() {
    for (const std::string& request : server_->takeRequests())
        if (request == kShowRequest) emit showRequested();
}

}  // namespace tarnwick
