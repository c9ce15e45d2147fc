// The SQL Server watchdog's pass against a scripted service manager, for what a real systemd
// cannot be made to do on demand: a status query that fails right after an accepted start,
// wait hints other than its own, a start that never ends, and a close that changes the last
// error; and what the window does while a start is waited for. The real manager's paths are
// covered by the integration test.
#include <csignal>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "FakeClock.h"
#include "FakeServiceManager.h"
#include "FileBytes.h"
#include "LogTexts.h"
#include "ServiceWaitDriver.h"
#include "SqlWatchdogTexts.h"
#include "TestMain.h"
#include "TestPlatform.h"
#include "app/Application.h"
#include "app/MainForm.h"
#include "app/ProgramRun.h"
#include "app/StatusLine.h"

namespace {

namespace platform = tarnwick::platform;
using platform::ServiceStatus;

constexpr ServiceStatus kStopped{platform::kServiceStopped, 0};
constexpr ServiceStatus kRunning{platform::kServiceRunning, 0};
constexpr ServiceStatus pending(std::uint32_t hint) {
    return {platform::kServiceStartPending, hint};
}

using namespace sqltexts;

// The pass in a real window whose service manager and clock are doubles.
struct Pass {
    explicit Pass(ServiceScript& script) {
        platform.serviceManager = std::make_unique<FakeServiceManager>(script);
        auto fakeClock = std::make_unique<FakeClock>();
        clock = fakeClock.get();
        platform.clock = std::move(fakeClock);
        window = std::make_unique<TfrmMain>(platform.services());
    }
    QStringList messages() const { return logTexts(*window); }
    // Lets the start's wait run to its end on the fake clock, as the watch's timer would.
    void finishWait() { finishServiceWait(window->sqlWatch(), *clock); }
    bool green() const {
        return window->lblSQLStatus->text() == kCaptionRunning &&
               tarnwick::fontColor(window->lblSQLStatus) == tarnwick::clLime;
    }
    bool red() const {
        return window->lblSQLStatus->text() == kCaptionNotRunning &&
               tarnwick::fontColor(window->lblSQLStatus) == tarnwick::clRed;
    }

    // The settings file names the service, read as the start-up reads it.
    void nameTheService(const QByteArray& name) {
        writeBytes(platform.iniPath(), "[SQLServer]\nService=" + name + "\n");
        window->LoadConfig();
    }
    QStringList calls(const ServiceScript& script) const {
        QStringList seen;
        for (const auto& call : script.calls) seen.append(QString::fromStdString(call));
        return seen;
    }

    TestPlatform platform;
    FakeClock* clock = nullptr;
    std::unique_ptr<TfrmMain> window;
};

using Statuses = std::deque<std::optional<ServiceStatus>>;
using Sleeps = std::vector<std::uint32_t>;

}  // namespace

Q_DECLARE_METATYPE(Statuses)
Q_DECLARE_METATYPE(Sleeps)

class TestSqlWatchdogFake : public QObject {
    Q_OBJECT

private slots:
    // Every path opens the manager, then the service, and closes them service first; the code
    // in the log is the failing call's, taken before anything is closed.
    void handlesClosedServiceFirstOnEveryPath_fakeManager_data() {
        QTest::addColumn<bool>("managerOpens");
        QTest::addColumn<bool>("serviceOpens");
        QTest::addColumn<bool>("startAccepted");
        QTest::addColumn<Statuses>("statuses");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("calls");

        const QString check = QStringLiteral("open manager 1|open service MSSQLSERVER 4");
        const QString forStart = QStringLiteral("open manager 1|open service MSSQLSERVER 20");
        const QString closeBoth = QStringLiteral("close service|close manager");

        QTest::newRow("running") << true << true << true << Statuses{kRunning} << QStringList{}
                                 << (check + "|query|" + closeBoth).split('|');
        QTest::newRow("manager cannot be opened")
            << false << true << true << Statuses{}
            << QStringList{kDetected, QStringLiteral("打开服务管理器失败，错误码：5"), kFailed}
            << QStringList{"open manager 1", "open manager 1"};
        QTest::newRow("service cannot be opened")
            << true << false << true << Statuses{}
            << QStringList{kDetected,
                           QStringLiteral("打开 SQL 服务失败（可能服务名不对或无权限），错误码：5"),
                           kFailed}
            << (check + "|close manager|" + forStart + "|close manager").split('|');
        QTest::newRow("start refused")
            << true << true << false << Statuses{kStopped}
            << QStringList{kDetected, QStringLiteral("启动 SQL Server 失败，错误码：5"), kFailed}
            << (check + "|query|" + closeBoth + "|" + forStart + "|start|" + closeBoth).split('|');
        QTest::newRow("status query fails at the check, then the start succeeds")
            << true << true << true << Statuses{std::nullopt, kRunning}
            << QStringList{kDetected, kSent, kStarted}
            << (check + "|query|" + closeBoth + "|" + forStart + "|start|query|" + closeBoth)
                   .split('|');
    }

