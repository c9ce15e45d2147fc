// The port watchdog on real programs and real sockets: the probe and its bound, the port box's
// text, the passes of CheckExe and the choice of a program.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "FileBytes.h"
#include "ProcessTestTools.h"
#include "TestMain.h"
#include "WindowUnderTest.h"
#include "app/Errors.h"
#include "app/MainForm.h"
#include "app/StatusLine.h"
#include "platform/linux/LinuxPlatform.h"

using namespace testtools;

namespace {

// QStringLiteral needs TCP_PEER to expand to a string literal. The same path serves as the text
// typed into the form and as the path expected in the log.
const QString kPeer = QStringLiteral(TCP_PEER);
const QString kChooserTitle = QStringLiteral("选择要监控的 EXE 程序");

// Ends the instance the watchdog still tracks, so that no test leaves a program behind.
struct Window : WindowUnderTest {
    // This body runs before the base class is torn down, so the form can still be used here. It
    // also runs when a failed check returns early from a test. An id of 0 means that nothing is
    // tracked.
    ~Window() {
        if (form->exe2Pid() != 0) form->KillProcess(form->exe2Pid());
    }
};

// Counts the probes and answers "closed". The real probe cannot tell whether it was asked.
class CountingProbe final : public tarnwick::platform::PortProbe {
public:
    int calls = 0;
    // The constant false keeps a pass on its closed-port path, so the program is started even
    // though no real socket was tried.
    bool connects(const std::string&, std::uint16_t) override {
        ++calls;
        return false;
    }
};

// The expected line is built from the id that exe2Pid() gives after the pass, so a log line naming
// any other instance fails the comparison.
QString started(const QString& path, std::uint32_t pid) {
    return QStringLiteral("已启动 EXE：%1  (PID=%2)").arg(path).arg(pid);
}

// The number is the port as the form understood it, not the text typed: for "abc" the tests expect
// port 0 here.
QString portClosed(int port) { return QStringLiteral("检测到端口 %1 不通").arg(port); }

// This line comes before the very first start through a pass as well, when nothing had to be
// killed. After a kill it follows kKilling and the killed() line.
const QString kRestart = QStringLiteral("重新启动 EXE 程序...");
const QString kKilling = QStringLiteral("强制关闭无响应的 EXE 进程...");

// The settings file holds this line.
bool iniHolds(const QString& iniPath, const QString& line) {
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Whole lines are compared, split at the line feed alone: a longer line that merely begins
    // with the text does not count, nor would one that ends in a carriage return.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).contains(line);
}

// The line of a pass that leaves a program starting within its grace; the seconds so far are
// the machine's to say.
bool startingWithin(const QStringList& lines, int grace) {
    // The %1 stays in this shared pattern and is filled in at each call, so a grace of 20 must
    // appear as exactly 20. The full-width parentheses are ordinary characters to the expression
    // and need no escape.
    static const QRegularExpression line(
        QStringLiteral("^EXE 端口尚未就绪，已启动 \\d+ 秒（宽限 %1 秒）$"));
    // Exactly one line is required, so a pass that also logged a kill or a start does not pass for
    // one that left the program alone.
    return lines.size() == 1 &&
           QRegularExpression(line.pattern().arg(grace)).match(lines.first()).hasMatch();
}

QString killed(std::uint32_t pid) { return QStringLiteral("已强制关闭 EXE 进程 PID=%1").arg(pid); }

}  // namespace

// Tests that let the form start a program create the PeerEnvironment before the window. Locals go
// in reverse order, so the settings are still in place while the window's destructor ends the
// program.
class TestPortWatchdog : public QObject {
    Q_OBJECT

private:
    // The directory belongs to the test object and not to a single test, which is why a test that
    // uses a file in it removes that file first.
    QTemporaryDir folder_;
    QString report_;
    int port_ = 0;

    // The mode comes last and is inserted as it stands, so a caller can append further settings to
    // it. "silent;lifetime=0" gives "...lifetime=30000;...;mode=silent;lifetime=0", and the tests
    // that pass it rely on the later lifetime winning. The report and port are read at the call,
    // so call this only after init() has run.
    QString peerSettings(const QString& mode) const {
        return QStringLiteral("report=%1;lifetime=30000;port=%2;mode=%3")
            .arg(report_)
            .arg(port_)
            .arg(mode);
    }

