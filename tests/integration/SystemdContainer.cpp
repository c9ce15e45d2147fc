/*
 * Boots a throw-away systemd through a helper script and gives a test the means to run commands in
 * it, signal it and edit its unit files. boot() makes a temporary folder and two pipes, starts the
 * script detached in "serve" mode, and waits for the bus address on the status pipe. The control
 * pipe is the lifeline: closing it asks the keeper to tear down, and end of file on the status
 * pipe tells the destructor that it has finished. The other methods share only the folder, which
 * names the container to the script's "exec" mode and holds the init record and the units.
 */
#include "SystemdContainer.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

extern char** environ;

namespace {

const char* const kScript = TARNWICK_SYSTEMD_CONTAINER_SCRIPT;
// Longer than the script's own limit, so a boot that the script gives up on ends with its output
// in hand and not with this bound.
constexpr std::chrono::seconds kBootBound{45};  // the script itself gives up after 30 s
constexpr std::chrono::seconds kTeardownBound{60};

// Reads from `fd` until a line starting with `prefix` arrives (returned without the prefix),
// end of file, or the bound. Everything read is kept in `seen`.
QString readLineStartingWith(int fd, const QByteArray& prefix, std::chrono::seconds bound,
                             QByteArray& seen) {
    // One deadline covers the whole call, so neither interrupted polls nor a trickle of other
    // lines can stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        qsizetype start = 0;
        // Only lines that already have their newline are looked at; a half-read one stays in
        // `seen` until the next read completes it. With the prefix "DBUS_SYSTEM_BUS_ADDRESS=", the
        // line "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/x" returns "unix:path=/x".
        for (qsizetype end; (end = seen.indexOf('\n', start)) >= 0; start = end + 1) {
            const QByteArray line = seen.mid(start, end - start);
            if (line.startsWith(prefix)) return QString::fromUtf8(line.mid(prefix.size()));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Also keeps the timeout given to poll positive: a negative one would wait without limit.
        if (left.count() <= 0) return {};
        pollfd watch{fd, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {};
        seen.append(buffer, got);
    }
}

// Waits until the other end of `fd` is closed by everyone who held it.
bool waitForEndOfFile(int fd, std::chrono::seconds bound) {
    // Output is read and dropped, since a keeper blocked on a full pipe could not exit and end of
    // file would not come.
    QByteArray ignored;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watch{fd, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0 && errno != EINTR) return false;
    }
}

}  // namespace

std::unique_ptr<SystemdContainer> SystemdContainer::boot(QString& error) {
    std::unique_ptr<SystemdContainer> container(new SystemdContainer);
    char dirTemplate[] = "/tmp/tarnwick-sd.XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        error = QStringLiteral("cannot make a folder for the container: %1").arg(errno);
        return nullptr;
    }
    const std::string dir = dirTemplate;
    // Set before anything is started, because the destructor's warning and the script calls rely
    // on it.
    container->dir_ = QString::fromStdString(dir);

    int control[2];
    int status[2];
    // Close-on-exec keeps these ends out of other programs the test starts. A stray copy of the
    // control pipe's write end would keep the keeper from seeing end of file.
    if (pipe2(control, O_CLOEXEC) != 0) {
        error = QStringLiteral("pipe failed: %1").arg(errno);
        rmdir(dir.c_str());
        return nullptr;
    }
    if (pipe2(status, O_CLOEXEC) != 0) {
        error = QStringLiteral("pipe failed: %1").arg(errno);
        close(control[0]);
        close(control[1]);
        rmdir(dir.c_str());
        return nullptr;
    }
    const std::string logPath = dir + "/fixture.log";
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);

    // setsid -f forks once more and lets its parent go, so the keeper is no child of the test:
    // a test runner that kills the test's process tree on a time-out leaves it alive to clean up.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, control[0], 0);
    posix_spawn_file_actions_adddup2(&actions, status[1], 1);
    if (log >= 0)
        posix_spawn_file_actions_adddup2(&actions, log, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Runs after the dup2 actions, which have put the pipe ends on 0 and 1; whatever else the test
    // has open is not passed on to the keeper.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> args = {"setsid", "-f", "/bin/bash", kScript, "serve", dir};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so the message below uses `spawned` and not
    // errno.
    const int spawned = posix_spawnp(&pid, "setsid", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The test must drop its copies of the keeper's ends: while it held the status pipe's write
    // end, it could never read end of file there.
    close(control[0]);
    close(status[1]);
    if (log >= 0) close(log);
    container->control_ = control[1];
    container->status_ = status[0];
    if (spawned != 0) {
        error = QStringLiteral("cannot run setsid: %1").arg(spawned);
        // The log goes first, as rmdir removes only an empty folder.
        unlink(logPath.c_str());
        rmdir(dir.c_str());
        close(container->control_);
        close(container->status_);
        // Marks both ends as closed, so the destructor, which runs on this return, neither closes
        // them again nor waits.
        container->control_ = container->status_ = -1;
        return nullptr;
    }
    int ignored = 0;
    // Reaps the short-lived setsid parent. Its exit status is not needed: if the script never
    // runs, the status pipe ends and the address below stays empty.
    while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }

    QByteArray seen;
    container->address_ =
        readLineStartingWith(container->status_, "DBUS_SYSTEM_BUS_ADDRESS=", kBootBound, seen);
    if (container->address_.isEmpty()) {
        error = QStringLiteral("the throw-away systemd did not boot:\n") + QString::fromUtf8(seen);
        return nullptr;  // the destructor lets the keeper tear down what it built
    }
    return container;
}

