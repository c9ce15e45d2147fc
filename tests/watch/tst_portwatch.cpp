#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include "ScriptedProcessControl.h"
#include "TrackedProgramEventText.h"
#include "platform/PortProbe.h"
#include "watch/PortWatch.h"

using namespace tarnwick::watch;

namespace {

// A scripted probe: every port answers or none does.
class FakePortProbe final : public tarnwick::platform::PortProbe {
public:
    explicit FakePortProbe(Journal& journal) : journal_(journal) {}

    bool answers = false;

    bool connects(const std::string& host, std::uint16_t port) override {
        journal_.note(QStringLiteral("connects %1:%2").arg(QString::fromStdString(host)).arg(port));
        return answers;
    }

private:
    Journal& journal_;
};

QString describe(PortState state) {
    switch (state) {
        case PortState::Unknown:
            return QStringLiteral("unknown");
        case PortState::NotChosen:
            return QStringLiteral("not chosen");
        case PortState::Refused:
            return QStringLiteral("refused");
        case PortState::Open:
            return QStringLiteral("open");
        case PortState::Closed:
            return QStringLiteral("closed");
    }
    return QStringLiteral("?");
}

QString describe(const PortWatchEvent& event) {
    return std::visit(
        EventHandlers{
            [](const PortStateSeen& e) {
                return QStringLiteral("seen %1 from %2")
                    .arg(describe(e.state), describe(e.previous));
            },
            [](const PortOutOfRange& e) { return QStringLiteral("out of range ") + e.text; },
            [](const EndedInstanceReleased& e) {
                return QStringLiteral("released ended pid %1").arg(e.pid);
            },
            [](const PortNotAnswering& e) {
                return QStringLiteral("not answering %1").arg(e.port);
            },
            [](const PortNotReadyInGrace& e) {
                return QStringLiteral("not ready %1 after %2 s of %3 s")
                    .arg(e.port)
                    .arg(e.startedSeconds)
                    .arg(e.graceSeconds);
            },
            [](const CrashLoopFound& e) {
                return QStringLiteral("crash loop %1 restarts since %2:%3:%4")
                    .arg(e.restarts)
                    .arg(e.since.hour)
                    .arg(e.since.minute)
                    .arg(e.since.second);
            },
        },
        event);
}

const QString kPath = QStringLiteral("/opt/服务 v2/server");

// A watch over the scripted probe and processes; the rule's answers, the watch's events and its
// program's go into one journal with the calls to the system.
struct Rig {
    Journal journal;
    FakeProcessControl processes{journal};
    FakePortProbe ports{journal};
    bool allowed = true;
    PortWatch watch{ports,
                    processes,
                    journal.clock,
                    [this](const QString& path, bool justChosen) {
                        journal.note(QStringLiteral("rule %1 %2")
                                         .arg(path, justChosen ? QStringLiteral("chosen")
                                                               : QStringLiteral("pass")));
                        return allowed;
                    },
                    [this](const PortWatchEvent& event) {
                        journal.note(QStringLiteral("event ") + describe(event));
                    },
                    [this](const TrackedProgramEvent& event) {
                        journal.note(QStringLiteral("program ") + describeProgramEvent(event));
                    }};
};

}  // namespace