    void handlesClosedServiceFirstOnEveryPath_fakeManager() {
        QFETCH(bool, managerOpens);
        QFETCH(bool, serviceOpens);
        QFETCH(bool, startAccepted);
        QFETCH(Statuses, statuses);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, calls);
        ServiceScript script;
        script.managerOpens = managerOpens;
        script.serviceOpens = serviceOpens;
        script.startAccepted = startAccepted;
        script.statuses = statuses;
        Pass pass(script);

        pass.window->CheckSQLServer();
        pass.finishWait();

        QCOMPARE(pass.messages(), lines);
        QStringList seen;
        for (const auto& call : script.calls) seen.append(QString::fromStdString(call));
        QCOMPARE(seen, calls);
        const bool running = lines.isEmpty() || lines.last() == kStarted;
        QVERIFY(running ? pass.green() : pass.red());
    }

    // Only a name that the manager could take for a service's is ever sent to it (on Linux
    // reboot.target would be a unit like any other, and root would restart the machine); any
    // other is one line a pass, shown escaped and cut, with the manager untouched and the status
    // line red.
    void onlyAServiceNameReachesTheManager_fakeManager_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");  // empty: the name is sent as it is
        const QByteArray longName(100000, 'a');
        const QString cut = QString(64, QLatin1Char('a')) + QStringLiteral("…（共 2047 个字符）");
        QTest::newRow("the default instance") << QByteArray("MSSQLSERVER") << QString();
        QTest::newRow("a path") << QByteArray("../../etc/passwd")
                                << QStringLiteral("../../etc/passwd");
        QTest::newRow("control characters")
            << QByteArray("mssql\x01server\x1b[2J") << QStringLiteral("mssql\\x01server\\x1b[2J");
        QTest::newRow("100,000 characters (the settings file gives 2047)") << longName << cut;
#ifdef _WIN32
        QTest::newRow("a unit's name is a service's name on Windows")
            << QByteArray("reboot.target") << QString();
        QTest::newRow("a named instance") << QByteArray("MSSQL$SQLEXPRESS") << QString();
        QTest::newRow("256 characters") << QByteArray(256, 's') << QString();
        QTest::newRow("257 characters")
            << QByteArray(257, 's')
            << QString(64, QLatin1Char('s')) + QStringLiteral("…（共 257 个字符）");
        QTest::newRow("a backslash")
            << QByteArray("MSSQL\\SQLEXPRESS") << QStringLiteral("MSSQL\\SQLEXPRESS");
        QTest::newRow("Chinese") << QByteArray("数据库服务") << QString();
#else
        QTest::newRow("another type of unit")
            << QByteArray("reboot.target") << QStringLiteral("reboot.target");
        QTest::newRow("a Windows instance's name")
            << QByteArray("MSSQL$SQLEXPRESS") << QStringLiteral("MSSQL$SQLEXPRESS");
        QTest::newRow("a service without its type") << QByteArray("mssql-server") << QString();
        QTest::newRow("a service named in full")
            << QByteArray("postgresql@15-main.service") << QString();
        QTest::newRow("an instance without its type") << QByteArray("foo@bar") << QString();
        QTest::newRow("a template, which cannot be started")
            << QByteArray("foo@.service") << QStringLiteral("foo@.service");
        QTest::newRow("an instance without a name")
            << QByteArray("@bar.service") << QStringLiteral("@bar.service");
        QTest::newRow("a unit's 255 characters") << QByteArray(247, 'u') + ".service" << QString();
        QTest::newRow("256 characters")
            << QByteArray(248, 'u') + ".service"
            << QString(64, QLatin1Char('u')) + QStringLiteral("…（共 256 个字符）");
        QTest::newRow("Chinese") << QByteArray("数据库") << QStringLiteral("数据库");
