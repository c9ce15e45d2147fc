/*
 * Runs a port watch against a scripted port probe and scripted processes, and checks what it asks
 * of the system and what it tells, in exact order. Rig wires the parts to one journal: the fakes
 * note their calls there, and the callbacks add the rule's questions and the events, put into
 * words by describe. A row of steps_data sets up one situation, and steps runs a single pass or a
 * user's choice on it, then compares the journal, the instance held and the state. The last test
 * keeps one watch over several passes, because the state told depends on the pass before.
 */
#include <cstdint>
#include <string>
#include <variant>

#include <QStringList>
#include <QTest>

#include "ScriptedProcessControl.h"
#include "platform/PortProbe.h"
#include "watch/PortWatch.h"

using namespace tarnwick::watch;

namespace {

// A scripted probe: every port answers or none does.
class FakePortProbe final : public tarnwick::platform::PortProbe {
public:
    explicit FakePortProbe(Journal& journal) : journal_(journal) {}

    // Starts as false, so a test that does not set it sees the port as closed.
    bool answers = false;

    // The call is noted whatever the answer is, so a journal without a "connects" line proves that
    // the port was not probed.
    bool connects(const std::string& host, std::uint16_t port) override {
        journal_.note(QStringLiteral("connects %1:%2").arg(QString::fromStdString(host)).arg(port));
        return answers;
    }

private:
    Journal& journal_;
};

// Joins several lambdas into one visitor by inheriting from them. The using line puts their call
// operators into one overload set; without it a call would be ambiguous between the bases. An
// alternative of the variant that no lambda accepts stops the build, so a new event has to be
// given its text here.
template <typename... Handlers>
struct EventText : Handlers... {
    using Handlers::operator()...;
};
// Lets EventText{...} work out its template arguments from the lambdas, whose types cannot be
// written down.
template <typename... Handlers>
EventText(Handlers...) -> EventText<Handlers...>;

QString describe(PortState state) {
    // Has no default branch, so that a compiler can warn when a new state is left out.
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
    // Reached just for a value that is none of the named states.
    return QStringLiteral("?");
}

QString describe(const PortWatchEvent& event) {
    return std::visit(
        EventText{
            [](const PortStateSeen& e) {
                // Both texts go into one arg call, which fills the two places in a single step.
                // The previous state is part of the line, so the rows also check what the watch
                // remembered.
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
        },
        event);
}

QString describe(const TrackedProgramEvent& event) {
    return std::visit(
        EventText{
            [](const ProgramStarted& e) {
                return QStringLiteral("started %1 pid %2").arg(e.path).arg(e.pid);
            },
            [](const ProgramFileMissing& e) { return QStringLiteral("missing %1").arg(e.path); },
            [](const ProgramStartFailed& e) {
                return QStringLiteral("start failed %1").arg(e.code);
            },
            [](const ProcessOpenFailed& e) {
                // Carries both the id and the error code, so a row can tell which process could
                // not be opened and why.
                return QStringLiteral("open failed pid %1 code %2").arg(e.pid).arg(e.code);
            },
            [](const ProcessTerminateFailed& e) {
                return QStringLiteral("terminate failed %1").arg(e.code);
            },
            [](const ProcessKilled& e) { return QStringLiteral("killed pid %1").arg(e.pid); },
            [](const RestartKilling& e) {
                return QStringLiteral("restart kills pid %1").arg(e.pid);
            },
            [](const RestartStarting& e) {
                return QStringLiteral("restart starts %1").arg(e.path);
            },
        },
        event);
}

// The space and the Chinese characters show that the path reaches the rule, the start and the
// events unchanged.
const QString kPath = QStringLiteral("/opt/服务 v2/server");

// A watch over the scripted probe and processes; the rule's answers, the watch's events and its
// program's go into one journal with the calls to the system.
struct Rig {
    // The order of the members matters, as they are built from top to bottom: the fakes take the
    // journal by reference, and the watch takes both fakes and the journal's clock. The callbacks
    // hold this, so a Rig must stay where it was built.
    Journal journal;
    FakeProcessControl processes{journal};
    FakePortProbe ports{journal};
    bool allowed = true;
    PortWatch watch{ports,
                    processes,
                    journal.clock,
                    [this](const QString& path, bool justChosen) {
                        // Notes whether the question came from a user's choice or from a pass, so
                        // the rows also pin the flag handed to the rule.
                        journal.note(QStringLiteral("rule %1 %2")
                                         .arg(path, justChosen ? QStringLiteral("chosen")
                                                               : QStringLiteral("pass")));
                        // Read at the time of the question, so a test can change allowed after the
                        // watch was built.
                        return allowed;
                    },
                    [this](const PortWatchEvent& event) {
                        // The words "event" and "program" at the start of a line tell the watch's
                        // own events from those of the program it holds.
                        journal.note(QStringLiteral("event ") + describe(event));
                    },
                    [this](const TrackedProgramEvent& event) {
                        journal.note(QStringLiteral("program ") + describe(event));
                    }};
};

}  // namespace

class TestPortWatch : public QObject {
    Q_OBJECT

private slots:
    void steps_data() {
        // The first seven columns set the scene and the last four say what is expected after it.
        // running matters only if an instance is held, and answers only if the port is probed.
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
        // The ids show which start it was: the first program started in a Rig gets 100 and the
        // next 101, with handles 11 and 12. A row that holds an instance therefore expects
        // startAgain.
        const QStringList startFresh{"program restart starts " + kPath, "isStartableFile " + kPath,
                                     "start " + kPath, "program started " + kPath + " pid 100"};
        const QStringList startAgain{"program restart starts " + kPath, "isStartableFile " + kPath,
                                     "start " + kPath, "program started " + kPath + " pid 101"};
        // Rows that hold start the program first (handle 11, id 100); the journal starts after.
        QTest::newRow("open") << false << kPath << "8080" << true << false << true << true
                              << QStringList{pass, probe, "event seen open from unknown"} << 0u
                              << 0u << "open";
        // The instance held is looked at before the port is probed. As both are alive, the handle
        // and the id stay the same.
        QTest::newRow("open with a live instance held keeps it")
            << false << kPath << "8080" << true << true << true << true
            << QStringList{pass, "isRunning 11", probe, "event seen open from unknown"} << 11u
            << 100u << "open";
        // 65535 is the largest value of the 16-bit port number; the row with 65536 is the other
        // side of this limit.
        QTest::newRow("the highest port is a port")
            << false << kPath << "65535" << true << false << true << true
            << QStringList{pass, "connects 127.0.0.1:65535", "event seen open from unknown"} << 0u
            << 0u << "open";
        // The path is judged first, then the port is probed, and the state is told before the
        // complaint and the restart. With nothing held there is no isRunning line and no kill.
        QTest::newRow("closed with nothing held starts")
            << false << kPath << "8080" << true << false << true << false
            << QStringList{pass, probe, "event seen closed from unknown",
                           "event not answering 8080"} +
                   startFresh
            << 11u << 100u << "closed";
        // Two handles are in play: 7 is opened for the kill and closed right after it, while 11 is
        // the one held since the start. Both are closed before the pause, and the new program
        // starts only after it.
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
        // The release comes before the probe, so by the time the restart runs nothing is held, and
        // neither the kill nor the pause takes place.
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
        // Letting go of an ended instance does not depend on the port. Handle and id go back to 0,
        // and nothing is started, since something else answers there.
        QTest::newRow("an ended instance is released while the port answers")
            << false << kPath << "8080" << true << true << false << true
            << QStringList{pass,
                           "isRunning 11",
                           "closeHandle 11",
                           "event released ended pid 100",
                           probe,
                           "event seen open from unknown"}
            << 0u << 0u << "open";
        // The probe would answer here, yet the state is closed and no "connects" line appears.
        QTest::newRow("port 0 is not probed and counts as closed")
            << false << kPath << "0" << true << false << true << true
            << QStringList{pass, "event seen closed from unknown", "event not answering 0"} +
                   startFresh
            << 11u << 100u << "closed";
        // The whole text has to be a number: "80a" is not read as 80.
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
        // The path rule is asked before the port is judged, but the pass then ends ahead of the
        // look at the instance. So handle 11 stays although its program has ended, and the state
        // stays as it was.
        QTest::newRow("above the range: the error and nothing else, an ended instance kept")
            << false << kPath << "65536" << true << true << false << false
            << QStringList{pass, "event out of range 65536"} << 11u << 100u << "unknown";
        // "-1" is a number, so unlike "80a" it does not turn into port 0 but is reported.
        QTest::newRow("a negative port is out of range")
            << false << kPath << "-1" << true << false << true << false
            << QStringList{pass, "event out of range -1"} << 0u << 0u << "unknown";
        // The refusal is told as a state of its own and ends the pass before the look at the
        // instance, which is why the ended one is still held.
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
        // Closing handle 11 without a terminate only lets go of the old program and does not stop
        // it. There is no pause and no "restart starts" event either, as those belong to a pass.
        QTest::newRow("chosen while closed lets go of the instance and starts")
            << true << kPath << "8080" << true << true << true << false
            << QStringList{chosen,           probe,
                           "closeHandle 11", "isStartableFile " + kPath,
                           "start " + kPath, "program started " + kPath + " pid 101"}
            << 12u << 101u << "unknown";
        // As in a pass, port 0 counts as closed without a probe, so the start goes ahead although
        // the probe would answer.
        QTest::newRow("chosen with port 0 starts without a probe")
            << true << kPath << "0" << true << false << true << true
            << QStringList{chosen, "isStartableFile " + kPath, "start " + kPath,
                           "program started " + kPath + " pid 100"}
            << 11u << 100u << "unknown";
        QTest::newRow("chosen with the port out of range stops at the port")
            << true << kPath << "70000" << true << true << true << false
            << QStringList{chosen, "event out of range 70000"} << 11u << 100u << "unknown";
        // The rule's question is the one thing noted. A pass would tell the refused state here,
        // but a choice leaves the state at unknown.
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
            // Started directly on the program and not through the watch, so neither the rule nor
            // the port plays a part. The journal is cleared afterwards, so the rows list only what
            // the step itself does.
            QVERIFY(rig.watch.program().start(kPath));
            QCOMPARE(rig.watch.program().pid(), 100u);
            rig.journal.lines.clear();
        }
        // Set after the start above, so that a row with an ended instance or a refusing rule can
        // still begin with a program that was started.
        rig.allowed = allowed;
        rig.processes.running = running;
        rig.ports.answers = answers;
        rig.watch.setPath(path);
        rig.watch.setPortText(portText);

