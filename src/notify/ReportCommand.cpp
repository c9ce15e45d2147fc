/*
 * Runs an external program once for each report it accepts. report() queues the arguments,
 * startNext() turns the oldest entry into a process while the running bound allows it, and the end
 * of each run calls startNext() again, which drains the queue. FRunning must go up once and down
 * once per process, or the bound no longer holds.
 */
#include "notify/ReportCommand.h"

#include <utility>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include "notify/NotificationFailure.h"

namespace tarnwick::notify {

namespace {

// How long the end of the program waits for the runs still going, all together.
constexpr int kEndingWaitMs = 3000;

}  // namespace

// The program reads these by position, so their order is part of its interface.
QStringList commandArguments(const watch::Report& report) {
    return {QString::number(static_cast<int>(report.kind)),
            QString::fromLatin1(watch::reportLevelName(report.level)),
            QString::fromLatin1(watch::reportWatchName(report.watch)), report.text};
}

bool runsThroughCommandInterpreter(const QString& program) {
#ifdef _WIN32
    // Windows ignores dots and spaces at the end of a file name, so "send.bat. " still means
    // send.bat.
    QString name = program;
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) name.chop(1);
    return name.endsWith(QStringLiteral(".bat"), Qt::CaseInsensitive) ||
           name.endsWith(QStringLiteral(".cmd"), Qt::CaseInsensitive);
#else
    Q_UNUSED(program);
    return false;
#endif
}

QString commandProgram(const QString& command, const QString& baseFolder) {
    const QString path = QDir::fromNativeSeparators(command.trimmed());
    if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
    // "tools/send" is taken from baseFolder, while a bare "send" is searched for in PATH.
    if (path.contains(QLatin1Char('/'))) return QDir::cleanPath(baseFolder + u'/' + path);
    const QString found = QStandardPaths::findExecutable(path);
    // Not found: started as it is, so that its failure to start is told.
    return found.isEmpty() ? path : found;
}

ReportCommand::ReportCommand(QString program, watch::ReportListener failed)
    : ReportCommand(std::move(program), std::move(failed), Options{}) {}

ReportCommand::ReportCommand(QString program, watch::ReportListener failed, Options options)
    : FProgram(std::move(program)), FFailed(std::move(failed)), FOptions(options) {}

ReportCommand::~ReportCommand() {
    // One deadline for all runs: if the first takes two seconds to finish, the others share the
    // remaining one.
    const QDeadlineTimer deadline(kEndingWaitMs);
    for (QProcess* process : FRuns.findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        // Otherwise a run that finishes during the wait would call startNext() and launch a
        // waiting report in the middle of the destruction.
        process->disconnect();
        if (process->state() != QProcess::NotRunning &&
            !process->waitForFinished(static_cast<int>(deadline.remainingTime())))
            process->kill();
        // The destructor waits for the killed process, so that none is left a zombie.
        delete process;
    }
}

void ReportCommand::report(const watch::Report& report) {
    // A failure of this command must not start the command again.
    if (isNotificationFailureOf(report, Channel::Command)) return;
    // A full queue gives up its oldest entry in favour of the newest report.
    if (FWaiting.size() >= FOptions.queueBound) FWaiting.pop_front();
    FWaiting.push_back(commandArguments(report));
    startNext();
}

void ReportCommand::startNext() {
    if (FWaiting.empty() || FRunning >= FOptions.runningBound) return;
    // As a child of FRuns the process can be found by the destructor.
    auto* process = new QProcess(&FRuns);
    process->setProgram(FProgram);
    process->setArguments(std::move(FWaiting.front()));
    FWaiting.pop_front();
    process->setWorkingDirectory(QFileInfo(FProgram).absolutePath());
    // Nobody reads what it writes, and it must not wait for input from us.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, process, [this, process] {
        // The kill makes the process emit finished, and that handler does the counting down, so it
        // is not done here.
        process->kill();
        fail(QStringLiteral("通知命令运行超过 ") +
             QString::number(FOptions.runLimit.count() / 1000.0) + QStringLiteral(" 秒，已结束：") +
             QDir::toNativeSeparators(FProgram));
    });
    QObject::connect(process, &QProcess::started, process, [this, limit] {
        // A successful start ends a streak of failures, so the next failure is told again. The
        // time limit also counts only from here.
        FFailureTold = false;
        limit->start(FOptions.runLimit);
    });
    const auto ended = [this, process] {
        // Disconnecting keeps this from running twice for one process. The deletion is deferred
        // because the process is still emitting the signal that led here.
        process->disconnect();
        process->deleteLater();
        --FRunning;
        startNext();
    };
    QObject::connect(process, &QProcess::finished, process, ended);
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [this, process, ended](QProcess::ProcessError error) {
                         // Other errors, such as a crash, are followed by finished; a failed start
                         // is not, so it has to call ended itself.
                         if (error != QProcess::FailedToStart) return;
                         fail(QStringLiteral("通知命令无法启动：") +
                              QDir::toNativeSeparators(FProgram) + QStringLiteral("，") +
                              process->errorString());
                         ended();
                     });
    // Counted before start(), which may report a failed start before it returns.
    ++FRunning;
    process->start();
}

void ReportCommand::fail(const QString& text) {
    // With a program that cannot start, only the first failure is told, not one for each report.
    if (FFailureTold) return;
    FFailureTold = true;
    if (FFailed) FFailed(notificationFailure(Channel::Command, text));
}

}  // namespace tarnwick::notify