class TestPortWatch : public QObject {
    Q_OBJECT

private slots:
    void steps_data() {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("holding");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QStringList>("journal");
        QTest::addColumn<uint>("handleAfter");
        QTest::addColumn<uint>("pidAfter");
        QTest::addColumn<QString>("stateAfter");

        const QString pass = QStringLiteral("rule ") + kPath + QStringLiteral(" pass");
        const QString chosen = QStringLiteral("rule ") + kPath + QStringLiteral(" chosen");
        const QString probe = QStringLiteral("connects 127.0.0.1:8080");
        const QStringList startFresh{"program restart starts " + kPath, "isStartableFile " + kPath,
                                     "start " + kPath, "program started " + kPath + " pid 100"};
        const QStringList startAgain{"program restart starts " + kPath, "isStartableFile " + kPath,
                                     "start " + kPath, "program started " + kPath + " pid 101"};
        // Rows that hold start the program first (handle 11, id 100); the journal starts after.
        QTest::newRow("open") << false << kPath << "8080" << true << false << true << true
                              << QStringList{pass, probe, "event seen open from unknown"} << 0u
                              << 0u << "open";
        QTest::newRow("open with a live instance held keeps it")
            << false << kPath << "8080" << true << true << true << true
            << QStringList{pass, "isRunning 11", probe, "event seen open from unknown"} << 11u
            << 100u << "open";
        QTest::newRow("the highest port is a port")
            << false << kPath << "65535" << true << false << true << true
            << QStringList{pass, "connects 127.0.0.1:65535", "event seen open from unknown"} << 0u
            << 0u << "open";
        QTest::newRow("closed with nothing held starts")
            << false << kPath << "8080" << true << false << true << false
            << QStringList{pass, probe, "event seen closed from unknown",
                           "event not answering 8080"} +
                   startFresh
            << 11u << 100u << "closed";
        QTest::newRow("closed with a live instance: kill, release, pause, start")
            << false << kPath << "8080" << true << true << true << false
            << QStringList{pass,
                           "isRunning 11",
                           probe,
                           "event seen closed from unknown",
                           "event not answering 8080",
                           "program restart kills pid 100",
                           "openProcess 100",
                           "terminate 7",
                           "program killed pid 100",
                           "closeHandle 7",
                           "closeHandle 11",
                           "sleep 1000"} +
                   startAgain
            << 12u << 101u << "closed";
        QTest::newRow("an ended instance is released, then started without a kill")
            << false << kPath << "8080" << true << true << false << false
            << QStringList{pass,
                           "isRunning 11",
                           "closeHandle 11",
                           "event released ended pid 100",
                           probe,
                           "event seen closed from unknown",
                           "event not answering 8080"} +
                   startAgain
            << 12u << 101u << "closed";
        QTest::newRow("an ended instance is released while the port answers")
            << false << kPath << "8080" << true << true << false << true
            << QStringList{pass,
                           "isRunning 11",
                           "closeHandle 11",
                           "event released ended pid 100",
                           probe,
                           "event seen open from unknown"}
            << 0u << 0u << "open";
        QTest::newRow("port 0 is not probed and counts as closed")
            << false << kPath << "0" << true << false << true << true
            << QStringList{pass, "event seen closed from unknown", "event not answering 0"} +
                   startFresh
            << 11u << 100u << "closed";
        QTest::newRow("no number is port 0")
            << false << kPath << "80a" << true << false << true << true
            << QStringList{pass, "event seen closed from unknown", "event not answering 0"} +
                   startFresh
            << 11u << 100u << "closed";
        QTest::newRow("an empty port is port 0")
            << false << kPath << "" << true << false << true << true
            << QStringList{pass, "event seen closed from unknown", "event not answering 0"} +
                   startFresh
            << 11u << 100u << "closed";
        QTest::newRow("above the range: the error and nothing else, an ended instance kept")
            << false << kPath << "65536" << true << true << false << false
            << QStringList{pass, "event out of range 65536"} << 11u << 100u << "unknown";
        QTest::newRow("a negative port is out of range")
            << false << kPath << "-1" << true << false << true << false
            << QStringList{pass, "event out of range -1"} << 0u << 0u << "unknown";
        QTest::newRow("a refused path: nothing probed, released or started")
            << false << kPath << "8080" << false << true << false << false
            << QStringList{pass, "event seen refused from unknown"} << 11u << 100u << "refused";
        QTest::newRow("no path: no rule, nothing probed, the instance held kept")
            << false << ""
            << "8080" << true << true << false << false
            << QStringList{"event seen not chosen from unknown"} << 11u << 100u << "not chosen";

        // The user's choice: no state told, no kill.
        QTest::newRow("chosen while the port answers starts nothing")
            << true << kPath << "8080" << true << true << true << true << QStringList{chosen, probe}
            << 11u << 100u << "unknown";
        QTest::newRow("chosen while closed lets go of the instance and starts")
            << true << kPath << "8080" << true << true << true << false
            << QStringList{chosen,           probe,
                           "closeHandle 11", "isStartableFile " + kPath,
                           "start " + kPath, "program started " + kPath + " pid 101"}
            << 12u << 101u << "unknown";
        QTest::newRow("chosen with port 0 starts without a probe")
            << true << kPath << "0" << true << false << true << true
            << QStringList{chosen, "isStartableFile " + kPath, "start " + kPath,
                           "program started " + kPath + " pid 100"}
            << 11u << 100u << "unknown";
        QTest::newRow("chosen with the port out of range stops at the port")
            << true << kPath << "70000" << true << true << true << false
            << QStringList{chosen, "event out of range 70000"} << 11u << 100u << "unknown";
        QTest::newRow("chosen and refused")
            << true << kPath << "8080" << false << true << true << false << QStringList{chosen}
            << 11u << 100u << "unknown";
    }

