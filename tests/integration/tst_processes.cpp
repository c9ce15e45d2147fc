// Starting and killing real programs: what exactly is started, how, what a kill reaches, and
// that nothing is left behind (no zombie, no descriptor).

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "ProcessTestTools.h"
#include "TestMain.h"
#include "WindowUnderTest.h"
#include "app/MainForm.h"

using namespace testtools;

namespace {

// The path comes from a macro defined outside the source. Tests that care about the file name
// start a copy made by peerNamed, the others start this file directly.
const QString kPeer = QStringLiteral(TCP_PEER);
const QString kNumberTakeover = QStringLiteral(NUMBER_TAKEOVER);

// Sets how SIGCHLD is handled for as long as it lives: ignored, as a parent may hand it down to
// us, or with SA_NOCLDWAIT, as a library may set it.
class ChildSignalSetting {
public:
    // The setting belongs to the whole process, so the one found here is kept in saved_ for the
    // destructor to put back.
    ChildSignalSetting(bool ignored, int flags) {
        struct sigaction action {};
        action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        sigaction(SIGCHLD, &action, &saved_);
    }
    // A failing QVERIFY returns from the test early; restoring in the destructor keeps the altered
    // setting from leaking into the tests that follow even then.
    ~ChildSignalSetting() { sigaction(SIGCHLD, &saved_, nullptr); }
    // A copy would restore the saved setting a second time, possibly over one made in between.
    ChildSignalSetting(const ChildSignalSetting&) = delete;
    ChildSignalSetting& operator=(const ChildSignalSetting&) = delete;

private:
    struct sigaction saved_ {};
};

// Reads the current setting without changing it, since the new action is null. Either form counts,
// because both make the kernel discard ended children instead of keeping them as zombies.
bool childSignalIgnored() {
    struct sigaction current {};
    sigaction(SIGCHLD, nullptr, &current);
    return current.sa_handler == SIG_IGN || (current.sa_flags & SA_NOCLDWAIT) != 0;
}

using Window = WindowUnderTest;

// Records what the kill asks of it; the system refuses the signal. Stands in for the one
// failure this machine cannot provoke: the tests run as root, and root may signal anything.
class RefusingProcesses final : public tarnwick::platform::ProcessControl {
public:
    // Handles given back, in order, so the test can tell that the one from openProcess was closed
    // exactly once.
    std::vector<std::uint32_t> closed;
    bool isStartableFile(const std::string&) override { return false; }
    std::optional<tarnwick::platform::StartedProcess> start(const std::string&) override {
        return std::nullopt;
    }
    bool isRunning(std::uint32_t) override { return false; }
    void closeHandle(std::uint32_t handle) override { closed.push_back(handle); }
    // A handle other than 0 counts as opened, so the kill goes on to terminate, which refuses, and
    // then reports lastError, here 1 (EPERM).
    std::uint32_t openProcess(std::uint32_t) override { return 7; }
    bool terminate(std::uint32_t) override { return false; }
    std::uint32_t lastError() const override { return 1; }
};

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. The programs started here describe themselves in the report file, and the tests
// compare that with what the form logged and returned.
class TestProcesses : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    QString report_;

    // A copy of tcp_peer under the given file name in the test's folder.
    QString peerNamed(const QString& name) {
        // The name may include a subfolder, which has to exist already because copying makes no
        // folders.
        const QString path = folder_.filePath(name);
        // QFile::copy does not overwrite, and the folder may still hold a file of this name.
        QFile::remove(path);
        if (!QFile::copy(kPeer, path)) return {};
        QFile::setPermissions(path, QFile::permissions(kPeer));
        return path;
    }

    // Settings are joined by semicolons. A test's own lifetime comes after the default one, as in
    // "lifetime=20000;mode=silent;lifetime=0", and those tests count on the later value winning.
    QString peerSettings(const QString& more = {}) const {
        return QStringLiteral("report=%1;lifetime=20000;").arg(report_) + more;
    }

private slots:
    void init() { beginProgramTest(folder_, report_); }

