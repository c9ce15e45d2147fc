/*
 * Drives a ScheduledRestart against a scripted process control and a journal's clock, so no real
 * program is started and no hour is waited for: a timer tick is stood in for by calling trigger()
 * directly. Rig feeds the rule, both listeners and the fakes into one journal, which makes the
 * order between them comparable. The table-driven sequences run set-up steps, clear the journal,
 * then check what one last step wrote and what state, hours, timer and pid it left. The remaining
 * tests cover how the hours text is read, a listener that throws, and hours set without an apply.
 */
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

#include <QStringList>
#include <QTest>
#include <QTimer>

#include "ScriptedProcessControl.h"
#include "TrackedProgramEventText.h"
#include "watch/ScheduledRestart.h"

using namespace tarnwick::watch;

namespace {

// The name stands in for the enum in the test rows and in the journal, so a failed comparison
// prints readable text. The switch has no default; the "?" after it is reached only by a value
// outside the enumerators.
QString stateName(ScheduleState state) {
    switch (state) {
        case ScheduleState::NotSet:
            return QStringLiteral("NotSet");
        case ScheduleState::Running:
            return QStringLiteral("Running");
        case ScheduleState::Refused:
            return QStringLiteral("Refused");
    }
    return QStringLiteral("?");
}

// std::visit needs a handler for each alternative of the event, so a new event type has to get its
// line here before the test builds. The returned texts are what the rows compare against, so a
// change of wording has to be made in the rows too.
QString describe(const ScheduledRestartEvent& event) {
    return std::visit(
        EventHandlers{
            [](const ScheduleNoProgram&) { return QStringLiteral("no program"); },
            [](const ScheduleStateSeen& e) {
                // The two-argument arg() fills %1 and %2 in one pass; the hours then take the
                // remaining %3.
                return QStringLiteral("state %1 was %2 hours %3")
                    .arg(stateName(e.state), stateName(e.previous))
                    .arg(e.hours);
            },
            [](const ScheduleHoursOverflow& e) {
                return QStringLiteral("overflow %1").arg(e.hours);
            },
            [](const ScheduleTimerRefused&) { return QStringLiteral("timer refused"); },
            [](const ScheduleEnabled& e) {
                return QStringLiteral("enabled %1 every %2").arg(e.path).arg(e.hours);
            },
            [](const ScheduleTriggered& e) { return QStringLiteral("triggered %1").arg(e.path); },
        },
        event);
}

// The space and the non-ASCII characters are deliberate test data: the rows expect the path to
// reach the rule, the events and the start call unchanged.
const QString kPath = QStringLiteral("/opt/报表 v2/report");
// 3,600,000 ms. As an int, 596 hours still fit (2,145,600,000), while 597 would not (2,149,200,000
// against 2,147,483,647), so expected intervals may be computed only up to 596.
constexpr int kHourMs = 3600 * 1000;

// A schedule over the fakes, everything it does in the journal. The rule lets every path
// start until a step refuses it.
struct Rig {
    // Members are built in this order and destroyed in reverse: the journal has to outlive the
    // fake and the schedule that refer to it. The callbacks capture this, so a Rig must stay where
    // it was built.
    Journal journal;
    FakeProcessControl processes{journal};
    bool allowed = true;
    ScheduledRestart schedule{
        processes, journal.clock,
        [this](const QString& path, bool userAsked) {
            // Noted before the answer is given, so a refusal shows in the journal as well. The
            // flag is read at each call, which lets a "refuse" step take effect on the next apply
            // or trigger.
            journal.note(QStringLiteral("rule %1 %2").arg(path, userAsked ? "user" : "timer"));
            return allowed;
        },
        [this](const ScheduledRestartEvent& event) {
            journal.note(QStringLiteral("event ") + describe(event));
        },
        [this](const TrackedProgramEvent& event) {
            journal.note(QStringLiteral("program ") + describeProgramEvent(event));
        }};