    void steps() {
        QFETCH(bool, chosen);
        QFETCH(QString, path);
        QFETCH(QString, portText);
        QFETCH(bool, allowed);
        QFETCH(bool, holding);
        QFETCH(bool, running);
        QFETCH(bool, answers);
        QFETCH(QStringList, journal);
        QFETCH(uint, handleAfter);
        QFETCH(uint, pidAfter);
        QFETCH(QString, stateAfter);

        Rig rig;
        if (holding) {
            QVERIFY(rig.watch.program().start(kPath));
            QCOMPARE(rig.watch.program().pid(), 100u);
            rig.journal.lines.clear();
        }
        rig.allowed = allowed;
        rig.processes.running = running;
        rig.ports.answers = answers;
        rig.watch.setPath(path);
        rig.watch.setPortText(portText);

        if (chosen)
            rig.watch.startChosen();
        else
            rig.watch.check();
        rig.journal.note(QStringLiteral("end"));

        QCOMPARE(rig.journal.lines, journal + QStringList{QStringLiteral("end")});
        QCOMPARE(rig.watch.program().handle(), handleAfter);
        QCOMPARE(rig.watch.program().pid(), pidAfter);
        QCOMPARE(describe(rig.watch.state()), stateAfter);
    }

    // Every pass tells its state, changed or not, with the one before it; a pass that ends at
    // the port tells none and keeps the last.
    void everyPassTellsItsStateAndTheOneBefore() {
        Rig rig;
        rig.watch.setPath(kPath);
        rig.watch.setPortText(QStringLiteral("8080"));
        const auto pass = [&rig] {
            rig.journal.lines.clear();
            rig.watch.check();
            return rig.journal.lines.filter(QStringLiteral("event seen"));
        };
        QCOMPARE(pass(), QStringList{"event seen closed from unknown"});
        rig.ports.answers = true;
        QCOMPARE(pass(), QStringList{"event seen open from closed"});
        QCOMPARE(pass(), QStringList{"event seen open from open"});
        rig.watch.setPortText(QStringLiteral("99999"));
        QCOMPARE(pass(), QStringList{});
        QCOMPARE(rig.watch.state(), PortState::Open);
        rig.allowed = false;
        QCOMPARE(pass(), QStringList{"event seen refused from open"});
        rig.watch.setPath(QString());
        QCOMPARE(pass(), QStringList{"event seen not chosen from refused"});
        QCOMPARE(rig.watch.state(), PortState::NotChosen);
    }

