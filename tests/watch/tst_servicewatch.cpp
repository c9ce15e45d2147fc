#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QStringList>
#include <QTest>
#include <QTimer>

#include "FakeClock.h"
#include "FakeServiceManager.h"
#include "ServiceWaitDriver.h"
#include "watch/EventHandlers.h"
#include "watch/ServiceWatch.h"

using namespace tarnwick::watch;
namespace platform = tarnwick::platform;
using platform::ServiceStatus;

namespace {

std::string describe(ServiceState state) {
    switch (state) {
        case ServiceState::Unknown:
            return "unknown";
        case ServiceState::Running:
            return "running";
        case ServiceState::NotRunning:
            return "not running";
        case ServiceState::NameInvalid:
            return "name invalid";
    }
    return "?";
}

std::string describe(const ServiceWatchEvent& event) {
    const auto code = [](const char* what, std::uint32_t value) {
        return what + std::to_string(value);
    };
    return std::visit(
        EventHandlers{
            [](const ServiceStateSeen& e) { return "seen " + describe(e.state); },
            [](const WatchedServiceNamed& e) { return "named " + e.managedName; },
            [](const ServiceNameRefused& e) { return "refused " + e.name; },
            [](const ServiceStartAttempt&) { return std::string("attempt"); },
            [&](const ManagerOpenFailed& e) { return code("manager failed ", e.code); },
            [&](const ServiceOpenFailed& e) { return code("service failed ", e.code); },
            [&](const ServiceStartRefused& e) { return code("start refused ", e.code); },
            [](const ServiceStartSent&) { return std::string("sent"); },
            [](const ServiceStartTimedOut& e) {
                return std::string(e.why == StartTimeOut::NoProgress ? "stalled" : "timed out");
            },
            [](const ServiceStarted&) { return std::string("started"); },
            [](const ServiceStartFailed&) { return std::string("failed"); },
        },
        event);
}

// A fake of the platform's name rule: a target is refused, the default instance has a unit of
// its own, anything else is sent as it is.
std::optional<std::string> fakeNameRule(const std::string& name) {
    if (name.ends_with(".target")) return std::nullopt;
    if (name == "MSSQLSERVER") return "mssql-server.service";
    return name;
}

// A watch over the scripted manager and the fake clock; its events go into the manager's
// record of calls, so that a test sees them in order with the opens and closes.
struct Rig {
    ServiceScript script;
    FakeServiceManager services{script};
    FakeClock clock;
    ServiceWatch watch{services, clock, fakeNameRule, [this](const ServiceWatchEvent& event) {
                           script.calls.push_back("event " + describe(event));
                       }};
    int waitEnds = 0;

    Rig() {
        watch.whenWaitEnds([this] {
            script.calls.push_back("wait ended");
            ++waitEnds;
        });
    }

    QStringList journal() {
        QStringList lines;
        for (const auto& call : script.calls) lines << QString::fromStdString(call);
        script.calls.clear();
        return lines;
    }
};

constexpr ServiceStatus kStopped{platform::kServiceStopped, 0};
constexpr ServiceStatus kRunning{platform::kServiceRunning, 0};
constexpr ServiceStatus pending(std::uint32_t hint) {
    return {platform::kServiceStartPending, hint};
}
// As Windows reports a start: with the service's progress count.
constexpr ServiceStatus pending(std::uint32_t hint, std::uint32_t checkPoint) {
    return {platform::kServiceStartPending, hint, checkPoint};
}

using Statuses = std::deque<std::optional<ServiceStatus>>;
using Sleeps = std::vector<std::uint32_t>;

}  // namespace

Q_DECLARE_METATYPE(Statuses)
Q_DECLARE_METATYPE(Sleeps)
Q_DECLARE_METATYPE(ServiceState)

