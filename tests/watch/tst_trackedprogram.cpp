/*
 * Checks in which order a TrackedProgram checks, starts, kills and releases a process, using a
 * FakeProcessControl in place of the system. The fake's calls, the sleeps of the journal's clock
 * and the program's own events all land in one Journal, so comparing its lines checks the order
 * across the three. A table row names an operation, says which fake calls fail, and gives the
 * expected lines, the result, and the handle and id held afterwards. Two further tests cover input
 * with nothing to do and the handing over of a held process.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <QStringList>
#include <QTest>

#include "ScriptedProcessControl.h"
#include "watch/TrackedProgram.h"

using namespace tarnwick::watch;
using tarnwick::platform::StartedProcess;

namespace {

// Merges several lambdas into one overload set for std::visit: it inherits from each and pulls in
// their call operators. An event type that no lambda accepts makes the visit fail to compile.
template <typename... Handlers>
struct EventText : Handlers... {
    using Handlers::operator()...;
};
// Lets EventText{...} work out its base types from the lambdas in the braces; before C++20 an
// aggregate needs this guide.
template <typename... Handlers>
EventText(Handlers...) -> EventText<Handlers...>;

// The rows compare against these exact wordings, so a change here has to be made in steps_data()
// too.
QString describe(const TrackedProgramEvent& event) {
    return std::visit(
        EventText{
            [](const ProgramStarted& e) {
                // Each arg() fills the lowest marker left, so the path must be passed before the
                // id.
                return QStringLiteral("started %1 pid %2").arg(e.path).arg(e.pid);
            },
            [](const ProgramFileMissing& e) { return QStringLiteral("missing %1").arg(e.path); },
            [](const ProgramStartFailed& e) {
                return QStringLiteral("start failed %1").arg(e.code);
            },
            [](const ProcessOpenFailed& e) {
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

// The space and the non-ASCII letters let the rows also show that the path reaches the fake
// unsplit and unchanged.
const QString kPath = QStringLiteral("/opt/服务 v2/server");

// A program over the fake, its events in the journal.
struct Rig {
    // Comes first because the fake and the program are built from it and the callback writes to
    // it.
    Journal journal;
    FakeProcessControl processes{journal};
    // Takes the journal's own clock, which is how a pause becomes a "sleep 1000" line between the
    // calls. The "event " prefix keeps what the program tells apart from what it asks of the
    // system.
    TrackedProgram program{processes, journal.clock, [this](const TrackedProgramEvent& event) {
                               journal.note(QStringLiteral("event ") + describe(event));
                           }};
};

}  // namespace

class TestTrackedProgram : public QObject {
    Q_OBJECT

private slots:
    // startable and the three error columns script the fake, where error 0 means that the call
    // succeeds. The columns from result on are what must come out.
    void steps_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("startable");
        QTest::addColumn<uint>("startError");
        QTest::addColumn<uint>("openError");
        QTest::addColumn<uint>("terminateError");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("journal");
        QTest::addColumn<uint>("handleAfter");
        QTest::addColumn<uint>("pidAfter");

        const QString startable = QStringLiteral("isStartableFile ") + kPath;
        const QString start = QStringLiteral("start ") + kPath;
        // Rows whose operation names "holding" first start the program (handle 11, id 100)
        // with every call succeeding; the row's script holds from then on.
        QTest::newRow("start succeeds")
            << "start" << true << 0u << 0u << 0u << true
            << QStringList{startable, start, "event started " + kPath + " pid 100"} << 11u << 100u;
        // The file check fails first, so there must be no "start" line.
        QTest::newRow("start of a missing file")
            << "start" << false << 0u << 0u << 0u << false
            << QStringList{startable, "event missing " + kPath} << 0u << 0u;
        QTest::newRow("start refused with a code")
            << "start" << true << 13u << 0u << 0u << false
            << QStringList{startable, start, "event start failed 13"} << 0u << 0u;
        // The old handle goes before the new file is even checked, so a failed start leaves
        // nothing held: 0 and 0, not 11 and 100.
        QTest::newRow("start while holding lets go of the old handle first")
            << "start holding" << true << 13u << 0u << 0u << false
            << QStringList{"closeHandle 11", startable, start, "event start failed 13"} << 0u << 0u;
        // The kill aims at id 42 while 100 is held, so the held pair must stay. No handle was
        // opened, so there is nothing to terminate or close.
        QTest::newRow("kill that cannot open the process")
            << "kill holding" << true << 0u << 5u << 0u << false
            << QStringList{"openProcess 42", "event open failed pid 42 code 5"} << 11u << 100u;
        // Handle 7 is the one openProcess gave out, apart from the held 11. It has to be closed on
        // the failure path too, or it would leak.
        QTest::newRow("kill refused: the opened handle is still closed")
            << "kill holding" << true << 0u << 0u << 1u << false
            << QStringList{"openProcess 42", "terminate 7", "event terminate failed 1",
                           "closeHandle 7"}
            << 11u << 100u;
        QTest::newRow("kill succeeds and leaves the held pair")
            << "kill holding" << true << 0u << 0u << 0u << true
            << QStringList{"openProcess 42", "terminate 7", "event killed pid 42", "closeHandle 7"}
            << 11u << 100u;
        // The kill opens its own handle 7 to process 100, and the held handle 11 is released only
        // after it. The pause lies between the release and the start, and the new pair is the
        // fake's next: 12 and 101.
        QTest::newRow("restart: kill, release, pause, start")
            << "restart holding" << true << 0u << 0u << 0u << true
            << QStringList{"event restart kills pid 100",
                           "openProcess 100",
                           "terminate 7",
                           "event killed pid 100",
                           "closeHandle 7",
                           "closeHandle 11",
                           "sleep 1000",
                           "event restart starts " + kPath,
                           startable,
                           start,
                           "event started " + kPath + " pid 101"}
            << 12u << 101u;
        // A failed kill does not stop the restart. The result is that of the start, hence true
        // although the open failed.
        QTest::newRow("restart whose kill cannot open still releases and starts")
            << "restart holding" << true << 0u << 5u << 0u << true
            << QStringList{"event restart kills pid 100",
                           "openProcess 100",
                           "event open failed pid 100 code 5",
                           "closeHandle 11",
                           "sleep 1000",
                           "event restart starts " + kPath,
                           startable,
                           start,
                           "event started " + kPath + " pid 101"}
            << 12u << 101u;
        QTest::newRow("restart whose kill is refused still releases and starts")
            << "restart holding" << true << 0u << 0u << 1u << true
            << QStringList{"event restart kills pid 100",
                           "openProcess 100",
                           "terminate 7",
                           "event terminate failed 1",
                           "closeHandle 7",
                           "closeHandle 11",
                           "sleep 1000",
                           "event restart starts " + kPath,
                           startable,
                           start,
                           "event started " + kPath + " pid 101"}
            << 12u << 101u;
        // With nothing held there is no kill and no pause, and the fake gives out its first pair,
        // 11 and 100.
        QTest::newRow("restart holding nothing starts at once")
            << "restart" << true << 0u << 0u << 0u << true
            << QStringList{"event restart starts " + kPath, startable, start,
                           "event started " + kPath + " pid 100"}
            << 11u << 100u;
        // The old pair is already released when the file turns out to be missing, so the program
        // ends up holding neither process.
        QTest::newRow("restart whose start fails holds nothing")
            << "restart holding" << false << 0u << 0u << 0u << false
            << QStringList{"event restart kills pid 100",
                           "openProcess 100",
                           "terminate 7",
                           "event killed pid 100",
                           "closeHandle 7",
                           "closeHandle 11",
                           "sleep 1000",
                           "event restart starts " + kPath,
                           startable,
                           "event missing " + kPath}
            << 0u << 0u;
    }

    void steps() {
        QFETCH(QString, operation);
        QFETCH(bool, startable);
        QFETCH(uint, startError);
        QFETCH(uint, openError);
        QFETCH(uint, terminateError);
        QFETCH(bool, result);
        QFETCH(QStringList, journal);
        QFETCH(uint, handleAfter);
        QFETCH(uint, pidAfter);

        Rig rig;
        // Brings the program into the holding state, then clears the journal so that the row lists
        // only the lines of its own operation.
        if (operation.endsWith(QLatin1String(" holding"))) {
            QVERIFY(rig.program.start(kPath));
            QCOMPARE(rig.program.handle(), 11u);
            QCOMPARE(rig.program.pid(), 100u);
            rig.journal.lines.clear();
        }
        // Set only after the preparing start. Otherwise a row with startable false or start error
        // 13 would already fail there.
        rig.processes.startable = startable;
        rig.processes.startError = startError;
        rig.processes.openError = openError;
        rig.processes.terminateError = terminateError;

        bool done = false;
        // The prefix also matches "start holding", while "restart" begins differently and falls
        // through to the last branch.
        if (operation.startsWith(QLatin1String("start")))
            done = rig.program.start(kPath);
        else if (operation.startsWith(QLatin1String("kill")))
            done = rig.program.kill(42);
        else
            done = rig.program.restart(kPath);
        // Marks where the operation returned. The lines are compared while the rig is still alive,
        // so nothing its destruction might note can mix in.
        rig.journal.note(QStringLiteral("end"));

        QCOMPARE(done, result);
        QCOMPARE(rig.journal.lines, journal + QStringList{QStringLiteral("end")});
        QCOMPARE(rig.program.handle(), handleAfter);
        QCOMPARE(rig.program.pid(), pidAfter);
    }

    // Nothing to start, nothing to kill: no call to the system, no event, nothing held.
    void emptyPathAndIdZeroDoNothing() {
        Rig rig;
        QVERIFY(!rig.program.start(QString()));
        QVERIFY(!rig.program.kill(0));
        rig.program.release();
        QVERIFY(!rig.program.isRunning());
        // An empty journal shows that the path was turned down before even isStartableFile was
        // asked.
        QCOMPARE(rig.journal.lines, QStringList{});
        QCOMPARE(rig.program.handle(), 0u);
        QCOMPARE(rig.program.pid(), 0u);
    }

    // A pair handed over is the caller's: releasing afterwards closes nothing.
    void handOverGivesThePairAway() {
        Rig rig;
        QVERIFY(rig.program.start(kPath));
        rig.journal.lines.clear();
        // Takes the values out; from here on the program must report 0 for both, as the next
        // checks show.
        const StartedProcess held = rig.program.handOver();
        QCOMPARE(held.handle, 11u);
        QCOMPARE(held.pid, 100u);
        QCOMPARE(rig.program.handle(), 0u);
        QCOMPARE(rig.program.pid(), 0u);
        rig.program.release();
        // After the hand-over the program holds nothing, so this restart must go straight to the
        // start.
        QVERIFY(rig.program.restart(kPath));
        // The journal was cleared after the first start, so this line could only come from
        // release() or restart() closing a handle that is no longer theirs.
        QVERIFY(!rig.journal.lines.contains(QStringLiteral("closeHandle 11")));
        // No pause means that restart() found nothing to kill, as in the row that restarts while
        // holding nothing.
        QCOMPARE(rig.journal.clock.sleeps.size(), std::size_t(0));
    }
};

// Runs without any application object; the clock and the processes here come from the rig.
QTEST_APPLESS_MAIN(TestTrackedProgram)
#include "tst_trackedprogram.moc"