    // A program started by a pass and not answering yet, at a later pass.
    void startGrace_data() {
        QTest::addColumn<int>("graceSeconds");
        QTest::addColumn<bool>("answeredOnce");  // at a pass in between, then closed again
        QTest::addColumn<bool>("ended");
        QTest::addColumn<int>("afterMs");  // since the start
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<uint>("pidAfter");

        const QString seen = QStringLiteral("event seen closed from closed");
        const QString closed = QStringLiteral("event not answering 8080");
        QTest::newRow("within the grace: left running")
            << 120 << false << false << 35000
            << QStringList{seen, "event not ready 8080 after 35 s of 120 s"} << 100u;
        QTest::newRow("seconds are rounded down, to the last one before its end")
            << 120 << false << false << 119999
            << QStringList{seen, "event not ready 8080 after 119 s of 120 s"} << 100u;
        QTest::newRow("the grace run out: restarted")
            << 120 << false << false << 120000 << QStringList{seen, closed} << 101u;
        QTest::newRow("answered once, then closed within the grace: restarted")
            << 120 << true << false << 35000 << QStringList{"event seen closed from open", closed}
            << 101u;
        QTest::newRow("ended within the grace: started again")
            << 120 << false << true << 35000
            << QStringList{"event released ended pid 100", seen, closed} << 101u;
        QTest::newRow("no grace: restarted")
            << 0 << false << false << 1000 << QStringList{seen, closed} << 101u;
    }

    void startGrace() {
        QFETCH(int, graceSeconds);
        QFETCH(bool, answeredOnce);
        QFETCH(bool, ended);
        QFETCH(int, afterMs);
        QFETCH(QStringList, events);
        QFETCH(uint, pidAfter);

        Rig rig;
        rig.watch.setStartGrace(std::chrono::seconds(graceSeconds));
        rig.watch.setPath(kPath);
        rig.watch.setPortText(QStringLiteral("8080"));
        rig.watch.check();
        QCOMPARE(rig.watch.program().pid(), 100u);
        if (answeredOnce) {
            rig.ports.answers = true;
            rig.watch.check();
            rig.ports.answers = false;
        }
        rig.journal.clock.pass(std::chrono::milliseconds(afterMs));
        rig.processes.running = !ended;
        rig.journal.lines.clear();
        rig.watch.check();

        QCOMPARE(rig.journal.lines.filter(QRegularExpression(QStringLiteral("^event "))), events);
        QCOMPARE(rig.watch.program().pid(), pidAfter);
        // Left running means nothing was killed either.
        QCOMPARE(rig.journal.lines.contains(QStringLiteral("terminate 7")),
                 pidAfter != 100u && !ended);
    }

    // Each start, the user's choice as well as a pass's restart, has a grace of its own, counted
    // from that start.
    void everyStartHasAGraceOfItsOwn() {
        Rig rig;
        rig.watch.setStartGrace(std::chrono::seconds(90));
        rig.watch.setPath(kPath);
        rig.watch.setPortText(QStringLiteral("8080"));
        rig.watch.startChosen();
        QCOMPARE(rig.watch.program().pid(), 100u);
        const auto passAfter = [&rig](int seconds) {
            rig.journal.clock.pass(std::chrono::seconds(seconds));
            rig.journal.lines.clear();
            rig.watch.check();
            return rig.journal.lines.filter(QStringLiteral("event not"));
        };
        QCOMPARE(passAfter(60), QStringList{"event not ready 8080 after 60 s of 90 s"});
        QCOMPARE(passAfter(60), QStringList{"event not answering 8080"});
        QCOMPARE(rig.watch.program().pid(), 101u);
        // The new grace counts from the new start, after the restart's pause.
        QCOMPARE(passAfter(60), QStringList{"event not ready 8080 after 60 s of 90 s"});
        QCOMPARE(rig.watch.program().pid(), 101u);
    }