SystemdContainer::~SystemdContainer() {
    // Has to come before the wait, since the keeper starts its teardown when this pipe closes.
    if (control_ >= 0) close(control_);
    if (status_ >= 0) {
        if (!waitForEndOfFile(status_, kTeardownBound))
            qWarning("the throw-away systemd in %s was not torn down in time", qPrintable(dir_));
        close(status_);
    }
}

// A command that exceeds the 60 seconds is killed and gives -1 with `output` left untouched; one
// ended by a signal also gives -1, but with its output filled in.
int SystemdContainer::exec(const QStringList& command, QString* output) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/bin/bash"),
                  QStringList{QString::fromUtf8(kScript), QStringLiteral("exec"), dir_} + command);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output) *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool SystemdContainer::systemctl(const QStringList& arguments) const {
    QString output;
    const int code = exec(QStringList{QStringLiteral("systemctl")} + arguments, &output);
    if (code != 0)
        qWarning("systemctl %s: %d %s", qPrintable(arguments.join(' ')), code, qPrintable(output));
    return code == 0;
}

// The exit code is not looked at: a run that times out gives an empty string, and a failing
// systemctl gives whatever it printed.
QString SystemdContainer::activeState(const QString& unit) const {
    QString output;
    exec({QStringLiteral("systemctl"), QStringLiteral("show"), QStringLiteral("--value"),
          QStringLiteral("--property=ActiveState"), unit},
         &output);
    return output.trimmed();
}

bool SystemdContainer::signalManager(int signal) const {
    // The script records PID 1's host pid with its pid namespace, so a recycled pid is never hit.
    QFile record(dir_ + QStringLiteral("/run/init"));
    if (!record.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> fields = record.readAll().trimmed().split(' ');
    if (fields.size() != 2) return false;
    bool isNumber = false;
    const int pid = fields.at(0).toInt(&isNumber);
    // kill treats 0 and negative numbers as process groups or every process, and 1 is the host's
    // own init, so none of them may get through.
    if (!isNumber || pid <= 1) return false;
    const std::string link = "/proc/" + std::to_string(pid) + "/ns/pid";
    char target[128];
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    // readlink adds no terminating zero, so the comparison takes exactly `length` bytes. The link
    // reads like "pid:[4026532500]" and must equal the record's second field.
    if (length <= 0 || QByteArray(target, length) != fields.at(1)) return false;
    return kill(pid, signal) == 0;
}

bool SystemdContainer::writeUnitFile(const QString& relativePath, const QByteArray& content) const {
    const QString path = dir_ + QStringLiteral("/units/") + relativePath;
    // Makes drop-in folders as needed: "mssql-server.service.d/test.conf" first creates
    // "mssql-server.service.d". A folder that already exists counts as success.
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(content) == content.size();
}

// Removes the file alone and leaves its drop-in folder in place; false when there is no such file.
bool SystemdContainer::removeUnitFile(const QString& relativePath) const {
    return QFile::remove(dir_ + QStringLiteral("/units/") + relativePath);
}