#endif
    }

    void onlyAServiceNameReachesTheManager_fakeManager() {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        ServiceScript script;
        script.statuses = {kRunning};
        Pass pass(script);
        pass.nameTheService(name);

        pass.window->CheckSQLServer();

        if (shown.isEmpty()) {
            QCOMPARE(
                pass.calls(script),
                (QStringList{"open manager 1", "open service " + QString::fromUtf8(name) + " 4",
                             "query", "close service", "close manager"}));
            QCOMPARE(pass.messages(), QStringList());
            QVERIFY(pass.green());
            return;
        }
        QCOMPARE(pass.calls(script), QStringList());
        QCOMPARE(pass.messages(), QStringList{invalidName(shown)});
        QCOMPARE(pass.window->lblSQLStatus->text(), kCaptionInvalidName);
        QCOMPARE(tarnwick::fontColor(pass.window->lblSQLStatus), tarnwick::clRed);
        // The timer's next pass keeps the status line and says nothing more: not a line a minute.
        pass.window->TimerCheckTimer();
        QCOMPARE(pass.messages(), QStringList{invalidName(shown)});
        QCOMPARE(pass.window->lblSQLStatus->text(), kCaptionInvalidName);
        // The button's pass says it again, and still asks nothing of the manager.
        pass.window->btnSQLNowClick();
        QCOMPARE(pass.messages(), (QStringList{invalidName(shown), kManual, invalidName(shown)}));
        QCOMPARE(pass.calls(script), QStringList());
    }

    // The start-up names the watched service once, right after its start line: on Linux the unit
    // that the name stands for. A name that is never sent is told by the pass instead.
    void watchedServiceIsNamedOnceAtStart_fakeManager_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("named");  // empty: the pass's line instead
#ifdef _WIN32
        QTest::newRow("the default instance") << QByteArray() << QStringLiteral("MSSQLSERVER");
        QTest::newRow("a named instance") << QByteArray("[SQLServer]\nService=MSSQL$SQLEXPRESS\n")
                                          << QStringLiteral("MSSQL$SQLEXPRESS");
#else
        QTest::newRow("the default instance")
            << QByteArray() << QStringLiteral("mssql-server.service");
        QTest::newRow("a service without its type")
            << QByteArray("[SQLServer]\nService=sqlexpress\n")
            << QStringLiteral("sqlexpress.service");