        if (chosen)
            rig.watch.startChosen();
        else
            rig.watch.check();
        // The rows leave this closing line out; the comparison adds it to their list.
        rig.journal.note(QStringLiteral("end"));

        QCOMPARE(rig.journal.lines, journal + QStringList{QStringLiteral("end")});
        // A handle and an id of 0 mean that nothing is held.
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
        // Clears the journal before the pass and keeps just the lines that tell a state. The
        // starts, kills and complaints that a closed port brings about are dropped, as steps
        // covers them.
        const auto pass = [&rig] {
            rig.journal.lines.clear();
            rig.watch.check();
            return rig.journal.lines.filter(QStringLiteral("event seen"));
        };
        QCOMPARE(pass(), QStringList{"event seen closed from unknown"});
        rig.ports.answers = true;
        QCOMPARE(pass(), QStringList{"event seen open from closed"});
        // The same state twice in a row is told again, with itself as the one before.
        QCOMPARE(pass(), QStringList{"event seen open from open"});
        rig.watch.setPortText(QStringLiteral("99999"));
        QCOMPARE(pass(), QStringList{});
        // The pass that stopped at port 99999 has not touched the state, so the next one still
        // names open as the state before.
        QCOMPARE(rig.watch.state(), PortState::Open);
        rig.allowed = false;
        // The port text is still out of range, yet the refusal is told: the path is judged before
        // the port.
        QCOMPARE(pass(), QStringList{"event seen refused from open"});
        rig.watch.setPath(QString());
        // The rule would still refuse, but an empty path is dealt with before the rule is asked.
        QCOMPARE(pass(), QStringList{"event seen not chosen from refused"});
        QCOMPARE(rig.watch.state(), PortState::NotChosen);
    }
};

QTEST_APPLESS_MAIN(TestPortWatch)
#include "tst_portwatch.moc"