    // "apply <hours text>", "apply-nopath <hours text>", "trigger", "trigger-nopath", "refuse"
    // (the rule refuses from now on), "end" (the held instance has ended).
    void run(const QString& step) {
        // "apply 5" gives the verb "apply" and the hours "5"; a step without a space gives empty
        // hours. The "end" step only changes what the fake will answer, so the schedule is not
        // told that its instance is gone.
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString hours = step.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("apply"))
            schedule.apply(kPath, hours);
        else if (verb == QLatin1String("apply-nopath"))
            schedule.apply(QString(), hours);
        else if (verb == QLatin1String("trigger"))
            schedule.trigger(kPath);
        else if (verb == QLatin1String("trigger-nopath"))
            schedule.trigger(QString());
        else if (verb == QLatin1String("refuse"))
            allowed = false;
        else if (verb == QLatin1String("end"))
            processes.running = false;
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
};

}  // namespace

// Each test builds its own schedule, so nothing carries over between rows or slots.
class TestScheduledRestart : public QObject {
    Q_OBJECT

private slots:
    // The set-up steps run first; the journal shows only what the last step did.
    void sequences_data() {
        // The values in a row must follow this column order and have these exact types, hence 0u
        // and 100u for the pid.
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("journal");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("hours");
        QTest::addColumn<bool>("timerActive");
        // A stopped timer keeps its last interval, so this column can be non-zero while
        // timerActive is false.
        QTest::addColumn<int>("interval");
        QTest::addColumn<uint>("pid");

        const QString startable = QStringLiteral("isStartableFile ") + kPath;
        const QString start = QStringLiteral("start ") + kPath;
        // The first start in a fresh rig gets pid 100 and the second 101, so the pid column tells
        // whether the last step started anything.
        const QString started100 = "program started " + kPath + " pid 100";
        const QString started101 = "program started " + kPath + " pid 101";

        // The hours stay at 1 although the text says 5: the missing path ends the apply before the
        // text is stored.
        QTest::newRow("apply without a program asks for one and arms nothing")
            << QStringList{} << "apply-nopath 5"
            << QStringList{"event no program", "event state NotSet was NotSet hours 1"} << "NotSet"
            << 1 << false << 0 << 0u;
        QTest::newRow("apply starts the program and arms the timer")
            << QStringList{} << "apply 5"
            << QStringList{"rule " + kPath + " user",
                           "event state Running was NotSet hours 5",
                           "event enabled " + kPath + " every 5",
                           startable,
                           start,
                           started100}
            << "Running" << 5 << true << 5 * kHourMs << 100u;
        // The held handle 11 is asked whether it still runs; it does, so only the timer changes,
        // to 2 hours (7,200,000 ms), and the pid stays 100.
        QTest::newRow("apply while the program runs starts no second one")
            << QStringList{"apply 5"} << "apply 2"
            << QStringList{"rule " + kPath + " user", "event state Running was Running hours 2",
                           "event enabled " + kPath + " every 2", "isRunning 11"}
            << "Running" << 2 << true << 2 * kHourMs << 100u;
        QTest::newRow("apply after the program ended lets go of it and starts it")
            << QStringList{"apply 5", "end"} << "apply 5"
            << QStringList{"rule " + kPath + " user",
                           "event state Running was Running hours 5",
                           "event enabled " + kPath + " every 5",
                           "isRunning 11",
                           "closeHandle 11",
                           startable,
                           start,
                           started101}
            << "Running" << 5 << true << 5 * kHourMs << 101u;
        // The hours are stored before the rule is asked, so the refusal already reports 5 while
        // the interval is still 0.
        QTest::newRow("apply refused stores the hours and arms nothing")
            << QStringList{"refuse"} << "apply 5"
            << QStringList{"rule " + kPath + " user", "event state Refused was NotSet hours 5"}
            << "Refused" << 5 << false << 0 << 0u;
        // The new 3 hours are stored but never reach the timer, which is stopped with the old
        // 5-hour interval. No kill appears and the pid is still held.
        QTest::newRow("apply refused stops the timer and leaves what runs")
            << QStringList{"apply 5", "refuse"} << "apply 3"
            << QStringList{"rule " + kPath + " user", "event state Refused was Running hours 3"}
            << "Refused" << 3 << false << 5 * kHourMs << 100u;
        // The overflow is found before the rule is asked, so no rule line appears. Afterwards
        // hours() says 597 while the timer still runs at 5 hours.
        QTest::newRow("overflowing hours are stored, the rest left as it was")
            << QStringList{"apply 5"} << "apply 597" << QStringList{"event overflow 597"}
            << "Running" << 597 << true << 5 * kHourMs << 100u;
        QTest::newRow("apply without a program after one ran leaves the timer and program")
            << QStringList{"apply 5"} << "apply-nopath 2"
            << QStringList{"event no program", "event state NotSet was Running hours 5"} << "NotSet"
            << 5 << true << 5 * kHourMs << 100u;
        // The kill opens its own handle 7 by pid and closes it; only then is the held handle 11
        // released. The one-second pause lies between the kill and the new start. No state event
        // is told when the rule allows a trigger.
        QTest::newRow("trigger with a held instance: kill, release, pause, start")
            << QStringList{"apply 5"} << "trigger"
            << QStringList{"rule " + kPath + " timer",
                           "event triggered " + kPath,
                           "program restart kills pid 100",
                           "openProcess 100",
                           "terminate 7",
                           "program killed pid 100",
                           "closeHandle 7",
                           "closeHandle 11",
                           "sleep 1000",
                           "program restart starts " + kPath,
                           startable,
                           start,
                           started101}
            << "Running" << 5 << true << 5 * kHourMs << 101u;
        // Unlike apply, trigger does not ask isRunning first, so the journal is the same as for a
        // live instance.
        QTest::newRow("trigger with an instance that ended still tries the kill")
            << QStringList{"apply 5", "end"} << "trigger"
            << QStringList{"rule " + kPath + " timer",
                           "event triggered " + kPath,
                           "program restart kills pid 100",
                           "openProcess 100",
                           "terminate 7",
                           "program killed pid 100",
                           "closeHandle 7",
                           "closeHandle 11",
                           "sleep 1000",
                           "program restart starts " + kPath,
                           startable,
                           start,
                           started101}
            << "Running" << 5 << true << 5 * kHourMs << 101u;
        // With nothing to kill there is no pause either. A trigger does not arm the timer or
        // change the state, so both stay as in a fresh schedule.
        QTest::newRow("trigger holding nothing starts at once")
            << QStringList{} << "trigger"
            << QStringList{"rule " + kPath + " timer",
                           "event triggered " + kPath,
                           "program restart starts " + kPath,
                           startable,
                           start,
                           started100}
            << "NotSet" << 1 << false << 0 << 100u;
        QTest::newRow("trigger without a program does nothing")
            << QStringList{"apply 5"} << "trigger-nopath" << QStringList{} << "Running" << 5 << true
            << 5 * kHourMs << 100u;
        // Here a refusal changes only the state; a refused apply, by contrast, also stops the
        // timer.
        QTest::newRow("trigger refused kills nothing and leaves the timer")
            << QStringList{"apply 5", "refuse"} << "trigger"
            << QStringList{"rule " + kPath + " timer", "event state Refused was Running hours 5"}
            << "Refused" << 5 << true << 5 * kHourMs << 100u;
    }