class TestServiceWatch : public QObject {
    Q_OBJECT

private slots:
    // One pass: what it asks of the manager, in which order it closes, what it tells (each
    // failure with the code of its own call, told before a close can overwrite it) and the
    // state it keeps.
    void pass_data() {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<bool>("managerOpens");
        QTest::addColumn<bool>("serviceOpens");
        QTest::addColumn<bool>("startAccepted");
        QTest::addColumn<Statuses>("statuses");
        QTest::addColumn<QStringList>("journal");
        QTest::addColumn<Sleeps>("sleeps");
        QTest::addColumn<ServiceState>("state");

        const QString check = QStringLiteral("open manager 1|open service MSSQLSERVER 4|");
        const QString forStart = QStringLiteral("open manager 1|open service MSSQLSERVER 20|");
        const QString closeBoth = QStringLiteral("close service|close manager");
        const QString notRunning = QStringLiteral("|event seen not running|event attempt|");

        QTest::newRow("running")
            << QString() << true << true << true << Statuses{kRunning}
            << (check + "query|" + closeBoth + "|event seen running").split('|') << Sleeps{}
            << ServiceState::Running;
        QTest::newRow("a configured name is the one sent")
            << QStringLiteral("postgresql") << true << true << true << Statuses{kRunning}
            << QStringList{"open manager 1", "open service postgresql 4", "query", "close service",
                           "close manager",  "event seen running"}
            << Sleeps{} << ServiceState::Running;
        QTest::newRow("stopped, then started after a tenth of its wait hint")
            << QString() << true << true << true << Statuses{kStopped, pending(30000), kRunning}
            << (check + "query|" + closeBoth + notRunning + forStart +
                "start|event sent|query|query|" + closeBoth +
                "|event seen running|event started|wait ended")
                   .split('|')
            << Sleeps{3000} << ServiceState::Running;
        QTest::newRow("manager cannot be opened")
            << QString() << false << true << true << Statuses{}
            << QStringList{"open manager 1", "event seen not running", "event attempt",
                           "open manager 1", "event manager failed 5", "event failed"}
            << Sleeps{} << ServiceState::NotRunning;
        QTest::newRow("service cannot be opened")
            << QString() << true << false << true << Statuses{}
            << (check + "close manager" + notRunning + forStart +
                "event service failed 5|close manager|event failed")
                   .split('|')
            << Sleeps{} << ServiceState::NotRunning;
        QTest::newRow("start refused")
            << QString() << true << true << false << Statuses{kStopped}
            << (check + "query|" + closeBoth + notRunning + forStart +
                "start|event start refused 5|" + closeBoth + "|event failed")
                   .split('|')
            << Sleeps{} << ServiceState::NotRunning;
        // Twenty tenths of the hint reach the bound of two minutes on the fake clock.
        Statuses twentyOnePending{kStopped};
        twentyOnePending.insert(twentyOnePending.end(), 21, pending(60000));
        QTest::newRow("the wait times out")
            << QString() << true << true << true << twentyOnePending
            << (check + "query|" + closeBoth + notRunning + forStart + "start|event sent|" +
                QStringLiteral("query|").repeated(21) + "event timed out|" + closeBoth +
                "|event failed|wait ended")
                   .split('|')
            << Sleeps(20, 6000) << ServiceState::NotRunning;
        QTest::newRow("running at once after the start: no wait")
            << QString() << true << true << true << Statuses{kStopped, kRunning}
            << (check + "query|" + closeBoth + notRunning + forStart + "start|event sent|query|" +
                closeBoth + "|event seen running|event started")
                   .split('|')
            << Sleeps{} << ServiceState::Running;
    }
    void pass() {
        QFETCH(QString, configured);
        QFETCH(bool, managerOpens);
        QFETCH(bool, serviceOpens);
        QFETCH(bool, startAccepted);
        QFETCH(Statuses, statuses);
        QFETCH(QStringList, journal);
        QFETCH(Sleeps, sleeps);
        QFETCH(ServiceState, state);

        Rig rig;
        rig.script.managerOpens = managerOpens;
        rig.script.serviceOpens = serviceOpens;
        rig.script.startAccepted = startAccepted;
        rig.script.statuses = statuses;
        rig.watch.setServiceName(configured.toStdString());
        QCOMPARE(rig.watch.state(), ServiceState::Unknown);

        rig.watch.check();
        finishServiceWait(rig.watch, rig.clock);

        QCOMPARE(rig.journal(), journal);
        QCOMPARE(rig.clock.sleeps, sleeps);
        QCOMPARE(rig.watch.state(), state);
        QVERIFY(!rig.watch.starting());
    }

