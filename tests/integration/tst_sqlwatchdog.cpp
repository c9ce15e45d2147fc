// The SQL Server watchdog's pass in the real window against a real, throw-away systemd.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "FileBytes.h"
#include "LogTexts.h"
#include "SqlWatchdogTexts.h"
#include "SystemdContainer.h"
#include "TestMain.h"
#include "TestPlatform.h"
#include "app/Application.h"
#include "app/MainForm.h"
#include "app/ProgramRun.h"
#include "app/StatusLine.h"

namespace {

const QString kUnit = QStringLiteral("mssql-server.service");
// A second unit of the same fake daemon, as another instance would be.
const QString kOtherUnit = QStringLiteral("sqlexpress-test.service");

using namespace sqltexts;

// Longer than any pass: the wait's bound of 120 s and the calls' own.
constexpr int kPassBoundMs = 150000;

QString managerFailed(int code) {
    return QStringLiteral("打开服务管理器失败，错误码：") + QString::number(code);
}
QString openFailed(int code) {
    return QStringLiteral("打开 SQL 服务失败（可能服务名不对或无权限），错误码：") +
           QString::number(code);
}
QString startRefused(int code) {
    return QStringLiteral("启动 SQL Server 失败，错误码：") + QString::number(code);
}

// The log's messages without their time stamps.
QStringList messagesOf(const QString& log) {
    QStringList messages;
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        messages.append(line.mid(line.indexOf(QStringLiteral("  ")) + 2));
    return messages;
}
QStringList messagesOf(const TfrmMain& window) { return logTexts(window); }

// How the unit is prepared before the pass.
enum class Unit {
    Running,
    Stopped,
    QueuedBehindDependency,
    ExitsBeforeReady,
    Missing,
    Masked,
    AlreadyStarting,
    StoppingSlowly
};

// What befalls the service manager while the pass waits for the service to start.
enum class WhileWaiting { ManagerFrozen, BusDaemonKilled, ContainerStopped };

}  // namespace

Q_DECLARE_METATYPE(Unit)
Q_DECLARE_METATYPE(WhileWaiting)

