#include "app/SingleInstance.h"

#include <cstdio>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "platform/LocalPeer.h"
#include "platform/NamedLock.h"

namespace tarnwick {
namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
// Longer input is not a request of this program.
constexpr qint64 kLongestRequest = 64;
constexpr int kConnectMs = 1000;
// A start that finds the guard taken waits this long for its holder to answer: the holder may
// be between taking the guard and listening, or may just have ended.
constexpr int kHandOverMs = 3000;
constexpr int kRetryMs = 50;

// Abstract Unix socket addresses (Linux) belong to no file, so none can be left behind, and the
// kernel lets only one socket bind each; Windows ignores the option.
constexpr auto kServerOptions = QLocalServer::AbstractNamespaceOption;
constexpr auto kSocketOptions = QLocalSocket::AbstractNamespaceOption;

// One line on standard error; %1 is the settings file.
void say(const char* text, const QString& settingsFile) {
    const QString line = QString::fromUtf8(text).arg(QDir::toNativeSeparators(settingsFile));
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
      name_(instanceName(settingsFile)),
      server_(new QLocalServer(this)) {
    server_->setSocketOptions(kServerOptions);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptRequests);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim() {
    const QDeadlineTimer deadline(kHandOverMs);
    for (;;) {
        switch (listen()) {
            case Listen::Listening:
                return true;
            case Listen::Failed:
                say("cannot tell whether another instance uses %1; starting all the same.",
                    settingsFile_);
                return true;
            case Listen::Taken:
                break;
        }
        switch (askRunningInstance()) {
            case Answer::Shown:
                return false;
            case Answer::OtherUser:
                say("another user's instance already watches with %1; this one ends.",
                    settingsFile_);
                return false;
            case Answer::None:
                break;
        }
        if (deadline.hasExpired()) {
            say("another instance holds %1 but does not answer; this one ends.", settingsFile_);
            return false;
        }
        QThread::msleep(kRetryMs);
    }
}

SingleInstance::Listen SingleInstance::listen() {
#ifdef Q_OS_WIN
    // Any number of processes may serve one pipe name, so the pipe cannot be the guard there.
    lock_ = std::make_unique<platform::NamedLock>(name_.toStdString());
    switch (lock_->state()) {
        case platform::NamedLock::State::Held:
            break;
        case platform::NamedLock::State::HeldElsewhere:
            return Listen::Taken;
        case platform::NamedLock::State::Failed:
            return Listen::Failed;
    }
    // Guarded all the same; only a later start cannot reach this one.
    if (!server_->listen(name_))
        say("a later start with %1 cannot bring this window to the front.", settingsFile_);
    return Listen::Listening;
#else
    if (server_->listen(name_)) return Listen::Listening;
    return server_->serverError() == QAbstractSocket::AddressInUseError ? Listen::Taken
                                                                        : Listen::Failed;
#endif
}

SingleInstance::Answer SingleInstance::askRunningInstance() {
    QLocalSocket socket;
    socket.setSocketOptions(kSocketOptions);
    socket.connectToServer(name_);
    if (!socket.waitForConnected(kConnectMs)) {
        // Windows: another user's pipe lets nobody else write to it.
        return socket.error() == QLocalSocket::SocketAccessError ? Answer::OtherUser : Answer::None;
    }
    // Its window is on another user's desktop, out of this user's reach.
    if (!platform::peerIsSameUser(socket.socketDescriptor())) return Answer::OtherUser;
    platform::letPeerTakeForeground(socket.socketDescriptor());
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(kConnectMs)) return Answer::None;
    socket.disconnectFromServer();
    return Answer::Shown;
}

void SingleInstance::acceptRequests() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
}

void SingleInstance::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Abstract addresses can be reached by every user of the machine.
    if (!platform::peerIsSameUser(socket->socketDescriptor())) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    const auto read = [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() >= kLongestRequest) socket->abort();
            return;
        }
        if (socket->readLine(kLongestRequest) == kShowRequest) emit showRequested();
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, socket, read);
    // A request written before the event loop got round to the connection is already here.
    read();
}

}  // namespace tarnwick