#endif
        QTest::newRow("a name that is never sent")
            << QByteArray("[SQLServer]\nService=a/b\n") << QString();
    }

    void watchedServiceIsNamedOnceAtStart_fakeManager() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, named);
        ServiceScript script;
        script.statuses = {kRunning, kRunning};
        Pass pass(script);
        if (!settings.isEmpty()) writeBytes(pass.platform.iniPath(), settings);

        pass.window->FormCreate();
        pass.window->btnSQLNowClick();

        const QStringList messages = pass.messages();
        QCOMPARE(messages.value(0), QStringLiteral("程序已启动，端口监控间隔：60 秒"));
        const QString second =
            named.isEmpty() ? invalidName(QStringLiteral("a/b")) : watched(named);
        QCOMPARE(messages.value(1), second);
        QCOMPARE(messages.filter(QStringLiteral("监视的 SQL Server 服务")).size(),
                 named.isEmpty() ? 0 : 1);
        QCOMPARE(messages.value(messages.indexOf(kManual) + 1, QStringLiteral("(nothing)")),
                 named.isEmpty() ? second : QStringLiteral("(nothing)"));
    }

    void startFailsWhenQueryFailsAfterAccept_fakeManager() {
        ServiceScript script;
        script.statuses = {kStopped, std::nullopt, kRunning};
        Pass pass(script);

        pass.window->CheckSQLServer();

        QCOMPARE(pass.messages(), (QStringList{kDetected, kSent, kFailed}));
        QVERIFY(pass.red());
        QVERIFY(pass.clock->sleeps.empty());
        QCOMPARE(script.statuses.size(), std::size_t{1});  // no look after the failed query
    }

    // The wait pauses a tenth of each status's hint, 1 to 10 s; a hint of 0 ends it at once.
    void waitFollowsWaitHints_fakeManager_data() {
        QTest::addColumn<Statuses>("afterStart");
        QTest::addColumn<Sleeps>("sleeps");
        QTest::addColumn<bool>("started");
        QTest::newRow("tenths of the hints, then running")
            << Statuses{pending(30000), pending(500), pending(200000), kRunning}
            << Sleeps{3000, 1000, 10000} << true;
        QTest::newRow("hint 0 right after the start ends the wait")
            << Statuses{pending(0), kRunning} << Sleeps{} << false;
        QTest::newRow("hint 0 later ends the wait")
            << Statuses{pending(2000), pending(0), kRunning} << Sleeps{1000} << false;
        QTest::newRow("stopped again during the start")
            << Statuses{pending(1000), kStopped} << Sleeps{1000} << false;
        QTest::newRow("stop pending during the start")
            << Statuses{pending(1000), {{platform::kServiceStopPending, 1000}}} << Sleeps{1000}
            << false;
    }

    void waitFollowsWaitHints_fakeManager() {
        QFETCH(Statuses, afterStart);
        QFETCH(Sleeps, sleeps);
        QFETCH(bool, started);
        ServiceScript script;
        script.statuses = afterStart;
        script.statuses.push_front(kStopped);
        Pass pass(script);

        pass.window->CheckSQLServer();
        pass.finishWait();

        QCOMPARE(pass.clock->sleeps, sleeps);
        QCOMPARE(pass.messages(), (QStringList{kDetected, kSent, started ? kStarted : kFailed}));
        QVERIFY(started ? pass.green() : pass.red());
    }

    // A service that keeps reporting that it starts is given 120 s of pauses in all.
    void startWaitEndsAfter120Seconds_fakeManager_data() {
        QTest::addColumn<std::uint32_t>("hint");
        QTest::addColumn<Sleeps>("sleeps");
        Sleeps cutAtTheBound(17, 7000);
        cutAtTheBound.push_back(1000);
        QTest::newRow("one-second hints") << 1000u << Sleeps(120, 1000);
        QTest::newRow("the last pause stops at the bound") << 70000u << cutAtTheBound;
        QTest::newRow("a hint longer than the bound") << 0xFFFFFFFFu << Sleeps(12, 10000);
    }

    void startWaitEndsAfter120Seconds_fakeManager() {
        QFETCH(std::uint32_t, hint);
        QFETCH(Sleeps, sleeps);
        ServiceScript script;
        script.statuses.push_back(kStopped);
        for (std::size_t i = 0; i <= sleeps.size(); ++i) script.statuses.push_back(pending(hint));
        Pass pass(script);

        pass.window->CheckSQLServer();
        pass.finishWait();

        QCOMPARE(pass.clock->sleeps, sleeps);
        QCOMPARE(pass.messages(), (QStringList{kDetected, kSent, kTimedOut, kFailed}));
        QVERIFY(pass.red());
        QVERIFY(script.statuses.empty());
        QCOMPARE(QString::fromStdString(script.calls.back()), QStringLiteral("close manager"));
    }

    void serviceRunningAtTheBoundCountsAsStarted_fakeManager() {
        ServiceScript script;
        script.statuses.push_back(kStopped);
        for (int i = 0; i < 120; ++i) script.statuses.push_back(pending(1000));
        script.statuses.push_back(kRunning);
        Pass pass(script);

        pass.window->CheckSQLServer();
        pass.finishWait();

        QCOMPARE(pass.clock->sleeps, Sleeps(120, 1000));
        QCOMPARE(pass.messages(), (QStringList{kDetected, kSent, kStarted}));
        QVERIFY(pass.green());
    }

    // During a start's wait the window's events go on: a queued call runs while the service
    // still starts, and the watch's own timer ends the wait after its pause.
    void eventsRunDuringTheWait_fakeManager() {
        ServiceScript script;
        script.statuses = {kStopped, pending(1000), pending(1000), kRunning};
        Pass pass(script);
        QStringList seenByQueuedCall;
        QTimer::singleShot(0, pass.window.get(), [&] { seenByQueuedCall = pass.messages(); });

        pass.window->CheckSQLServer();
        QVERIFY(pass.window->sqlWatch().starting());
        QTRY_VERIFY_WITH_TIMEOUT(!pass.window->sqlWatch().starting(), 10000);

        QCOMPARE(seenByQueuedCall, (QStringList{kDetected, kSent}));
        QCOMPARE(pass.messages(), (QStringList{kDetected, kSent, kStarted}));
        QVERIFY(pass.green());
    }

    // What comes during the wait waits for its end: the port pass of the tick (and of the
    // start-up) follows the service pass; the button's check, clicked twice, runs once after
    // it; ticks that came meanwhile make one pass, not one each; and no second start is sent.
    void workDuringTheWaitFollowsItsEnd_fakeManager_data() {
        QTest::addColumn<bool>("atStartUp");
        QTest::newRow("the tick's pass") << false;
        QTest::newRow("the start-up's first pass") << true;
    }
    void workDuringTheWaitFollowsItsEnd_fakeManager() {
        QFETCH(bool, atStartUp);
        ServiceScript script;
        // The waited pass, then the button's and the held tick's passes find it running.
        script.statuses = {kStopped, pending(1000), pending(1000), kRunning, kRunning, kRunning};
        Pass pass(script);
        const QString untouched = QStringLiteral("(no port pass yet)");
        pass.window->lblExeStatus->setText(untouched);

        if (atStartUp)
            pass.window->FormCreate();
        else
            pass.window->TimerCheckTimer();
        QVERIFY(pass.window->sqlWatch().starting());
        pass.window->btnSQLNow->click();
        pass.window->TimerCheckTimer();
        pass.window->btnSQLNow->click();
        pass.window->TimerCheckTimer();
        QCOMPARE(pass.window->lblExeStatus->text(), untouched);
        const QStringList beforeTheEnd = pass.messages();
        QCOMPARE(beforeTheEnd.mid(beforeTheEnd.size() - 2), (QStringList{kDetected, kSent}));

        pass.finishWait();

        QCOMPARE(pass.window->lblExeStatus->text(), tarnwick::kExeNotChosen);
        const QStringList after = pass.messages().mid(beforeTheEnd.size());
        QCOMPARE(after, (QStringList{kStarted, kManual}));
        const QStringList calls = pass.calls(script);
        QCOMPARE(calls.count(QStringLiteral("start")), 1);
        // The first pass's look, the button's and one tick's.
        QCOMPARE(calls.count(QStringLiteral("open service MSSQLSERVER 4")), 3);
        QVERIFY(script.statuses.empty());
        QVERIFY(!pass.window->sqlWatch().starting());
    }

    // The program ending during a start's wait starts nothing more: no port pass, no held
    // check, no further query of the service; and the end comes without waiting for the start.
    void endDuringTheWaitStartsNothing_fakeManager_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("\"关闭\"") << QStringLiteral("exit item");
        QTest::newRow("the session's end") << QStringLiteral("quit event");