    // The wait after an accepted start, status by status: the pauses it asks for (a tenth of
    // the hint, 1..10 s, the last one cut at the bound), how it ends, and for a service that
    // counts its progress, the end of a start that has stopped moving for a whole hint.
    void waitPollsUntilTheStartEnds_data() {
        QTest::addColumn<Statuses>("afterStart");
        QTest::addColumn<Sleeps>("sleeps");
        QTest::addColumn<QStringList>("end");

        // What follows the last query; a time-out is told before the handles are closed.
        const QStringList started{"close service", "close manager", "event seen running",
                                  "event started"};
        const QStringList failed{"close service", "close manager", "event failed"};
        const QStringList timedOut{"event timed out", "close service", "close manager",
                                   "event failed"};
        const QStringList stalled{"event stalled", "close service", "close manager",
                                  "event failed"};
        const auto repeated = [](std::size_t n, ServiceStatus status) {
            return Statuses(n, status);
        };
        const auto then = [](Statuses first, const std::optional<ServiceStatus>& last) {
            first.push_back(last);
            return first;
        };

        QTest::newRow("start-pending for 5 polls, then running")
            << then(repeated(5, pending(1000)), kRunning) << Sleeps(5, 1000) << started;
        QTest::newRow("start-pending for 3 polls, then stopped")
            << then(repeated(3, pending(1000)), kStopped) << Sleeps(3, 1000) << failed;
        QTest::newRow("a status query fails during the wait")
            << then(repeated(2, pending(1000)), std::nullopt) << Sleeps(2, 1000) << failed;
        QTest::newRow("a hint of 0 during the wait ends it")
            << then(repeated(2, pending(1000)), pending(0)) << Sleeps(2, 1000) << failed;
        QTest::newRow("a short hint is polled every second")
            << then(repeated(2, pending(300)), kRunning) << Sleeps(2, 1000) << started;
        QTest::newRow("a tenth of a 45 s hint")
            << then(repeated(2, pending(45000)), kRunning) << Sleeps(2, 4500) << started;
        QTest::newRow("a long hint is polled every ten seconds")
            << then(repeated(2, pending(600000)), kRunning) << Sleeps(2, 10000) << started;
        QTest::newRow("one-second hints reach the bound")
            << repeated(121, pending(1000)) << Sleeps(120, 1000) << timedOut;
        Sleeps cutAtTheBound(17, 7000);
        cutAtTheBound.push_back(1000);
        QTest::newRow("the last pause stops at the bound")
            << repeated(19, pending(70000)) << cutAtTheBound << timedOut;
        QTest::newRow("running when the bound is reached")
            << then(repeated(120, pending(1000)), kRunning) << Sleeps(120, 1000) << started;
        // Without a checkpoint (systemd's), a start that shows no progress goes on to the bound.
        QTest::newRow("no checkpoint known: only the bound ends the wait")
            << repeated(121, pending(3000)) << Sleeps(120, 1000) << timedOut;
        QTest::newRow("checkpoint that moves keeps the wait going")
            << Statuses{pending(3000, 1), pending(3000, 2), pending(3000, 3), pending(3000, 4),
                        pending(3000, 5), pending(3000, 6), kRunning}
            << Sleeps(6, 1000) << started;
        // Polled each second, a 3 s hint is up at the fourth poll without progress.
        QTest::newRow("checkpoint stuck from the start")
            << repeated(5, pending(3000, 1)) << Sleeps(4, 1000) << stalled;
        QTest::newRow("checkpoint stuck after it moved")
            << Statuses{pending(3000, 1), pending(3000, 2), pending(3000, 2),
                        pending(3000, 2), pending(3000, 2), pending(3000, 2)}
            << Sleeps(5, 1000) << stalled;
        QTest::newRow("checkpoint stuck exactly one hint, then running")
            << Statuses{pending(3000, 1), pending(3000, 1), pending(3000, 1), pending(3000, 1),
                        kRunning}
            << Sleeps(4, 1000) << started;
    }
    void waitPollsUntilTheStartEnds() {
        QFETCH(Statuses, afterStart);
        QFETCH(Sleeps, sleeps);
        QFETCH(QStringList, end);
        Rig rig;
        rig.script.statuses = afterStart;
        rig.script.statuses.push_front(kStopped);

        rig.watch.check();
        QVERIFY(rig.watch.starting());
        QVERIFY(!rig.journal().contains("event started"));
        finishServiceWait(rig.watch, rig.clock);

        QCOMPARE(rig.clock.sleeps, sleeps);
        QVERIFY(rig.script.statuses.empty());
        QStringList tail = end;
        tail.prepend("query");
        tail.append("wait ended");
        const QStringList journal = rig.journal();
        QCOMPARE(journal.mid(journal.size() - tail.size()), tail);
        QCOMPARE(rig.waitEnds, 1);
        QVERIFY(!rig.watch.starting());
    }