    // A program that ends at once after every start: the loop is told once, at the third
    // restart in a row, and again only after the port has answered in between.
    void crashLoopIsToldOncePerLoop() {
        Rig rig;
        rig.processes.running = false;
        rig.watch.setPath(kPath);
        rig.watch.setPortText(QStringLiteral("8080"));
        const auto passAt = [&rig](int hour, int minute) {
            rig.journal.clock.localNow.hour = hour;
            rig.journal.clock.localNow.minute = minute;
            rig.journal.lines.clear();
            rig.watch.check();
            return rig.journal.lines.filter(QStringLiteral("crash loop"));
        };
        const auto startedAtThisPass = [&rig] {
            return rig.journal.lines.filter(QStringLiteral("program started")).size() == 1;
        };
        QCOMPARE(passAt(3, 0), QStringList{});
        QCOMPARE(passAt(3, 1), QStringList{});
        QCOMPARE(passAt(3, 2), QStringList{"event crash loop 3 restarts since 3:0:0"});
        // The event comes after the restart that makes the loop.
        QCOMPARE(rig.journal.lines.last(),
                 QStringLiteral("event crash loop 3 restarts since 3:0:0"));
        QVERIFY(startedAtThisPass());
        // Still restarted, but not told again.
        QCOMPARE(passAt(3, 3), QStringList{});
        QVERIFY(startedAtThisPass());
        QCOMPARE(passAt(3, 4), QStringList{});

        rig.ports.answers = true;
        QCOMPARE(passAt(3, 5), QStringList{});
        rig.ports.answers = false;
        QCOMPARE(passAt(4, 0), QStringList{});
        QCOMPARE(passAt(4, 1), QStringList{});
        QCOMPARE(passAt(4, 2), QStringList{"event crash loop 3 restarts since 4:0:0"});
    }

    // Restarts count only while nothing answers: two, an answer, two more make no loop; nor do
    // starts that fail. A pass that waits out a grace keeps the row: a program that never
    // opens its port in its grace is restarted in a loop as well.
    void crashLoopRow_data() {
        QTest::addColumn<int>("graceSeconds");
        // r: restart, a: port answers, f: start fails, c: the user chooses the program anew
        QTest::addColumn<QString>("passes");
        QTest::addColumn<QStringList>("loops");
        QTest::newRow("three restarts") << 0 << "rrr" << QStringList{"3"};
        QTest::newRow("an answer between") << 0 << "rrarr" << QStringList{};
        QTest::newRow("failed starts are no restarts") << 0 << "rrffr" << QStringList{"3"};
        QTest::newRow("twice three with an answer between")
            << 0 << "rrrrrarrr" << QStringList{"3", "3"};
        QTest::newRow("a choice starts a new row") << 0 << "rrcrr" << QStringList{};
        QTest::newRow("passes within the grace keep the row") << 150 << "rrr" << QStringList{"3"};
    }

    void crashLoopRow() {
        QFETCH(int, graceSeconds);
        QFETCH(QString, passes);
        QFETCH(QStringList, loops);

        Rig rig;
        rig.watch.setStartGrace(std::chrono::seconds(graceSeconds));
        rig.watch.setPath(kPath);
        rig.watch.setPortText(QStringLiteral("8080"));
        QStringList told;
        for (const QChar pass : passes) {
            rig.ports.answers = pass == u'a';
            rig.processes.startable = pass != u'f';
            if (pass == u'c') {
                rig.watch.startChosen();
                continue;
            }
            // Within a grace, passes come every minute until one acts.
            for (int minutes = 0;; ++minutes) {
                QVERIFY(minutes < 10);
                rig.journal.lines.clear();
                rig.journal.clock.pass(std::chrono::seconds(60));
                rig.watch.check();
                for (const QString& line : rig.journal.lines.filter(QStringLiteral("crash loop")))
                    told << line.section(u' ', 3, 3);
                if (rig.journal.lines.filter(QStringLiteral("event not ready")).isEmpty()) break;
            }
        }
        QCOMPARE(told, loops);
    }
};

QTEST_APPLESS_MAIN(TestPortWatch)
#include "tst_portwatch.moc"