    // The program chosen and the port typed, as the user would have left them.
    void watch(Window& window, const QString& path, const QString& port) {
        window.form->edtExePath->setText(path);
        window.form->edtPort->setText(port);
    }

    // Chooses tcp_peer and the test's port and runs one pass, which starts the program as the
    // port does not answer yet: the id of the instance started, 0 when none was.
    std::uint32_t startThroughPass(Window& window) {
        watch(window, kPeer, QString::number(port_));
        window.form->CheckExe();
        // The id is handed back for the caller to check, because QVERIFY leaves its function with
        // a bare return and cannot be used in one that has a result.
        return window.form->exe2Pid();
    }

    // A failed comparison returns from this helper only: the test counts as failed, but its
    // remaining steps still run. Caption and colour belong together: red for a closed port, lime
    // for an open one, gray when no program is chosen.
    static void verifyStatus(const TfrmMain& form, const QString& caption, const QColor& color) {
        QCOMPARE(form.lblExeStatus->text(), caption);
        QCOMPARE(tarnwick::fontColor(form.lblExeStatus), color);
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // share a port by design.
    void init() {
        beginProgramTest(folder_, report_);
        port_ = freePort();
    }

    void probeAnswers_data() {
        QTest::addColumn<QString>("listenAddress");  // empty: nobody listens
        QTest::addColumn<bool>("open");
        QTest::newRow("listener on 127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("no listener") << "" << false;
        QTest::newRow("listener on another loopback address only") << "127.0.0.2" << false;
    }

    void probeAnswers() {
        QFETCH(QString, listenAddress);
        QFETCH(bool, open);
        // Declared outside the condition so that the listener is still there when the probe runs;
        // in the row without an address it stays null.
        std::unique_ptr<Listener> listener;
        if (!listenAddress.isEmpty()) {
            listener = std::make_unique<Listener>(port_, listenAddress.toLatin1().constData());
            QVERIFY(listener->ok());
        }
        Window window;
        QCOMPARE(
            window.form->IsPortOpen(QStringLiteral("127.0.0.1"), static_cast<std::uint16_t>(port_)),
            open);
    }

    void probeClosesAnAcceptedConnectionWithoutData() {
        Listener listener(port_);
        QVERIFY(listener.ok());
        Window window;
        QVERIFY(window.form->IsPortOpen(QStringLiteral("127.0.0.1"),
                                        static_cast<std::uint16_t>(port_)));
        // The kernel completes the handshake and queues the connection by itself, so the probe
        // could succeed before anyone accepted. The queued connection is fetched only now, to see
        // what the probe left on it.
        const int connection = accept(listener.fd(), nullptr, nullptr);
        QVERIFY(connection >= 0);
        // Only a result of 0 passes below: a byte sent by the probe would give 1, a reset would
        // give -1, and a side left open would keep the call waiting.
        char byte = 0;
        // End of stream at once: nothing was sent, and the probe has already closed its side.
        QCOMPARE(recv(connection, &byte, 1, 0), ssize_t(0));
        close(connection);
    }

    void probeGivesUpOnAFullAcceptQueueWithinItsBound() {
        Listener listener(port_, "127.0.0.1", 0);
        QVERIFY(listener.ok());
        // With its accept queue full, Linux drops further connection attempts instead of refusing
        // them. The probe gets neither a yes nor a no, and only its own time limit ends it.
        QVERIFY(listener.fillAcceptQueue(port_));
        Window window;
        // Counted once the listener, the queued connections and the window exist, so that a
        // difference afterwards can only come from the probe.
        const int descriptorsBefore = openDescriptorCount();
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!window.form->IsPortOpen(QStringLiteral("127.0.0.1"),
                                         static_cast<std::uint16_t>(port_)));
        // The bound is 5 s; the upper limit only has to tell it from the kernel's two-minute
        // connect time-out, so it leaves a loaded machine plenty of room.
        QVERIFY2(timer.elapsed() >= 4500 && timer.elapsed() < 30000,
                 qPrintable(QString::number(timer.elapsed())));
        // Giving up is a way out of its own, and the socket has to be closed on it too.
        QCOMPARE(openDescriptorCount(), descriptorsBefore);
    }

    void probeLeavesNoDescriptorBehind() {
        Listener listener(port_);
        QVERIFY(listener.ok());
        const int nobody = freePort();
        Window window;
        // The probe is called directly, since an address that is no address is to be tried as
        // well.
        auto& probe = *window.platform.ports;
        const int descriptorsBefore = openDescriptorCount();
        // Each round takes three ways out of the probe: accepted, refused, and an address that
        // cannot be parsed. A descriptor lost on just one of them adds up to 50 by the end.
        for (int round = 0; round < 50; ++round) {
            QVERIFY(probe.connects("127.0.0.1", static_cast<std::uint16_t>(port_)));
            const int connection = accept(listener.fd(), nullptr, nullptr);
            QVERIFY(connection >= 0);
            // The test closes its own end each round; otherwise these descriptors would be counted
            // as left behind.
            close(connection);
            QVERIFY(!probe.connects("127.0.0.1", static_cast<std::uint16_t>(nobody)));
            QVERIFY(!probe.connects("no address", static_cast<std::uint16_t>(port_)));
        }
        QCOMPARE(openDescriptorCount(), descriptorsBefore);
    }

    // With the ephemeral port range narrowed to the probed port and nobody listening, Linux now
    // and then connects the probe's socket to itself; that is no program answering. Runs in a
    // network namespace of its own (root only), so the machine's port range is untouched.
    void probeNeverTakesItsOwnConnectionForAnAnswer() {
        if (geteuid() != 0) QSKIP("needs root for a network namespace of its own");
        // The namespace is changed in a child, so the test process keeps its own network. The
        // child leaves through _exit, which runs none of the exit handlers and flushes none of the
        // buffers it copied from the parent.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The exit status tells the parent what happened: 77 no namespace, 78 the loopback
            // device could not be brought up, 79 the port range could not be set, 1 the probe took
            // its own connection for an answer, 0 it never did.
            if (unshare(CLONE_NEWNET) != 0) _exit(77);
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            // A new network namespace has its loopback device down. Left so, every connect would
            // fail as unreachable and the test would pass without having tried anything.
            ifreq loopback{};
            // The structure is zeroed and one byte is held back, so the name stays terminated.
            std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
            if (ioctl(fd, SIOCGIFFLAGS, &loopback) != 0) _exit(78);
            // The flags were read first and one is added, so the device keeps the others.
            loopback.ifr_flags |= IFF_UP;
            if (ioctl(fd, SIOCSIFFLAGS, &loopback) != 0) _exit(78);
            close(fd);
            // The range belongs to the network namespace, so this must come after unshare. With
            // 40000 as the only port to connect from, source and destination can be the same
            // address and port, which is how a socket reaches itself.
            std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "w");
            // The text is buffered, so a refusal by the kernel may show only when fclose writes it
            // out; that is why its result counts too.
            if (!range || std::fputs("40000 40000\n", range) < 0 || std::fclose(range) != 0)
                _exit(79);
            const auto probe = tarnwick::platform::makeLinuxPortProbe();
            int answered = 0;
            // The self-connection happens only now and then, so a single attempt would prove
            // little.
            for (int attempt = 0; attempt < 200; ++attempt)
                answered += probe->connects("127.0.0.1", 40000) ? 1 : 0;
            _exit(answered == 0 ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit status to read, so this has to hold before the
        // status is looked at.
        QVERIFY(WIFEXITED(status));
        // The skip must come before the last comparison, which would report a machine without
        // namespaces as a failure.
        if (WEXITSTATUS(status) == 77) QSKIP("no network namespace can be made here");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void portZeroMakesNoProbe_fakeProbe() {
        PeerEnvironment environment(peerSettings(QStringLiteral("silent")));
        Window window;
        // Declared before the form that points to it, so it is destroyed after that form.
        CountingProbe _fakeProbe;
        // Only this set of services gets the counting probe; the window lends its other services
        // and its own form is not used.
        tarnwick::SystemServices platform = window.platform.services();
        platform.ports = &_fakeProbe;
        TfrmMain form(platform);

        QVERIFY(!form.IsPortOpen(QStringLiteral("127.0.0.1"), 0));
        QCOMPARE(_fakeProbe.calls, 0);
        form.edtExePath->setText(kPeer);
        form.edtPort->setText(QStringLiteral("0"));
        form.CheckExe();
        QCOMPARE(_fakeProbe.calls, 0);
        verifyStatus(form, QStringLiteral("EXE 状态：端口不通"), tarnwick::clRed);
        QCOMPARE(logTexts(form),
                 (QStringList{portClosed(0), kRestart, started(kPeer, form.exe2Pid())}));
        // This form is not the window's, so the window's destructor would not end its program; the
        // test does it here and checks the result.
        QVERIFY(form.KillProcess(form.exe2Pid()));
        // A port that is set is probed.
        QVERIFY(!form.IsPortOpen(QStringLiteral("127.0.0.1"), 1));
        QCOMPARE(_fakeProbe.calls, 1);
    }

    void emptyPathShowsNothingChosenAndLeavesTheTrackedInstance() {
        PeerEnvironment environment(peerSettings(QStringLiteral("silent")));
        Window window;
        const std::uint32_t pid = startThroughPass(window);
        QVERIFY(pid != 0);
        // The result is dropped on purpose: the call marks the lines so far as seen, so the next
        // one returns only what was logged after it.
        window.newLines();

        window.form->edtExePath->clear();
        window.form->CheckExe();
        verifyStatus(*window.form, QStringLiteral("EXE 状态：未选择"), tarnwick::clGray);
        QCOMPARE(window.newLines(), QStringList{});
        QCOMPARE(window.form->exe2Pid(), pid);
        QVERIFY(isRunning(static_cast<pid_t>(pid)));
    }

    void portTextsThatNameTheProgramsPort_data() {
        QTest::addColumn<QString>("text");  // %1 the port in decimal, %2 in hexadecimal
        QTest::newRow("decimal") << "%1";
        QTest::newRow("leading blanks") << "   %1";
        QTest::newRow("plus sign") << "+%1";
        QTest::newRow("leading zeros") << "00%1";
        QTest::newRow("dollar hexadecimal") << "$%2";
        QTest::newRow("0x hexadecimal") << "0x%2";
        QTest::newRow("0X hexadecimal") << "0X%2";
        QTest::newRow("x hexadecimal") << "x%2";
    }

    void portTextsThatNameTheProgramsPort() {
        QFETCH(QString, text);
        Listener listener(port_);
        QVERIFY(listener.ok());
        Window window;
        // With port 40000, "00%1" becomes "0040000", which must not be read as octal, and "$%2"
        // becomes "$9c40". Only that port has a listener, so a misread text shows up as a closed
        // port.
        watch(window, kPeer,
              QString(text)
                  .replace(QLatin1String("%1"), QString::number(port_))
                  .replace(QLatin1String("%2"), QString::number(port_, 16)));
        window.form->CheckExe();
        verifyStatus(*window.form, QStringLiteral("EXE 状态：端口通畅"), tarnwick::clLime);
        QCOMPARE(logTexts(*window.form), QStringList{});
        // An open port starts nothing, which is also why this test needs no settings for the
        // program.
        QCOMPARE(window.form->exe2Pid(), 0u);
    }

    void portTextsWhosePortIsClosed_data() {
        QTest::addColumn<QString>("text");  // %1 the port that answers
        QTest::addColumn<int>("port");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("letters") << "abc" << 0;
        // Blanks are accepted in front of the number but not behind it: the whole text then counts
        // as 0, not as the digits before the blank.
        QTest::newRow("trailing blank") << "%1 " << 0;
        QTest::newRow("leading tab") << "\t%1" << 0;
        // The top of the range is a valid port and appears in the log as itself; 65536, the next
        // number, is the first to raise.
        QTest::newRow("highest port") << "65535" << 65535;
    }

    void portTextsWhosePortIsClosed() {
        QFETCH(QString, text);
        QFETCH(int, port);
        // The program's real port answers: only a misread text finds it closed.
        Listener listener(port_);
        QVERIFY(listener.ok());
        // Port 65535 is fixed and not picked by the test, so another program on the machine may
        // hold it. Only this row is then skipped.
        if (port != 0 && tarnwick::platform::makeLinuxPortProbe()->connects(
                             "127.0.0.1", static_cast<std::uint16_t>(port)))
            QSKIP("something else listens on port 65535 here");
        PeerEnvironment environment(peerSettings(QStringLiteral("silent")));
        Window window;
        // arg() is called only when there is a marker to fill, since Qt prints a warning when
        // there is none.
        watch(window, kPeer, text.contains(QLatin1String("%1")) ? text.arg(port_) : text);
        window.form->CheckExe();
        verifyStatus(*window.form, QStringLiteral("EXE 状态：端口不通"), tarnwick::clRed);
        QCOMPARE(logTexts(*window.form),
                 (QStringList{portClosed(port), kRestart, started(kPeer, window.form->exe2Pid())}));
    }

    void portOutOfRangeRaisesBeforeAnythingElse_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("one past the highest port") << "65536";
        QTest::newRow("70000") << "70000";
        QTest::newRow("minus one") << "-1";
        // Hexadecimal 10000 is 65536, so the limit applies to the value and not to the number of
        // digits.
        QTest::newRow("hexadecimal 10000") << "$10000";
        QTest::newRow("negative hexadecimal") << "-$1";
        QTest::newRow("largest integer") << "2147483647";
        QTest::newRow("smallest integer") << "-2147483648";
    }

    void portOutOfRangeRaisesBeforeAnythingElse() {
        QFETCH(QString, text);
        // A tracked instance that has ended: an alive test would let go of it.
        PeerEnvironment environment(peerSettings(QStringLiteral("silent;lifetime=0")));
        Window window;
        // The instance is started while the text still holds a valid port; the text is spoilt only
        // after the program has ended.
        const std::uint32_t pid = startThroughPass(window);
        QVERIFY(pid != 0);
        QTRY_COMPARE(processState(static_cast<pid_t>(pid)), 'Z');
        window.form->edtPort->setText(text);
        const QStringList logBefore = logTexts(*window.form);

        // The macro checks only the type of the exception, so the pass is run a second time below
        // to read its message. Nothing may have changed after both.
        QVERIFY_THROWS_EXCEPTION(ERangeError, window.form->CheckExe());
        try {
            window.form->CheckExe();
        } catch (const ERangeError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Range check error"));
        }
        // The red status is left over from the pass that started the program, so it shows that the
        // failed passes did not touch the display.
        verifyStatus(*window.form, QStringLiteral("EXE 状态：端口不通"), tarnwick::clRed);
        QCOMPARE(logTexts(*window.form), logBefore);
        QCOMPARE(window.form->exe2Pid(), pid);
        // Still a zombie: had a pass asked for its state and let go of it, the entry would have
        // been reaped.
        QCOMPARE(processState(static_cast<pid_t>(pid)), 'Z');
    }

    void endedInstanceIsReleasedWhileAnotherProgramAnswers() {
        PeerEnvironment environment(peerSettings(QStringLiteral("silent;lifetime=0")));
        Window window;
        const std::uint32_t pid = startThroughPass(window);
        QVERIFY(pid != 0);
        // Ended, but not reaped while tracked.
        QTRY_COMPARE(processState(static_cast<pid_t>(pid)), 'Z');
        window.newLines();

        // This listener may come only after the start, as a port that answered earlier would have
        // kept the pass from starting the program at all.
        Listener somebodyElse(port_);
        QVERIFY(somebodyElse.ok());
        window.form->CheckExe();
        verifyStatus(*window.form, QStringLiteral("EXE 状态：端口通畅"), tarnwick::clLime);
        QCOMPARE(window.newLines(), QStringList{});
        QCOMPARE(window.form->exe2Process(), 0u);
        QCOMPARE(window.form->exe2Pid(), 0u);
        // A state of 0 means that the process is gone altogether, so the ended instance was reaped
        // and not merely forgotten.
        QTRY_COMPARE(processState(static_cast<pid_t>(pid)), char(0));
        QCOMPARE(peerStarts(report_).size(), std::size_t(1));
    }

    void programWhosePortNeverOpensIsRestartedAtEveryPass() {
        PeerEnvironment environment(peerSettings(QStringLiteral("silent")));
        // An instance somebody else started is never killed, however often the port fails.
        QProcess somebodyElse;
        // The same program with the same settings, but unknown to the form: a kill by path or name
        // instead of by tracked id would hit this one too.
        somebodyElse.start(kPeer, {peerSettings(QStringLiteral("silent"))});
        QVERIFY(somebodyElse.waitForStarted());

        Window window;
        std::uint32_t previous = startThroughPass(window);
        QVERIFY(previous != 0);
        QCOMPARE(window.newLines(),
                 (QStringList{portClosed(port_), kRestart, started(kPeer, previous)}));
        verifyStatus(*window.form, QStringLiteral("EXE 状态：端口不通"), tarnwick::clRed);

        const QRegularExpression crashLoop(QStringLiteral(
            "^EXE 反复重启：自 \\d\\d:\\d\\d:\\d\\d 起已连续重启 3 次，端口始终不通$"));
        // The start above counts as the first in the row, so pass 0 makes the second and pass 1
        // the third, where the crash loop is announced.
        for (int pass = 0; pass < 2; ++pass) {
            QElapsedTimer timer;
            timer.start();
            window.form->CheckExe();
            // The killed program gets its second before the new one starts.
            QVERIFY(timer.elapsed() >= 1000);
            const std::uint32_t current = window.form->exe2Pid();
            QVERIFY(current != 0 && current != previous);
            QStringList lines = window.newLines();
            // The third restart in a row is a crash loop, said once after it.
            if (pass == 1) {
                QVERIFY2(!lines.isEmpty() && crashLoop.match(lines.last()).hasMatch(),
                         qPrintable(lines.join(u'|')));
                // The announcement holds a time of day and is matched by pattern; without it, both
                // passes can be compared with the same five lines.
                lines.removeLast();
            }
            QCOMPARE(lines, (QStringList{portClosed(port_), kKilling, killed(previous), kRestart,
                                         started(kPeer, current)}));
            verifyStatus(*window.form, QStringLiteral("EXE 状态：端口不通"), tarnwick::clRed);
            QTRY_COMPARE(processState(static_cast<pid_t>(previous)), char(0));
            previous = current;
        }
        QVERIFY(isRunning(static_cast<pid_t>(somebodyElse.processId())));
        QCOMPARE(somebodyElse.state(), QProcess::Running);
        somebodyElse.kill();
        somebodyElse.waitForFinished();
    }

    void hungProgramWithAFullAcceptQueueIsKilledAndRestarted() {
        PeerEnvironment environment(peerSettings(QStringLiteral("full")));
        Window window;
        const std::uint32_t hung = startThroughPass(window);
        QVERIFY(hung != 0);
        // The pass must meet a full queue and not a port that is still closed, which would be
        // refused at once and miss the lower time limit below.
        QTRY_VERIFY(peerListening(report_, static_cast<pid_t>(hung)));
        window.newLines();

        QElapsedTimer timer;
        timer.start();
        window.form->CheckExe();
        // The probe's bound, then the second after the kill; the upper limit is far from the
        // kernel's connect time-out and leaves a loaded machine plenty of room.
        QVERIFY2(timer.elapsed() >= 5500 && timer.elapsed() < 30000,
                 qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(window.newLines(),
                 (QStringList{portClosed(port_), kKilling, killed(hung), kRestart,
                              started(kPeer, window.form->exe2Pid())}));
        QTRY_COMPARE(processState(static_cast<pid_t>(hung)), char(0));
    }

    void helperHoldingThePortDiesWithTheProgram() {
        const QString stopFile = folder_.filePath(QStringLiteral("stop answering"));
        // The file is the switch: while it is absent the helper answers, and once it exists the
        // port closes. A leftover one would keep the port closed from the start.
        QFile::remove(stopFile);
        PeerEnvironment environment(peerSettings(QStringLiteral("helper;stop=%1").arg(stopFile)));
        Window window;
        const std::uint32_t program = startThroughPass(window);
        QVERIFY(program != 0);
        QTRY_VERIFY(
            window.platform.ports->connects("127.0.0.1", static_cast<std::uint16_t>(port_)));
        window.newLines();
        window.form->CheckExe();
        verifyStatus(*window.form, QStringLiteral("EXE 状态：端口通畅"), tarnwick::clLime);
        QCOMPARE(window.newLines(), QStringList{});

        QFile stop(stopFile);
        QVERIFY(stop.open(QIODevice::WriteOnly));
        stop.close();
        QTRY_VERIFY(
            !window.platform.ports->connects("127.0.0.1", static_cast<std::uint16_t>(port_)));
        pid_t helper = 0;
        for (const PeerStart& start : peerStarts(report_))
            if (start.role == QLatin1String("helper")) helper = start.pid;
        // The helper is still alive although it no longer answers, so its end further down is the
        // work of the pass.
        QVERIFY(isRunning(helper));

        window.form->CheckExe();
        QCOMPARE(window.newLines(),
                 (QStringList{portClosed(port_), kKilling, killed(program), kRestart,
                              started(kPeer, window.form->exe2Pid())}));
        // The log names only the program's id; the helper's end shows nowhere but in the process
        // itself.
        QTRY_VERIFY(!isRunning(helper));
    }

    // A program that opens its port 2.5 s after its start, with a grace of 20 s: the passes
    // before leave it running, and once it has answered it is watched as any other.
    void slowProgramIsLeftToOpenItsPortWithinItsGrace() {
        const QString stopFile = folder_.filePath(QStringLiteral("stop answering"));
        QFile::remove(stopFile);
        PeerEnvironment environment(
            peerSettings(QStringLiteral("answer;after=2500;stop=%1").arg(stopFile)));
        Window window;
        // The path is known only once the window exists, so the grace is written afterwards and
        // has to be loaded before the first start.
        writeBytes(window.platform.iniPath(), "[ExePort]\nStartGrace=20\n");
        window.form->LoadConfig();
        const std::uint32_t slow = startThroughPass(window);
        QVERIFY(slow != 0);
        window.newLines();

        window.form->CheckExe();
        const QStringList starting = window.newLines();
        QVERIFY2(startingWithin(starting, 20), qPrintable(starting.join(u'|')));
        QCOMPARE(window.form->exe2Pid(), slow);
        QVERIFY(isRunning(static_cast<pid_t>(slow)));
        verifyStatus(*window.form, QStringLiteral("EXE 状态：端口不通"), tarnwick::clRed);

        // The program opens its port after 2.5 s; 15 s allows for a slow machine and still lies
        // within the grace of 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(peerListening(report_, static_cast<pid_t>(slow)), 15000);
        // This pass has to run while the port is open: it is how the form learns that the program
        // has answered, which ends the grace early.
        window.form->CheckExe();
        verifyStatus(*window.form, QStringLiteral("EXE 状态：端口通畅"), tarnwick::clLime);
        QCOMPARE(window.newLines(), QStringList{});

        // It has answered: closed again within the grace's time, it is restarted at once.
        QFile stop(stopFile);
        QVERIFY(stop.open(QIODevice::WriteOnly));
        stop.close();
        QTRY_VERIFY(
            !window.platform.ports->connects("127.0.0.1", static_cast<std::uint16_t>(port_)));
        window.form->CheckExe();
        const std::uint32_t again = window.form->exe2Pid();
        QCOMPARE(window.newLines(), (QStringList{portClosed(port_), kKilling, killed(slow),
                                                 kRestart, started(kPeer, again)}));
        QTRY_COMPARE(processState(static_cast<pid_t>(slow)), char(0));
    }

    // A program that never opens its port is killed at the first pass after its grace.
    void graceRunsOutForAProgramThatNeverAnswers() {
        PeerEnvironment environment(peerSettings(QStringLiteral("silent")));
        Window window;
        writeBytes(window.platform.iniPath(), "[ExePort]\nStartGrace=3\n");
        window.form->LoadConfig();
        QElapsedTimer sinceStart;
        const std::uint32_t silent = startThroughPass(window);
        // Started after the pass, so the clock runs slightly behind the program's real age: 3100
        // ms on it means that the grace of 3 s is surely over.
        sinceStart.start();
        QVERIFY(silent != 0);
        window.newLines();

        window.form->CheckExe();
        const QStringList starting = window.newLines();
        QVERIFY2(startingWithin(starting, 3), qPrintable(starting.join(u'|')));
        QCOMPARE(window.form->exe2Pid(), silent);

        // If 1200 ms have gone by, 1900 remain to wait; if the machine took longer than 3100, the
        // result would be negative and is raised to 0.
        QTest::qWait(static_cast<int>(std::max<qint64>(0, 3100 - sinceStart.elapsed())));
        window.newLines();
        window.form->CheckExe();
        QCOMPARE(window.newLines(),
                 (QStringList{portClosed(port_), kKilling, killed(silent), kRestart,
                              started(kPeer, window.form->exe2Pid())}));
        QTRY_COMPARE(processState(static_cast<pid_t>(silent)), char(0));
    }

    void choosingWhileThePortAnswersStartsNothing() {
        Listener listener(port_);
        QVERIFY(listener.ok());
        Window window;
        window.form->edtPort->setText(QString::number(port_));
        window.platform.fileChooser.answers = {kPeer};
        // The click runs the whole choice before it returns, so the results can be checked at
        // once.
        window.form->btnSelectExe->click();
        QCOMPARE(window.platform.fileChooser.titles, QStringList{kChooserTitle});
        QCOMPARE(window.form->edtExePath->text(), kPeer);
        QCOMPARE(logTexts(*window.form), QStringList{QStringLiteral("已选择 EXE：") + kPeer});
        QCOMPARE(window.form->exe2Pid(), 0u);
        QCOMPARE(childProcesses().size(), std::size_t(0));
        QVERIFY(iniHolds(window.platform.iniPath(), QStringLiteral("Path=") + kPeer));
    }

    void choosingWhileThePortIsClosedLetsGoOfTheTrackedInstance() {
        PeerEnvironment environment(peerSettings(QStringLiteral("silent")));
        // The copy gives a second path, so the log shows which program was started. The blank and
        // the non-ASCII characters in the name go through the start and the log as well.
        const QString other = folder_.filePath(QStringLiteral("另一个 peer"));
        // QFile::copy does not overwrite an existing file, so a leftover would make it fail.
        QFile::remove(other);
        QVERIFY(QFile::copy(kPeer, other));
        Window window;
        const std::uint32_t earlier = startThroughPass(window);
        QVERIFY(earlier != 0);
        window.newLines();

        window.platform.fileChooser.answers = {other};
        window.form->btnSelectExe->click();
        const std::uint32_t chosen = window.form->exe2Pid();
        QVERIFY(chosen != 0 && chosen != earlier);
        // Choosing logs the choice and the start, without the closed-port and restart lines that a
        // pass writes.
        QCOMPARE(window.newLines(),
                 (QStringList{QStringLiteral("已选择 EXE：") + other, started(other, chosen)}));
        // Let go of, not killed: it runs on and can no longer be killed through the watchdog.
        QVERIFY(isRunning(static_cast<pid_t>(earlier)));
        QVERIFY(!window.form->KillProcess(earlier));
        // The window's destructor ends only the instance tracked by then, so the test has to end
        // the earlier one itself.
        kill(static_cast<pid_t>(earlier), SIGKILL);
    }

    void cancellingTheChooserChangesNothing() {
        Window window;
        window.form->edtExePath->setText(kPeer);
        // An empty optional stands for a dialog that was cancelled.
        window.platform.fileChooser.answers = {std::nullopt};
        window.form->btnSelectExe->click();
        QCOMPARE(window.platform.fileChooser.titles, QStringList{kChooserTitle});
        QCOMPARE(window.form->edtExePath->text(), kPeer);
        QCOMPARE(logTexts(*window.form), QStringList{});
        QCOMPARE(childProcesses().size(), std::size_t(0));
    }

    void choosingWithThePortOutOfRangeStopsAtThePort() {
        Window window;
        window.form->edtPort->setText(QStringLiteral("70000"));
        window.platform.fileChooser.answers = {kPeer};
        // The slot is called directly and not through a click, because Qt does not support an
        // exception passing through its signal delivery.
        QVERIFY_THROWS_EXCEPTION(ERangeError, window.form->btnSelectExeClick());
        QCOMPARE(window.form->edtExePath->text(), kPeer);
        QCOMPARE(logTexts(*window.form), QStringList{QStringLiteral("已选择 EXE：") + kPeer});
        QCOMPARE(window.form->exe2Pid(), 0u);
        QCOMPARE(childProcesses().size(), std::size_t(0));
        // The choice is shown, logged and saved before the port is looked at, so it outlasts the
        // exception; only the start is missing.
        QVERIFY(iniHolds(window.platform.iniPath(), QStringLiteral("Path=") + kPeer));
    }
};

TARNWICK_TEST_MAIN(TestPortWatchdog)
#include "tst_portwatchdog.moc"