#ifndef _WIN32
        QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM");
#endif
    }
    void endDuringTheWaitStartsNothing_fakeManager() {
        QFETCH(QString, ending);
        ServiceScript script;
        script.statuses = {kStopped, pending(1000), kRunning, kRunning, kRunning};
        Pass pass(script);
        auto* app = qobject_cast<tarnwick::Application*>(QCoreApplication::instance());
        QVERIFY(app);
        app->catchTerminationSignal();
        const QString untouched = QStringLiteral("(no port pass yet)");
        pass.window->lblExeStatus->setText(untouched);
        QStringList callsBefore;
        bool waiting = false;
        QElapsedTimer sinceTheEnd;

        // Runs in the program's event loop, the start-up's first pass waiting.
        QTimer::singleShot(0, pass.window.get(), [&] {
            waiting = pass.window->sqlWatch().starting();
            pass.window->btnSQLNow->click();
            pass.window->TimerCheckTimer();
            callsBefore = pass.calls(script);
            sinceTheEnd.start();
            if (ending == QStringLiteral("exit item")) {
                for (QAction* item : pass.window->popupMenu()->actions())
                    if (item->text() == QStringLiteral("关闭")) item->trigger();
            } else if (ending == QStringLiteral("quit event")) {
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            } else {
#ifndef _WIN32
                std::raise(SIGTERM);
#endif
            }
        });
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        giveUp.start(5000);
        const int exitCode = tarnwick::runProgram(*pass.window);
        const qint64 endTook = sinceTheEnd.elapsed();

        QVERIFY(waiting);
        QVERIFY2(endTook < 1000, qPrintable(QString::number(endTook)));
        QCOMPARE(exitCode, 0);
        // Longer than the wait's pause: a timer left running would have queried by now.
        QTest::qWait(1500);

        QCOMPARE(pass.calls(script).mid(callsBefore.size()),
                 (QStringList{"close service", "close manager"}));
        QCOMPARE(pass.window->lblExeStatus->text(), untouched);
        QVERIFY(!pass.messages().contains(kStarted));
        QVERIFY(!pass.messages().contains(kManual));
        QVERIFY(!pass.window->sqlWatch().starting());
    }
};

TARNWICK_TEST_MAIN(TestSqlWatchdogFake)
#include "tst_sqlwatchdog_fake.moc"
