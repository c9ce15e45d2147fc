#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QStringList>
#include <QTest>

#include "FakeClock.h"
#include "FakeServiceManager.h"
#include "app/EventHandlers.h"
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
            [](const ServiceStartTimedOut&) { return std::string("timed out"); },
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
        QTest::newRow("stopped, then started after its wait hint")
            << QString() << true << true << true << Statuses{kStopped, pending(3000), kRunning}
            << (check + "query|" + closeBoth + notRunning + forStart +
                "start|event sent|query|query|" + closeBoth + "|event seen running|event started")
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
        // Two whole hints reach the bound of two minutes on the fake clock.
        QTest::newRow("the wait times out")
            << QString() << true << true << true
            << Statuses{kStopped, pending(60000), pending(60000), pending(60000)}
            << (check + "query|" + closeBoth + notRunning + forStart +
                "start|event sent|query|query|query|event timed out|" + closeBoth + "|event failed")
                   .split('|')
            << Sleeps{60000, 60000} << ServiceState::NotRunning;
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

        QCOMPARE(rig.journal(), journal);
        QCOMPARE(rig.clock.sleeps, sleeps);
        QCOMPARE(rig.watch.state(), state);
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

QTEST_APPLESS_MAIN(TestServiceWatch)
#include "tst_servicewatch.moc"