    // A pass asked for while the wait goes on asks nothing of the manager: the service is
    // already starting, and no second start is sent.
    void passDuringTheWaitSendsNothing() {
        Rig rig;
        rig.script.statuses = {kStopped, pending(1000), pending(1000), kRunning};
        rig.watch.check();
        rig.journal();

        rig.watch.check();
        rig.watch.checkAgain();
        QVERIFY(rig.watch.start());  // it is being waited for
        QCOMPARE(rig.journal(), QStringList{});

        finishServiceWait(rig.watch, rig.clock);
        QCOMPARE(rig.journal(), (QStringList{"query", "query", "close service", "close manager",
                                             "event seen running", "event started", "wait ended"}));
    }

    // The program ending during a wait closes the handles and tells nothing more.
    void abandonedWaitTellsNothing() {
        Rig rig;
        rig.script.statuses = {kStopped, pending(1000), kRunning};
        rig.watch.check();
        rig.journal();

        rig.watch.abandon();
        rig.watch.poll();

        QVERIFY(!rig.watch.starting());
        QCOMPARE(rig.journal(), (QStringList{"close service", "close manager"}));
        QCOMPARE(rig.waitEnds, 0);
        QCOMPARE(rig.script.statuses.size(), std::size_t{1});
    }

    // The watch's own timer makes the queries, while the thread's events go on: a queued call
    // runs before the first query, which comes after the pause.
    void ownTimerPollsWhileEventsRun() {
        Rig rig;
        rig.script.statuses = {kStopped, pending(1000), kRunning};
        rig.watch.check();
        QCOMPARE(rig.watch.pollPause(), 1000u);
        rig.journal();
        bool queuedCallRan = false;
        QTimer::singleShot(0, [&] {
            queuedCallRan = true;
            rig.script.calls.push_back("queued call");
        });

        QTRY_VERIFY_WITH_TIMEOUT(!rig.watch.starting(), 5000);

        QVERIFY(queuedCallRan);
        QCOMPARE(rig.journal(),
                 (QStringList{"queued call", "query", "close service", "close manager",
                              "event seen running", "event started", "wait ended"}));
    }

    // A refused name never reaches the manager; its refusal is told by the first pass, not by
    // the next ones, and again by a pass the user asks for. The state says so on every pass.
    void refusedNameIsNeverSentAndToldOnceUntilAskedAgain() {
        Rig rig;
        rig.watch.setServiceName("reboot.target");

        rig.watch.nameWatchedService();
        QCOMPARE(rig.journal(), QStringList{});

        rig.watch.check();
        QCOMPARE(rig.journal(),
                 (QStringList{"event seen name invalid", "event refused reboot.target"}));
        QCOMPARE(rig.watch.state(), ServiceState::NameInvalid);

        rig.watch.check();
        QCOMPARE(rig.journal(), QStringList{"event seen name invalid"});

        // A name read anew from the settings does not ask again; only the user does.
        rig.watch.setServiceName("shutdown.target");
        rig.watch.check();
        QCOMPARE(rig.journal(), QStringList{"event seen name invalid"});

        rig.watch.checkAgain();
        QCOMPARE(rig.journal(),
                 (QStringList{"event seen name invalid", "event refused shutdown.target"}));

        // A valid name is watched again at once.
        rig.script.statuses = {kRunning};
        rig.watch.setServiceName("");
        rig.watch.check();
        QCOMPARE(rig.journal().constLast(), QStringLiteral("event seen running"));
        QCOMPARE(rig.watch.state(), ServiceState::Running);
    }

    // The naming at start tells the name the manager knows, without contacting it.
    void namesTheManagedService() {
        Rig rig;
        rig.watch.nameWatchedService();
        QCOMPARE(rig.journal(), QStringList{"event named mssql-server.service"});
        rig.watch.setServiceName("postgresql");
        rig.watch.nameWatchedService();
        QCOMPARE(rig.journal(), QStringList{"event named postgresql"});
    }
};

QTEST_GUILESS_MAIN(TestServiceWatch)
#include "tst_servicewatch.moc"