    // Apart from the plain name, the rows hold paths that come out wrong if they pass through a
    // shell, are split at blanks, lose their encoding or are resolved after a change of folder.
    void startRunsExactlyTheChosenFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<QString>("folder");  // within the test's folder; empty: that folder
        QTest::addColumn<bool>("relative");   // the path as seen from our current folder
        QTest::newRow("plain name") << "peer" << false << "" << false;
        QTest::newRow("blanks, with a program named by the part before the blank")
            << "my program v2" << false << "" << false;
        QTest::newRow("quotes") << "it's \"quoted\"" << false << "" << false;
        QTest::newRow("shell substitution")
            << "$(touch injected) `touch injected`" << false << "" << false;
        QTest::newRow("shell operators") << "a;b&c|d>e" << false << "" << false;
        QTest::newRow("chinese characters") << "监控程序 测试" << false << "" << false;
        QTest::newRow("symbolic link to the program") << "链接 to peer" << true << "" << false;
        QTest::newRow("folder with blanks and a chinese name")
            << "my server" << false << "My Server 服务器" << false;
        QTest::newRow("relative path into a folder with blanks")
            << "my server" << false << "My Server 服务器" << true;
    }

    void startRunsExactlyTheChosenFile() {
        QFETCH(QString, name);
        QFETCH(bool, throughLink);
        QFETCH(QString, folder);
        QFETCH(bool, relative);
        // For the last two rows this gives "My Server 服务器/my server".
        const QString inside = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
        if (!folder.isEmpty()) QVERIFY(QDir(folder_.path()).mkpath(folder));
        QString path;
        if (throughLink) {
            path = folder_.filePath(inside);
            // Making a link fails when the name is taken.
            QFile::remove(path);
            QVERIFY(QFile::link(peerNamed(QStringLiteral("target")), path));
        } else {
            path = peerNamed(inside);
        }
        QVERIFY(!path.isEmpty());
        // Started in the folder that holds it, whichever folder we are in.
        const QString ownFolder = QFileInfo(path).absolutePath();
        // Without this the later check of the program's working folder would also pass if it had
        // merely inherited ours.
        QVERIFY(ownFolder != QDir::currentPath());
        // Done after ownFolder was worked out, so that stays absolute. The relative form is what
        // StartExe gets and what the log and argv0 are expected to show unchanged.
        if (relative) path = QDir::current().relativeFilePath(path);
        // A program at the path's first word would be what a shell or a split command line ran.
        const QString decoy = peerNamed(path.section(QLatin1Char('/'), -1).section(' ', 0, 0));
        // For "my program v2" the decoy is "my". A name without a blank, such as "peer", gives the
        // program's own name, which is then just copied anew.
        QVERIFY(!decoy.isEmpty());
        // Descriptors without close-on-exec in the starter must not reach the program.
        const int inheritable = open("/dev/null", O_RDONLY);
        // Numbers 0 to 2 are the standard streams; only a higher one would show up as an extra
        // entry in the program's descriptor list.
        QVERIFY(inheritable > 2);

        // StartExe passes no arguments (argc is 1 below), so the settings have to be in place
        // before the start and stay until the program has begun.
        PeerEnvironment environment(peerSettings(QStringLiteral("mode=silent")));
        Window window;
        // Both results begin at a value StartExe has to overwrite, so an output left untouched is
        // noticed.
        std::uint32_t handle = 77;
        std::uint32_t pid = 77;
        const bool started = window.form->StartExe(path, handle, pid);
        // Closed before the checks, because a failing one returns at once and would leave the
        // descriptor open.
        close(inheritable);

        QVERIFY(started);
        QVERIFY(handle != 0);
        QVERIFY(pid != 0 && pid != 77);
        QCOMPARE(logTexts(*window.form),
                 QStringList{QStringLiteral("已启动 EXE：%1  (PID=%2)").arg(path).arg(pid)});
        // The program writes its report some time after StartExe returns, hence the retry. Exactly
        // one entry also means that no decoy ran beside it.
        QTRY_COMPARE(peerStarts(report_).size(), std::size_t(1));
        const PeerStart seen = peerStarts(report_).front();
        QCOMPARE(seen.pid, static_cast<pid_t>(pid));
        QCOMPARE(seen.argc, 1);
        // The program sees the path as it was given, even a relative one that no longer fits its
        // new working folder.
        QCOMPARE(seen.argv0, path);
        QCOMPARE(seen.cwd, ownFolder);
        // A session of its own, detached from our terminal and standard streams.
        QCOMPARE(seen.sid, static_cast<pid_t>(pid));
        // A process id equal to both session and group id marks the leader of a new session, which
        // is what lets a kill find its descendants later.
        QCOMPARE(seen.pgid, static_cast<pid_t>(pid));
        QCOMPARE(seen.stdinTarget, QStringLiteral("/dev/null"));
        QCOMPARE(seen.stdoutTarget, QStringLiteral("/dev/null"));
        QCOMPARE(seen.stderrTarget, QStringLiteral("/dev/null"));
        QCOMPARE(seen.descriptors, QStringLiteral("0,1,2"));
        // A shell would have run the touch in our current folder or in the program's, so both are
        // looked at.
        QVERIFY(!QFile::exists(QStringLiteral("injected")));
        QVERIFY(!QFile::exists(folder_.filePath(QStringLiteral("injected"))));

        // The kill has to come before the release: once its handle is closed, a program no longer
        // counts as ours and KillProcess refuses it.
        QVERIFY(window.form->KillProcess(pid));
        window.processes().closeHandle(handle);
    }

    // What is not a file, or leads to none, is reported as missing. The other two rows get as far
    // as the system's exec and show its error: 13 is EACCES, 8 is ENOEXEC.
    void startFailuresAreLogged_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");  // %1 is the path; empty: no line at all
        QTest::newRow("empty path") << "empty"
                                    << "";
        QTest::newRow("missing file") << "missing"
                                      << "EXE 文件不存在：%1";
        QTest::newRow("folder") << "folder"
                                << "EXE 文件不存在：%1";
        QTest::newRow("link to a folder") << "link to folder"
                                          << "EXE 文件不存在：%1";
        QTest::newRow("dangling link") << "dangling link"
                                       << "EXE 文件不存在：%1";
        QTest::newRow("file without execute permission") << "not executable"
                                                         << "启动 EXE 失败，错误码：13";
        QTest::newRow("executable text without an interpreter line") << "no interpreter"
                                                                     << "启动 EXE 失败，错误码：8";
    }

    void startFailuresAreLogged() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        const QString path = kind == QLatin1String("empty")
                                 ? QString()
                                 : folder_.filePath(QStringLiteral("entry ") + kind);
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("link to folder")) {
            QVERIFY(QDir().mkpath(folder_.filePath(QStringLiteral("a folder"))));
            QVERIFY(QFile::link(folder_.filePath(QStringLiteral("a folder")), path));
        } else if (kind == QLatin1String("dangling link")) {
            QVERIFY(QFile::link(folder_.filePath(QStringLiteral("nothing here")), path));
        } else if (kind == QLatin1String("not executable") ||
                   kind == QLatin1String("no interpreter")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The text has no "#!" line. A shell would run it as a script all the same, so error 8
            // also shows that no shell is involved.
            file.write("echo this is no program\n");
            file.close();
            const bool executable = kind == QLatin1String("no interpreter");
            // Even root may not execute a file without a single execute bit, so mode 0644 is
            // refused although the tests run as root.
            QVERIFY(chmod(QFile::encodeName(path).constData(), executable ? 0755 : 0644) == 0);
        }

        Window window;
        // Values other than 0 at the start prove that a failed StartExe resets both outputs.
        std::uint32_t handle = 5;
        std::uint32_t pid = 6;
        QVERIFY(!window.form->StartExe(path, handle, pid));
        QCOMPARE(handle, 0u);
        QCOMPARE(pid, 0u);
        // Plain replacement leaves a text without %1 as it is, where arg() would warn about the
        // unused argument.
        const QStringList lines =
            expected.isEmpty() ? QStringList{} : QStringList{QString(expected).replace("%1", path)};
        QCOMPARE(logTexts(*window.form), lines);
        // A program that fails at exec may already have a process made for it; that must be gone
        // too, not left as a zombie.
        QCOMPARE(childProcesses().size(), std::size_t(0));
    }

    void killEndsTheProgramAndTheHelpersItStarted() {
        const int port = freePort();
        PeerEnvironment environment(peerSettings(QStringLiteral("mode=helper;port=%1").arg(port)));
        Window window;
        std::uint32_t handle = 0;
        std::uint32_t pid = 0;
        QVERIFY(window.form->StartExe(kPeer, handle, pid));
        // Two reports are due, one from the program and one from its helper. Killing earlier could
        // miss a helper not yet started.
        QTRY_COMPARE(peerStarts(report_).size(), std::size_t(2));
        pid_t helper = 0;
        for (const PeerStart& start : peerStarts(report_))
            if (start.role == QLatin1String("helper")) helper = start.pid;
        QVERIFY(helper != 0 && helper != static_cast<pid_t>(pid));
        // The port must answer before the kill, or its silence afterwards would prove nothing.
        QTRY_VERIFY(window.platform.ports->connects("127.0.0.1", static_cast<std::uint16_t>(port)));

        QVERIFY(window.form->KillProcess(pid));
        QCOMPARE(logTexts(*window.form).last(),
                 QStringLiteral("已强制关闭 EXE 进程 PID=%1").arg(pid));
        // SIGKILL takes effect some time after it is sent, so both ends are waited for before the
        // port is tried again.
        QTRY_VERIFY(!isRunning(helper));
        QTRY_VERIFY(!window.processes().isRunning(handle));
        QVERIFY(!window.platform.ports->connects("127.0.0.1", static_cast<std::uint16_t>(port)));
        window.processes().closeHandle(handle);
        // A state of 0 means that no process has this number. That can be expected only after the
        // handle is released, since until then the ended program is kept as a zombie.
        QTRY_COMPARE(processState(static_cast<pid_t>(pid)), char(0));
    }

    // Each helper here leaves the program's process group but stays in its session. In the last
    // row the kill reports error 3 (ESRCH) because the program itself is gone, yet its helper must
    // still be ended.
    void killReachesEveryProcessOfTheSession_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("leaderEnds");
        QTest::addColumn<QString>("waitFor");   // a report line to see before the kill
        QTest::addColumn<QString>("expected");  // %1 is the process id
        QTest::newRow("helper in a process group of its own, holding the port")
            << "escape=1" << false << "listening"
            << "已强制关闭 EXE 进程 PID=%1";
        QTest::newRow("helper starting processes in new groups while the kill runs")
            << "escape=1;breed=150" << false << "breeding"
            << "已强制关闭 EXE 进程 PID=%1";
        QTest::newRow("program already ended, its helper in a group of its own left behind")
            << "escape=1;leader=exit" << true << "listening"
            << "强制关闭进程失败，错误码：3";
    }

    void killReachesEveryProcessOfTheSession() {
        QFETCH(QString, settings);
        QFETCH(bool, leaderEnds);
        QFETCH(QString, waitFor);
        QFETCH(QString, expected);
        const int port = freePort();
        PeerEnvironment environment(
            peerSettings(QStringLiteral("mode=helper;port=%1;").arg(port) + settings));
        Window window;
        std::uint32_t handle = 0;
        std::uint32_t pid = 0;
        QVERIFY(window.form->StartExe(kPeer, handle, pid));
        // Looks for the word followed by a tab. While the report does not exist yet, opening
        // fails, which counts as not reported and is tried again.
        const auto reported = [&] {
            QFile file(report_);
            return file.open(QIODevice::ReadOnly) &&
                   file.readAll().contains(waitFor.toUtf8() + '\t');
        };
        QTRY_VERIFY(reported());
        pid_t helper = 0;
        for (const PeerStart& start : peerStarts(report_))
            if (start.role == QLatin1String("helper")) helper = start.pid;
        QVERIFY(helper != 0);
        // The helper leads its own group, so a signal to the program's group would miss it. The
        // session id on the next line is the tie that remains.
        QCOMPARE(getpgid(helper), helper);
        QCOMPARE(getsid(helper), static_cast<pid_t>(pid));
        if (leaderEnds) QTRY_VERIFY(!window.processes().isRunning(handle));
        QVERIFY(window.platform.ports->connects("127.0.0.1", static_cast<std::uint16_t>(port)));

        // True while the program itself still ran, false once it had ended, even though the helper
        // is killed in both cases.
        QCOMPARE(window.form->KillProcess(pid), !leaderEnds);
        QCOMPARE(logTexts(*window.form).last(),
                 QString(expected).replace("%1", QString::number(pid)));
        // Retried, as members die one after another and the breeding helper may have added new
        // ones during the kill.
        QTRY_COMPARE(liveSessionMembers(static_cast<pid_t>(pid)), std::vector<pid_t>{});
        QVERIFY(!window.platform.ports->connects("127.0.0.1", static_cast<std::uint16_t>(port)));
        window.processes().closeHandle(handle);
    }

    // With SIGCHLD ignored the kernel reaps an ended program at once, and its number is free
    // for anybody while we still track it.
    void endedProgramStaysHeldThoughChildSignalsWereIgnored_data() {
        QTest::addColumn<bool>("ignored");
        QTest::addColumn<int>("flags");
        QTest::newRow("SIGCHLD ignored") << true << 0;
        QTest::newRow("SA_NOCLDWAIT") << false << int(SA_NOCLDWAIT);
    }

    void endedProgramStaysHeldThoughChildSignalsWereIgnored() {
        QFETCH(bool, ignored);
        QFETCH(int, flags);
        // Has to come before the window: the check after the window's construction shows that this
        // brought back a setting under which ended children are kept.
        ChildSignalSetting setting(ignored, flags);
        QVERIFY(childSignalIgnored());
        PeerEnvironment environment(peerSettings(QStringLiteral("mode=silent;lifetime=0")));
        Window window;
        QVERIFY(!childSignalIgnored());
        std::uint32_t handle = 0;
        std::uint32_t pid = 0;
        QVERIFY(window.form->StartExe(kPeer, handle, pid));
        QTRY_VERIFY(!window.processes().isRunning(handle));
        // 'Z' is a zombie: the program has ended but is not reaped, so the kernel cannot give its
        // number to another process. Releasing the handle below lets it go.
        QCOMPARE(processState(static_cast<pid_t>(pid)), 'Z');
        window.processes().closeHandle(handle);
        QTRY_COMPARE(processState(static_cast<pid_t>(pid)), char(0));
    }

    // In a pid namespace of its own, a foreign process in a session of its own is given the
    // number of our ended program whenever that number is free; the kill must not reach it.
    void killNeverReachesAForeignProcessGivenTheNumber_data() {
        QTest::addColumn<QString>("mode");
        // Whether the foreign process is expected to get the number. If SIGCHLD was ignored from
        // the start, the number stays held and cannot be taken; if it is ignored later, the number
        // is lost, and the kill must still spare its new owner.
        QTest::addColumn<bool>("numberFree");
        QTest::newRow("SIGCHLD ignored from the start") << "ignored-from-start" << false;
        QTest::newRow("SIGCHLD ignored after the process layer was made")
            << "ignored-later" << true;
    }

    void killNeverReachesAForeignProcessGivenTheNumber() {
        QFETCH(QString, mode);
        QFETCH(bool, numberFree);
        QProcess probe;
        // Error output goes straight to ours, so that standard output holds nothing but the lines
        // parsed below.
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(kNumberTakeover, {mode, kPeer});
        QVERIFY(probe.waitForFinished(60000));
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        // Exit code 77 means the probe could not run here; its output then serves as the reason
        // for the skip.
        if (probe.exitCode() == 77) QSKIP(qPrintable(output.trimmed()));
        QCOMPARE(probe.exitCode(), 0);
        // Every line is a key and a value parted at the first blank: "took-number 1" becomes the
        // key "took-number" with the value "1".
        QMap<QString, QString> seen;
        for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            seen.insert(line.section(QLatin1Char(' '), 0, 0), line.section(QLatin1Char(' '), 1));
        QCOMPARE(seen.value(QStringLiteral("took-number")), numberFree ? "1" : "0");
        QCOMPARE(seen.value(QStringLiteral("foreign-after-kill")), QStringLiteral("survived"));
        // Our program had ended: the kill is reported as failed.
        QCOMPARE(seen.value(QStringLiteral("kill-accepted")), QStringLiteral("0"));
        // Error 3 is ESRCH, no such process.
        QCOMPARE(seen.value(QStringLiteral("error")), QStringLiteral("3"));
    }

    // Error 1 (EPERM) stands for a process that exists but is not held by us, error 3 (ESRCH) for
    // one that does not exist. Id 0 is refused without a log line; to the system's kill call, 0
    // would mean the caller's own process group.
    void killRefusesWhatItDidNotStart_data() {
        QTest::addColumn<QString>("whose");
        QTest::addColumn<QString>("expected");  // %1 is the process id
        QTest::newRow("process id 0") << "none"
                                      << "";
        QTest::newRow("process started by somebody else") << "somebody else"
                                                          << "无法打开进程 PID=%1，错误码：1";
        QTest::newRow("our own program after its handle was released")
            << "released"
            << "无法打开进程 PID=%1，错误码：1";
        QTest::newRow("process that no longer exists") << "gone"
                                                       << "无法打开进程 PID=%1，错误码：3";
    }

    void killRefusesWhatItDidNotStart() {
        QFETCH(QString, whose);
        QFETCH(QString, expected);
        PeerEnvironment environment(peerSettings(QStringLiteral("mode=silent")));
        Window window;
        QProcess other;
        std::uint32_t pid = 0;
        if (whose == QLatin1String("somebody else")) {
            other.start(kPeer, {peerSettings(QStringLiteral("mode=silent"))});
            QVERIFY(other.waitForStarted());
            pid = static_cast<std::uint32_t>(other.processId());
        } else if (whose == QLatin1String("released")) {
            std::uint32_t handle = 0;
            QVERIFY(window.form->StartExe(kPeer, handle, pid));
            window.processes().closeHandle(handle);
            // Drops the line about the start, so that the comparison below sees only what the kill
            // logs.
            window.form->mmoLog->clear();
        } else if (whose == QLatin1String("gone")) {
            // Process numbers stay below pid_max, so this one names no process.
            QFile limit(QStringLiteral("/proc/sys/kernel/pid_max"));
            QVERIFY(limit.open(QIODevice::ReadOnly));
            // The limit itself is not given out: with a pid_max of 32768 the highest number in use
            // is 32767.
            pid = limit.readAll().trimmed().toUInt();
            QVERIFY(pid != 0);
            QCOMPARE(processState(static_cast<pid_t>(pid)), char(0));
        }

        QVERIFY(!window.form->KillProcess(pid));
        const QStringList lines =
            expected.isEmpty() ? QStringList{} : QStringList{expected.arg(pid)};
        QCOMPARE(logTexts(*window.form), lines);
        if (whose == QLatin1String("somebody else") || whose == QLatin1String("released")) {
            // The refusal must also have had no effect, so the process still has to run.
            QVERIFY(isRunning(static_cast<pid_t>(pid)));
            // The test itself ends what it made run.
            kill(static_cast<pid_t>(pid), SIGKILL);
        }
        // Waiting here reaps the child and keeps QProcess from being destroyed while its program
        // runs.
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished();
        }
    }

    void killReportsARefusedSignalAndClosesTheOpenedHandle_fakeProcesses() {
        Window window;
        RefusingProcesses refusing;
        tarnwick::SystemServices platform = window.platform.services();
        // Only the process layer is swapped; the other services stay those of the window. The fake
        // is declared before the form and so outlives it.
        platform.processes = &refusing;
        TfrmMain form(platform);
        QVERIFY(!form.KillProcess(42));
        QCOMPARE(logTexts(form), QStringList{QStringLiteral("强制关闭进程失败，错误码：1")});
        // The opened handle has to be closed on the failure path too, and just once.
        QCOMPARE(refusing.closed, std::vector<std::uint32_t>{7});
    }

    void aliveTestNeitherWaitsNorReaps() {
        PeerEnvironment environment(peerSettings(QStringLiteral("mode=silent;lifetime=300")));
        Window window;
        auto& processes = window.processes();
        std::uint32_t handle = 0;
        std::uint32_t pid = 0;
        QVERIFY(window.form->StartExe(kPeer, handle, pid));
        // The program still has time to live, so an alive test that waited for its end would
        // answer false here.
        QVERIFY(processes.isRunning(handle));
        QTRY_VERIFY(!processes.isRunning(handle));
        // Held, so not reaped: its number still names it and no other process.
        QCOMPARE(processState(static_cast<pid_t>(pid)), 'Z');
        // Asking again must give the same answer: a test that reaped the program the first time
        // would have nothing left to ask about.
        QVERIFY(!processes.isRunning(handle));
        processes.closeHandle(handle);
        QTRY_COMPARE(processState(static_cast<pid_t>(pid)), char(0));
        // A released handle simply counts as not running.
        QVERIFY(!processes.isRunning(handle));
    }

    void noZombieAndNoDescriptorLeftAfterManyCycles() {
        Window window;
        auto& processes = window.processes();
        // The log file stays open from the first line on; it is no descriptor left behind.
        window.form->AddLog(QStringLiteral("counting descriptors"));
        // Counted after that first line, so the log file is part of the baseline.
        const int descriptorsBefore = openDescriptorCount();
        // Three programs per cycle make 90 starts, so even one descriptor lost per start would
        // stand out clearly. The inner blocks end one set of settings before the next is made.
        for (int cycle = 0; cycle < 30; ++cycle) {
            std::uint32_t handle = 0;
            std::uint32_t pid = 0;
            {
                // Killed, then released at once: it may not be gone yet.
                PeerEnvironment environment(peerSettings(QStringLiteral("mode=silent")));
                QVERIFY(window.form->StartExe(kPeer, handle, pid));
                QVERIFY(window.form->KillProcess(pid));
                processes.closeHandle(handle);
            }
            {
                // Released while it runs, ending a little later by itself.
                PeerEnvironment environment(
                    peerSettings(QStringLiteral("mode=silent;lifetime=50")));
                QVERIFY(window.form->StartExe(kPeer, handle, pid));
                processes.closeHandle(handle);
            }
            {
                // Ended by itself before it is released.
                PeerEnvironment environment(peerSettings(QStringLiteral("mode=silent;lifetime=0")));
                QVERIFY(window.form->StartExe(kPeer, handle, pid));
                QTRY_VERIFY(!processes.isRunning(handle));
                processes.closeHandle(handle);
            }
        }
        // Programs released while still running are reaped only after they end, so the last ones
        // need some time.
        QTRY_COMPARE_WITH_TIMEOUT(childProcesses().size(), std::size_t(0), 10000);
        QTRY_COMPARE(openDescriptorCount(), descriptorsBefore);
    }

    void handleIsNeverZeroWhenStandardInputIsClosed() {
        PeerEnvironment environment(peerSettings(QStringLiteral("mode=silent")));
        Window window;
        // The copy gets a number of at least 3, leaving 0 free, and is closed on exec so that the
        // program does not inherit it. If standard input was closed already, the result is
        // negative and there is nothing to restore.
        const int savedInput = fcntl(0, F_DUPFD_CLOEXEC, 3);
        // The system hands out the lowest free descriptor, so the next one opened would be 0, the
        // value that stands for no handle after a failed start. Closed after the window was made,
        // so that the window does not take the number first.
        close(0);
        std::uint32_t handle = 0;
        std::uint32_t pid = 0;
        const bool started = window.form->StartExe(kPeer, handle, pid);
        // Standard input is put back before the checks, since a failing one leaves the function.
        if (savedInput >= 0) {
            dup2(savedInput, 0);
            close(savedInput);
        }
        QVERIFY(started);
        QVERIFY(handle > 2);
        QVERIFY(window.processes().isRunning(handle));
        QVERIFY(window.form->KillProcess(pid));
        window.processes().closeHandle(handle);
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// it, as below.
TARNWICK_TEST_MAIN(TestProcesses)
#include "tst_processes.moc"