    void sequences() {
        QFETCH(QStringList, setup);
        QFETCH(QString, step);
        QFETCH(QStringList, journal);
        QFETCH(QString, state);
        QFETCH(int, hours);
        QFETCH(bool, timerActive);
        QFETCH(int, interval);
        QFETCH(uint, pid);

        Rig rig;
        for (const QString& before : setup) rig.run(before);
        // Drops what the set-up steps wrote; the state they left in the schedule stays and is what
        // the last step acts on.
        rig.journal.lines.clear();
        rig.run(step);
        // The same closing line is added to the expected list below, so a row that expects silence
        // compares {"end"} with {"end"} rather than two empty lists.
        rig.journal.note(QStringLiteral("end"));

        QCOMPARE(rig.journal.lines, journal + QStringList{QStringLiteral("end")});
        QCOMPARE(stateName(rig.schedule.state()), state);
        QCOMPARE(rig.schedule.hours(), hours);
        QCOMPARE(rig.schedule.timer()->isActive(), timerActive);
        QCOMPARE(rig.schedule.timer()->interval(), interval);
        QCOMPARE(rig.schedule.program().pid(), pid);
    }

    // The hours box's text: a number, 1 when it is none or below 1; an interval that leaves 32
    // bits (0 here) is refused after the hours were stored, and nothing else happens.
    void hoursText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("interval");
        QTest::newRow("empty") << "" << 1 << kHourMs;
        QTest::newRow("zero") << "0" << 1 << kHourMs;
        QTest::newRow("negative") << "-3" << 1 << kHourMs;
        QTest::newRow("not a number") << "abc" << 1 << kHourMs;
        QTest::newRow("a list item") << "24" << 24 << 24 * kHourMs;
        // A leading $ marks hexadecimal: $C is 12, giving 43,200,000 ms.
        QTest::newRow("hexadecimal") << "$C" << 12 << 12 * kHourMs;
        QTest::newRow("the most that fits") << "596" << 596 << 596 * kHourMs;
        // The interval is 0 because a fresh schedule's timer was never set; hoursText() takes this
        // 0 as the sign that the row overflows.
        QTest::newRow("one more overflows") << "597" << 597 << 0;
        QTest::newRow("the largest number overflows") << "2147483647" << 2147483647 << 0;
    }

    void hoursText() {
        QFETCH(QString, text);
        QFETCH(int, hours);
        QFETCH(int, interval);

        Rig rig;
        rig.schedule.apply(kPath, text);

        QCOMPARE(rig.schedule.hours(), hours);
        QCOMPARE(rig.schedule.timer()->interval(), interval);
        QCOMPARE(rig.schedule.timer()->isActive(), interval != 0);
        if (interval == 0) {
            // Comparing the whole journal also proves that the rule was not asked and no process
            // call was made.
            QCOMPARE(rig.journal.lines,
                     QStringList{QStringLiteral("event overflow %1").arg(hours)});
            QCOMPARE(rig.schedule.state(), ScheduleState::NotSet);
            QCOMPARE(rig.schedule.program().pid(), 0u);
        } else {
            // Only the enabled line matters here, since the full order of an apply is compared in
            // sequences().
            QVERIFY(rig.journal.lines.contains(
                QStringLiteral("event enabled %1 every %2").arg(kPath).arg(hours)));
        }
    }

    // An error raised by the listener ends the apply where it was told: an overflow leaves the
    // timer and program untouched, as the window's error box expects.
    void listenerErrorEndsTheApply() {
        Journal journal;
        FakeProcessControl processes(journal);
        bool ruleAsked = false;
        // Built without Rig because this listener has to throw. Neither callback writes to the
        // journal, so a line in it could come only from the fakes.
        ScheduledRestart schedule(
            processes, journal.clock,
            [&](const QString&, bool) {
                ruleAsked = true;
                return true;
            },
            [](const ScheduledRestartEvent& event) {
                if (std::holds_alternative<ScheduleHoursOverflow>(event))
                    throw std::runtime_error("overflow");
            },
            {});
        // 600 hours are 2,160,000,000 ms, past the largest 32-bit int, so the overflow event is
        // raised and its exception must pass through apply() to the caller.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, schedule.apply(kPath, QStringLiteral("600")));
        QCOMPARE(schedule.hours(), 600);
        QVERIFY(!ruleAsked);
        QVERIFY(!schedule.timer()->isActive());
        QCOMPARE(journal.lines, QStringList{});
    }

    // Hours set from the settings file are kept as given until an apply: the rule for the
    // box's text is not theirs.
    void hoursFromSettingsKeptAsGiven() {
        Rig rig;
        rig.schedule.setHours(-4);
        QCOMPARE(rig.schedule.hours(), -4);
        // Without a path the apply ends before it reads the text, so -4 survives; the next apply
        // has a path and replaces it with 7.
        rig.schedule.apply(QString(), QStringLiteral("7"));
        QCOMPARE(rig.schedule.hours(), -4);
        rig.schedule.apply(kPath, QStringLiteral("7"));
        QCOMPARE(rig.schedule.hours(), 7);
        QCOMPARE(rig.schedule.path(), kPath);
    }
};

// Provides a QCoreApplication, which is enough for QTimer and needs no display. The .moc include
// below is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestScheduledRestart)
#include "tst_scheduledrestart.moc"
