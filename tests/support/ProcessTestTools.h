#pragma once

// What the tests of real processes and real ports look at: the window's log, the processes
// under /proc, this process's descriptors, free ports, and the report of tcp_peer.

#include <cstdlib>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "LogTexts.h"
#include "app/MainForm.h"

namespace testtools {

// A port on the loopback that nobody listens on right now.
inline int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The fields of /proc/PID/stat after the command name (state, parent, process group, session,
// ...), or none when there is no such process.
inline QList<QByteArray> statFields(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size()) return {};
    return text.mid(close + 2).split(' ');
}

// The process's state letter from /proc ('Z' for a zombie), or 0 when there is no such process.
inline char processState(pid_t pid) {
    const QList<QByteArray> fields = statFields(pid);
    return fields.isEmpty() || fields.at(0).isEmpty() ? 0 : fields.at(0).at(0);
}

inline bool isRunning(pid_t pid) {
    const char state = processState(pid);
    return state != 0 && state != 'Z' && state != 'X';
}

// Gone for good: ended and reaped, so not even a zombie is left.
inline bool isGone(pid_t pid) { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }

// The processes whose stat fields pass `keep`.
template <typename Keep>
std::vector<pid_t> processesWhere(Keep keep) {
    std::vector<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number) continue;
        const QList<QByteArray> fields = statFields(pid);
        if (!fields.isEmpty() && keep(fields)) found.push_back(pid);
    }
    return found;
}

// Children of this process, zombies included.
inline std::vector<pid_t> childProcesses() {
    return processesWhere([](const QList<QByteArray>& fields) {
        return fields.size() > 1 && fields.at(1).toInt() == getpid();
    });
}

// Processes of the session with this id that have not ended (zombies are left out).
inline std::vector<pid_t> liveSessionMembers(pid_t session) {
    return processesWhere([session](const QList<QByteArray>& fields) {
        return fields.size() > 3 && fields.at(3).toInt() == session && fields.at(0) != "Z" &&
               fields.at(0) != "X";
    });
}

inline int openDescriptorCount() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// One line of tcp_peer's report, split at its tabs.
struct PeerStart {
    pid_t pid = 0;
    pid_t sid = 0;
    pid_t pgid = 0;
    QString cwd;
    int argc = 0;
    QString argv0;
    QString stdinTarget;
    QString stdoutTarget;
    QString stderrTarget;
    QString descriptors;
    QString role;
};

inline std::vector<PeerStart> peerStarts(const QString& reportFile) {
    std::vector<PeerStart> starts;
    QFile file(reportFile);
    if (!file.open(QIODevice::ReadOnly)) return starts;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QStringList f = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (f.size() != 12 || f.at(0) != QLatin1String("start")) continue;
        starts.push_back({f.at(1).toInt(), f.at(2).toInt(), f.at(3).toInt(), f.at(4),
                          f.at(5).toInt(), f.at(6), f.at(7), f.at(8), f.at(9), f.at(10), f.at(11)});
    }
    return starts;
}

// Whether the tcp_peer with this process id has reported its port open (or its queue full).
inline bool peerListening(const QString& reportFile, pid_t pid) {
    QFile file(reportFile);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return file.readAll().split('\n').contains("listening\t" + QByteArray::number(pid));
}

// The settings every tcp_peer started while this object lives takes from the environment (the
// watchdog passes a program no arguments).
class PeerEnvironment {
public:
    explicit PeerEnvironment(const QString& settings) {
        setenv("TARNWICK_PEER", settings.toUtf8().constData(), 1);
    }
    ~PeerEnvironment() { unsetenv("TARNWICK_PEER"); }
    PeerEnvironment(const PeerEnvironment&) = delete;
    PeerEnvironment& operator=(const PeerEnvironment&) = delete;
};

// A listener of the test's own on the loopback.
class Listener {
public:
    explicit Listener(int port, const char* address = "127.0.0.1", int backlog = 16) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, address, &where.sin_addr);
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
              listen(fd_, backlog) == 0;
    }
    ~Listener() {
        for (int client : clients_) close(client);
        close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool ok() const { return ok_; }
    int fd() const { return fd_; }

    // Connects to itself until the kernel stops completing connections: the accept queue is
    // full, and further attempts are dropped without an answer.
    bool fillAcceptQueue(int port) {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<std::uint16_t>(port));
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int attempt = 0; attempt < 64; ++attempt) {
            const int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            clients_.push_back(client);
            if (connect(client, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) continue;
            pollfd watched{client, POLLOUT, 0};
            if (poll(&watched, 1, 300) == 0) return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::vector<int> clients_;
};

// Before each test of real programs: a report file of its own in `folder` for tcp_peer, named
// after the test function, with none left from an earlier run; and no program of the test
// before, so that counts of children start from nothing.
inline void beginProgramTest(const QTemporaryDir& folder, QString& report) {
    QVERIFY(folder.isValid());
    report = folder.filePath(QStringLiteral("report-%1.txt").arg(QTest::currentTestFunction()));
    QFile::remove(report);
    QTRY_COMPARE(childProcesses().size(), std::size_t(0));
}

}  // namespace testtools