// Boots a fresh systemd for the running test and points the system bus at it; the container
// goes in cleanup(), or when the program ends, however it ends.
#define BOOT_CONTAINER()                                                                        \
    do {                                                                                        \
        if (geteuid() != 0) QSKIP("needs root to boot a throw-away systemd in new namespaces"); \
        QString why;                                                                            \
        container_ = SystemdContainer::boot(why);                                               \
        QVERIFY2(container_, qPrintable(why));                                                  \
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", container_->busAddress().toUtf8());                  \
    } while (false)

class TestSqlWatchdog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { unreachableBus_ = qgetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

    void cleanup() {
        // Whatever the test did or how it failed, systemd runs again before it is torn down.
        if (frozen_ && container_) QVERIFY(container_->signalManager(SIGCONT));
        frozen_ = false;
        container_.reset();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", unreachableBus_);
    }

    void passOutcome_data() {
        QTest::addColumn<Unit>("unit");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("green");
        QTest::addColumn<QString>("stateAfter");

        QTest::newRow("running service: no log line, green")
            << Unit::Running << QStringList{} << true << "active";
        QTest::newRow("stopped service that starts after activating")
            << Unit::Stopped << QStringList{kDetected, kSent, kStarted} << true << "active";
        // The unit shows inactive while its accepted start job waits for the dependency.
        QTest::newRow("start job queued behind a slow dependency")
            << Unit::QueuedBehindDependency << QStringList{kDetected, kSent, kStarted} << true
            << "active";
        QTest::newRow("unit that exits before it is ready")
            << Unit::ExitsBeforeReady << QStringList{kDetected, kSent, kFailed} << false
            << "failed";
        QTest::newRow("missing unit: open failure, no such file")
            << Unit::Missing << QStringList{kDetected, openFailed(ENOENT), kFailed} << false
            << "inactive";
        QTest::newRow("masked unit: start refused")
            << Unit::Masked << QStringList{kDetected, startRefused(ERFKILL), kFailed} << false
            << "inactive";
        // systemd merges a second start into the queued one instead of refusing it.
        QTest::newRow("service already starting when the pass begins")
            << Unit::AlreadyStarting << QStringList{kDetected, kSent, kStarted} << true << "active";
        // The start cancels the stop job and waits behind the stop that is under way.
        QTest::newRow("service still stopping when the pass starts it")
            << Unit::StoppingSlowly << QStringList{kDetected, kSent, kStarted} << true << "active";
    }

    void passOutcome() {
        QFETCH(Unit, unit);
        QFETCH(QStringList, lines);
        QFETCH(bool, green);
        QFETCH(QString, stateAfter);
        BOOT_CONTAINER();
        prepare(unit);
        if (QTest::currentTestFailed()) return;

        TestPlatform platform;
        TfrmMain window(platform.services());
        window.CheckSQLServer();
        QTRY_VERIFY_WITH_TIMEOUT(!window.sqlWatch().starting(), kPassBoundMs);

        QCOMPARE(messagesOf(window), lines);
        QCOMPARE(window.lblSQLStatus->text(), green ? kCaptionRunning : kCaptionNotRunning);
        QCOMPARE(tarnwick::fontColor(window.lblSQLStatus),
                 green ? tarnwick::clLime : tarnwick::clRed);
        QCOMPARE(container_->activeState(kUnit), stateAfter);
    }

    // The pass waits for the activating unit on the watch's timer, in steps of a second (a tenth
    // of systemd's hint, raised to the least pause), while the window's events go on.
    void windowAnswersWhileServiceStarts() {
        BOOT_CONTAINER();
        TestPlatform platform;
        TfrmMain window(platform.services());
        bool eventHandledDuringWait = false;
        QTimer::singleShot(0, &window,
                           [&] { eventHandledDuringWait = window.sqlWatch().starting(); });
        std::vector<std::uint32_t> pauses;
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] {
            if (window.sqlWatch().starting()) pauses.push_back(window.sqlWatch().pollPause());
        });
        sample.start(50);

        QElapsedTimer elapsed;
        elapsed.start();
        window.CheckSQLServer();
        QVERIFY(window.sqlWatch().starting());
        QTRY_VERIFY_WITH_TIMEOUT(!window.sqlWatch().starting(), kPassBoundMs);

        QVERIFY(eventHandledDuringWait);
        // The fake daemon stays activating for 3 s.
        QVERIFY2(elapsed.elapsed() >= 2500, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(!pauses.empty());
        for (std::uint32_t pause : pauses) QCOMPARE(pause, 1000u);
        QCOMPARE(messagesOf(window), (QStringList{kDetected, kSent, kStarted}));
        QCOMPARE(container_->activeState(kUnit), QStringLiteral("active"));
    }

    // The whole program, as its entry runs it, while its first pass waits for a unit that
    // activates: its event loop turns (a timer every 50 ms is never held up for a second) and a
    // show request brings the hidden window back at once. The port pass follows the service
    // pass; SIGTERM during the wait ends the program within a second, with nothing started.
    void programAnswersWhileUnitActivates_data() {
        QTest::addColumn<bool>("terminated");
        QTest::newRow("the unit becomes active: then the port pass") << false;
        QTest::newRow("SIGTERM during the wait") << true;
    }
    void programAnswersWhileUnitActivates() {
        QFETCH(bool, terminated);
        BOOT_CONTAINER();
        // A notify unit that does not report ready for a minute, or for 3 s.
        const QByteArray delay = terminated ? "60" : "3";
        QVERIFY(container_->writeUnitFile(
            kUnit + QStringLiteral(".d/delay.conf"),
            "[Service]\nEnvironment=READY_DELAY=" + delay + "\nTimeoutStartSec=300\n"));
        QVERIFY(container_->systemctl({QStringLiteral("daemon-reload")}));
        auto* app = qobject_cast<tarnwick::Application*>(QCoreApplication::instance());
        QVERIFY(app);
        app->catchTerminationSignal();
        TestPlatform platform;
        // A port that nobody answers on: a port pass would start the program.
        writeBytes(platform.iniPath(), QByteArray("[ExePort]\nPath=") + SLEEPER + "\nPort=1\n");
        TfrmMain window(platform.services());

        qint64 longestGap = 0;
        QElapsedTimer sinceTick;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (window.sqlWatch().starting() && sinceTick.isValid())
                longestGap = std::max(longestGap, sinceTick.elapsed());
            sinceTick.start();
        });
        ticker.start(50);
        bool shownAgain = false;
        bool waitedWhenShown = false;
        QElapsedTimer sinceSignal;
        QTimer::singleShot(1500, &window, [&] {
            window.hide();
            QMetaObject::invokeMethod(&window, &TfrmMain::MenuShowClick, Qt::QueuedConnection);
            QTimer::singleShot(0, &window, [&] {
                shownAgain = window.isVisible();
                waitedWhenShown = window.sqlWatch().starting();
                if (terminated) {
                    sinceSignal.start();
                    ::kill(::getpid(), SIGTERM);
                }
            });
        });
        // Without the signal the row ends the program once the port pass has started the program.
        QTimer ended;
        QObject::connect(&ended, &QTimer::timeout, [&] {
            if (window.exe2Pid() != 0) window.MenuExitClick();
        });
        ended.start(100);
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        giveUp.start(30000);

        const int exitCode = tarnwick::runProgram(window);
        const qint64 endTook = sinceSignal.isValid() ? sinceSignal.elapsed() : 0;
        const std::uint32_t started = window.exe2Pid();
        if (started != 0) window.KillProcess(started);

        QCOMPARE(exitCode, 0);
        QVERIFY(shownAgain);
        QVERIFY(waitedWhenShown);
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
        const QStringList messages = messagesOf(window);
        const QString portClosed = QStringLiteral("检测到端口 1 不通");
        if (terminated) {
            QVERIFY2(endTook < 1000, qPrintable(QString::number(endTook)));
            QCOMPARE(started, 0u);
            QVERIFY(!messages.contains(portClosed));
            QCOMPARE(messages.mid(messages.size() - 2), (QStringList{kDetected, kSent}));
            QCOMPARE(container_->activeState(kUnit), QStringLiteral("activating"));
        } else {
            QVERIFY(started != 0);
            const qsizetype startedAt = messages.indexOf(kStarted);
            QVERIFY(startedAt > 0);
            QCOMPARE(messages.value(startedAt + 1), portClosed);
        }
    }

    // A stopped systemd answers no call; each call gives up after its own bound, so the pass
    // ends after the two calls that open the service (query and start) instead of freezing the
    // window for sd-bus's default of 25 s each.
    void frozenManagerCostsTwoCallBounds() {
        BOOT_CONTAINER();
        QVERIFY(container_->signalManager(SIGSTOP));
        frozen_ = true;
        TestPlatform platform;
        TfrmMain window(platform.services());

        QElapsedTimer elapsed;
        elapsed.start();
        window.CheckSQLServer();
        const qint64 took = elapsed.elapsed();
        qInfo("the pass took %lld ms", took);

        QCOMPARE(messagesOf(window), (QStringList{kDetected, openFailed(ETIMEDOUT), kFailed}));
        QCOMPARE(window.lblSQLStatus->text(), kCaptionNotRunning);
        QCOMPARE(tarnwick::fontColor(window.lblSQLStatus), tarnwick::clRed);
        QVERIFY2(took >= 9000 && took < 30000, qPrintable(QString::number(took)));
    }

    void startWaitEndsWhenManagerGoes_data() {
        QTest::addColumn<WhileWaiting>("event");
        QTest::newRow("systemd frozen") << WhileWaiting::ManagerFrozen;
        QTest::newRow("the bus daemon killed") << WhileWaiting::BusDaemonKilled;
        QTest::newRow("the whole container stopped") << WhileWaiting::ContainerStopped;
    }

    // The service would take a minute to start; the manager or its bus goes away at the first
    // pause of the wait, and the pass must end soon after as a failed start.
    void startWaitEndsWhenManagerGoes() {
        QFETCH(WhileWaiting, event);
        BOOT_CONTAINER();
        QVERIFY(container_->writeUnitFile(kUnit + QStringLiteral(".d/slow.conf"),
                                          "[Service]\nEnvironment=READY_DELAY=60\n"));
        QVERIFY(container_->systemctl({QStringLiteral("daemon-reload")}));
        TestPlatform platform;
        QElapsedTimer sinceEvent;
        bool eventDone = false;
        // At the first pause of the wait, which begins when the pass has sent its start.
        const auto atFirstPause = [&] {
            switch (event) {
                case WhileWaiting::ManagerFrozen:
                    frozen_ = container_->signalManager(SIGSTOP);
                    eventDone = frozen_;
                    break;
                case WhileWaiting::BusDaemonKilled:
                    eventDone =
                        container_->exec({QStringLiteral("systemctl"), QStringLiteral("kill"),
                                          QStringLiteral("--signal=SIGKILL"),
                                          QStringLiteral("dbus.service")}) == 0;
                    break;
                case WhileWaiting::ContainerStopped:
                    container_.reset();
                    eventDone = true;
                    break;
            }
            sinceEvent.start();
        };
        TfrmMain window(platform.services());

        window.CheckSQLServer();
        QVERIFY(window.sqlWatch().starting());
        atFirstPause();
        QTRY_VERIFY_WITH_TIMEOUT(!window.sqlWatch().starting(), kPassBoundMs);
        const qint64 afterEvent = sinceEvent.isValid() ? sinceEvent.elapsed() : -1;
        qInfo("the pass ended %lld ms after the event", afterEvent);

        QVERIFY2(eventDone, "the event did not happen during the wait");
        QCOMPARE(messagesOf(window), (QStringList{kDetected, kSent, kFailed}));
        QCOMPARE(window.lblSQLStatus->text(), kCaptionNotRunning);
        QCOMPARE(tarnwick::fontColor(window.lblSQLStatus), tarnwick::clRed);
        // The pause of 1 s and one call's bound of 5 s, where sd-bus alone would wait 25 s.
        QVERIFY2(afterEvent < 20000, qPrintable(QString::number(afterEvent)));
    }

    // The settings file names the service; the whole start-up reads it and the first pass keeps
    // that unit running. The start-up save leaves the key as the user wrote it, and adds none.
    void settingsFileNamesTheWatchedUnit_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("defaultAfter");
        QTest::addColumn<QString>("otherAfter");

        const QStringList started{kDetected, kSent, kStarted};
        const QString defaultUnit = watched(QStringLiteral("mssql-server.service"));
        const QString otherUnit = watched(QStringLiteral("sqlexpress-test.service"));
        QTest::newRow("no key: the default unit")
            << QByteArray() << QStringList{defaultUnit} + started << "active"
            << "inactive";
        QTest::newRow("empty value: the default unit")
            << QByteArray("[SQLServer]\nService=\n") << QStringList{defaultUnit} + started
            << "active"
            << "inactive";
        QTest::newRow("another unit named in full")
            << QByteArray("[SQLServer]\nService=sqlexpress-test.service\n")
            << QStringList{otherUnit} + started << "inactive"
            << "active";
        QTest::newRow("a name without its type is a service; a hand-written section and blanks")
            << QByteArray("[sqlserver]\nService = sqlexpress-test\n")
            << QStringList{otherUnit} + started << "inactive"
            << "active";
        // "$" is no character of a unit name: it is not even sent to systemd.
        QTest::newRow("a Windows instance's name is no unit name")
            << QByteArray("[SQLServer]\nService=MSSQL$SQLEXPRESS\n")
            << QStringList{invalidName(QStringLiteral("MSSQL$SQLEXPRESS"))} << "inactive"
            << "inactive";
        QTest::newRow("a unit that does not exist")
            << QByteArray("[SQLServer]\nService=no-such-sql.service\n")
            << QStringList{watched(QStringLiteral("no-such-sql.service")), kDetected,
                           openFailed(ENOENT), kFailed}
            << "inactive"
            << "inactive";
        // Root's Tarnwick once sent this to systemd as it stood, and the machine restarted.
        QTest::newRow("a unit of another type is not started")
            << QByteArray("[SQLServer]\nService=reboot.target\n")
            << QStringList{invalidName(QStringLiteral("reboot.target"))} << "inactive"
            << "inactive";
    }

    void settingsFileNamesTheWatchedUnit() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, lines);
        QFETCH(QString, defaultAfter);
        QFETCH(QString, otherAfter);
        BOOT_CONTAINER();
        SystemdContainer& c = *container_;
        QVERIFY(c.writeUnitFile(kUnit + QStringLiteral(".d/quick.conf"),
                                "[Service]\nEnvironment=READY_DELAY=1\n"));
        QVERIFY(c.writeUnitFile(kOtherUnit,
                                "[Service]\nType=notify\nNotifyAccess=main\n"
                                "Environment=READY_DELAY=1\n"
                                "ExecStart=/usr/bin/python3 /opt/tarnwick-test/fake-sqlserver\n"));
        QVERIFY(c.systemctl({QStringLiteral("daemon-reload")}));

        TestPlatform platform;
        if (!settings.isEmpty()) writeBytes(platform.iniPath(), settings);
        TfrmMain window(platform.services());
        window.FormCreate();
        QTRY_VERIFY_WITH_TIMEOUT(!window.sqlWatch().starting(), kPassBoundMs);

        const QStringList messages = messagesOf(window);
        QCOMPARE(messages.value(0), QStringLiteral("程序已启动，端口监控间隔：60 秒"));
        QCOMPARE(messages.mid(1), lines);
        QCOMPARE(c.activeState(kUnit), defaultAfter);
        QCOMPARE(c.activeState(kOtherUnit), otherAfter);
        QCOMPARE(c.activeState(QStringLiteral("reboot.target")), QStringLiteral("inactive"));
        const QByteArray saved = readBytes(platform.iniPath());
        if (settings.isEmpty()) {
            QVERIFY2(!saved.contains("SQLServer") && !saved.contains("Service"), saved.constData());
        } else {
            QVERIFY2(saved.startsWith(settings), saved.constData());
        }
        // The button's pass watches the same unit: running now, or failing as before (the
        // service is named at start only).
        window.mmoLog->clear();
        window.btnSQLNowClick();
        QTRY_VERIFY_WITH_TIMEOUT(!window.sqlWatch().starting(), kPassBoundMs);
        const bool running = defaultAfter == "active" || otherAfter == "active";
        QStringList pass = lines;
        pass.removeIf([](const QString& line) { return line.startsWith(watched({})); });
        QCOMPARE(messagesOf(window), QStringList{kManual} + (running ? QStringList{} : pass));
    }

    void callerWithoutRightsIsRefusedAndServiceIsUntouched() {
        BOOT_CONTAINER();
        // A copy the unprivileged user can surely reach, wherever the build tree lies.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadOther |
                                                         QFile::ExeOther | QFile::ReadGroup |
                                                         QFile::ExeGroup));
        const QString caller = folder.filePath(QStringLiteral("sqlpass_caller"));
        QVERIFY(QFile::copy(QStringLiteral(SQLPASS_CALLER_PATH), caller));

        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--"), caller});
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
                 process.readAllStandardError().constData());
        const QStringList out = QString::fromUtf8(process.readAllStandardOutput())
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(out.size() >= 2, qPrintable(out.join('|')));
        QCOMPARE(out.at(0), kCaptionNotRunning);
        QCOMPARE(QColor(out.at(1)), tarnwick::clRed);
        const QStringList lines = messagesOf(out.mid(2).join(QLatin1Char('\n')));
        // systemd lets anybody look the unit up and judges the rights at the start itself.
        QCOMPARE(lines, (QStringList{kDetected, startRefused(EACCES), kFailed}));

        QCOMPARE(container_->activeState(kUnit), QStringLiteral("inactive"));
        QString jobs;
        QCOMPARE(container_->exec({QStringLiteral("systemctl"), QStringLiteral("list-jobs"),
                                   QStringLiteral("--no-legend")},
                                  &jobs),
                 0);
        QCOMPARE(jobs.trimmed(), QString());
    }

    void unreachableBusFailsToOpenManager_data() {
        QTest::addColumn<int>("socketKind");  // 0 none, 1 bound only, 2 accepts and hangs up
        QTest::addColumn<int>("code");
        QTest::newRow("no socket at the bus address") << 0 << ENOENT;
        QTest::newRow("a socket that does not accept") << 1 << ECONNREFUSED;
        QTest::newRow("a socket that accepts and hangs up") << 2 << ETIMEDOUT;
    }

    void unreachableBusFailsToOpenManager() {
        QFETCH(int, socketKind);
        QFETCH(int, code);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray path = folder.filePath(QStringLiteral("bus")).toUtf8();
        int bound = -1;
        std::thread hangUp;
        if (socketKind != 0) {
            // Bound but never listening: a connect is refused.
            bound = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QVERIFY(bound >= 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QVERIFY(static_cast<std::size_t>(path.size()) < sizeof address.sun_path);
            std::copy(path.begin(), path.end(), address.sun_path);
            QCOMPARE(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        }
        if (socketKind == 2) {
            // Takes the connection and closes it without a word of the bus's protocol.
            QCOMPARE(::listen(bound, 1), 0);
            hangUp = std::thread([bound] {
                const int connection = ::accept(bound, nullptr, nullptr);
                if (connection >= 0) ::close(connection);
            });
        }
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path);

        TestPlatform platform;
        TfrmMain window(platform.services());
        window.CheckSQLServer();
        if (hangUp.joinable()) hangUp.join();
        if (bound >= 0) close(bound);

        QCOMPARE(messagesOf(window), (QStringList{kDetected, managerFailed(code), kFailed}));
        QCOMPARE(window.lblSQLStatus->text(), kCaptionNotRunning);
        QCOMPARE(tarnwick::fontColor(window.lblSQLStatus), tarnwick::clRed);
    }

    void buttonLogsManualCheckFirst_data() {
        QTest::addColumn<bool>("withSystemd");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("green");
        QTest::newRow("running service: the only line") << true << QStringList{kManual} << true;
        QTest::newRow("no reachable bus: in front of the pass's lines")
            << false << QStringList{kManual, kDetected, managerFailed(ENOENT), kFailed} << false;
    }

    void buttonLogsManualCheckFirst() {
        QFETCH(bool, withSystemd);
        QFETCH(QStringList, lines);
        QFETCH(bool, green);
        if (withSystemd) {
            BOOT_CONTAINER();
            prepare(Unit::Running);
            if (QTest::currentTestFailed()) return;
        }
        TestPlatform platform;
        TfrmMain window(platform.services());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QTest::mouseClick(window.btnSQLNow, Qt::LeftButton);

        QCOMPARE(messagesOf(window), lines);
        QCOMPARE(window.lblSQLStatus->text(), green ? kCaptionRunning : kCaptionNotRunning);
        QCOMPARE(tarnwick::fontColor(window.lblSQLStatus),
                 green ? tarnwick::clLime : tarnwick::clRed);
    }

private:
    void prepare(Unit unit) {
        SystemdContainer& c = *container_;
        switch (unit) {
            case Unit::Stopped:
                break;
            case Unit::Running:
                QVERIFY(c.writeUnitFile(kUnit + QStringLiteral(".d/fast.conf"),
                                        "[Service]\nEnvironment=READY_DELAY=0\n"));
                QVERIFY(c.systemctl({QStringLiteral("daemon-reload")}));
                QVERIFY(c.systemctl({QStringLiteral("start"), kUnit}));
                break;
            case Unit::QueuedBehindDependency:
                QVERIFY(c.writeUnitFile(QStringLiteral("slow-dependency.service"),
                                        "[Service]\nType=oneshot\nExecStart=/bin/sleep 3\n"));
                QVERIFY(c.writeUnitFile(kUnit + QStringLiteral(".d/queued.conf"),
                                        "[Unit]\nRequires=slow-dependency.service\n"
                                        "After=slow-dependency.service\n"
                                        "[Service]\nEnvironment=READY_DELAY=0\n"));
                QVERIFY(c.systemctl({QStringLiteral("daemon-reload")}));
                break;
            case Unit::ExitsBeforeReady:
                QVERIFY(
                    c.writeUnitFile(kUnit + QStringLiteral(".d/fail.conf"),
                                    "[Service]\nEnvironment=READY_DELAY=1 EXIT_BEFORE_READY=3\n"));
                QVERIFY(c.systemctl({QStringLiteral("daemon-reload")}));
                break;
            case Unit::Missing:
                QVERIFY(c.removeUnitFile(kUnit));
                QVERIFY(c.systemctl({QStringLiteral("daemon-reload")}));
                break;
            case Unit::Masked:
                QVERIFY(c.systemctl({QStringLiteral("mask"), kUnit}));
                break;
            case Unit::StoppingSlowly:
                // The stop command takes 8 s; the unit is "deactivating" all that time.
                QVERIFY(c.writeUnitFile(kUnit + QStringLiteral(".d/slow-stop.conf"),
                                        "[Service]\nEnvironment=READY_DELAY=0\n"
                                        "ExecStop=/bin/sleep 8\nTimeoutStopSec=60\n"));
                QVERIFY(c.systemctl({QStringLiteral("daemon-reload")}));
                QVERIFY(c.systemctl({QStringLiteral("start"), kUnit}));
                QVERIFY(c.systemctl({QStringLiteral("stop"), QStringLiteral("--no-block"), kUnit}));
                QTRY_COMPARE_WITH_TIMEOUT(c.activeState(kUnit), QStringLiteral("deactivating"),
                                          10000);
                break;
            case Unit::AlreadyStarting:
                QVERIFY(
                    c.systemctl({QStringLiteral("start"), QStringLiteral("--no-block"), kUnit}));
                QTRY_COMPARE_WITH_TIMEOUT(c.activeState(kUnit), QStringLiteral("activating"),
                                          10000);
                break;
        }
    }

    std::unique_ptr<SystemdContainer> container_;
    bool frozen_ = false;  // systemd is stopped with SIGSTOP and must be woken
    QByteArray unreachableBus_;
};

TARNWICK_TEST_MAIN(TestSqlWatchdog)
#include "tst_sqlwatchdog.moc"
