/*
 * Replays scripted sequences of watch events into a StateReports and checks which reports come
 * out, mainly that a lasting fault is told once and not on each pass. Script::run turns a step
 * word into the events of that step, the reporter's callback appends each report to a vector, and
 * briefs() flattens that vector into short strings for comparison. Time comes from a FakeClock
 * that the "wait" steps move on, so durations are exact. The reporter remembers what it has
 * already told, so the order of steps matters and each table row begins with a new Script.
 */
#include <chrono>
#include <vector>

#include <QStringList>
#include <QTest>

#include "FakeClock.h"
#include "watch/StateReports.h"

using namespace tarnwick::watch;
using namespace std::chrono_literals;

namespace {

// The expected columns compare against these exact strings, so a changed spelling fails the rows.
// There is no default case, which lets a compiler that checks enum switches point at an enumerator
// added later; until it gets a case it comes out as "?".
QString kindName(ReportKind kind) {
    switch (kind) {
        case ReportKind::WatchingStarted:
            return "WatchingStarted";
        case ReportKind::WatchingStopped:
            return "WatchingStopped";
        case ReportKind::ServiceDown:
            return "ServiceDown";
        case ReportKind::ServiceRunningAgain:
            return "ServiceRunningAgain";
        case ReportKind::ServiceStartFailed:
            return "ServiceStartFailed";
        case ReportKind::PortDown:
            return "PortDown";
        case ReportKind::PortAnsweringAgain:
            return "PortAnsweringAgain";
        case ReportKind::ProgramStartFailed:
            return "ProgramStartFailed";
        case ReportKind::CrashLoop:
            return "CrashLoop";
        case ReportKind::ScheduledRestartDone:
            return "ScheduledRestartDone";
        case ReportKind::ScheduledRestartFailed:
            return "ScheduledRestartFailed";
        case ReportKind::NotificationFailed:
            return "NotificationFailed";
    }
    return "?";
}

// Information is shortened to "info", the form the expected lists use.
QString levelName(ReportLevel level) {
    switch (level) {
        case ReportLevel::Information:
            return "info";
        case ReportLevel::Warning:
            return "warning";
        case ReportLevel::Error:
            return "error";
    }
    return "?";
}

// A report as the table writes it: kind, level, and the code when there is one.
QString brief(const Report& report) {
    QString text = kindName(report.kind) + ' ' + levelName(report.level);
    // Code 0 counts as no code: a refusal with 1058 gives "ServiceStartFailed error 1058", a
    // timeout just "ServiceStartFailed error".
    if (report.code != 0) text += ' ' + QString::number(report.code);
    return text;
}

// The expected texts further down spell this path out, so changing it here means changing them
// too.
const QString kPortPath = QStringLiteral("/opt/server");
const QString kSchedulePath = QStringLiteral("/opt/report");

// Feeds the reporter what the watches tell for one step of a script, in the order the watches
// tell it.
struct Script {
    // Members are built in the order they are declared. The reporter takes the clock and its
    // callback writes to reports, so both must stand before it.
    FakeClock clock;
    std::vector<Report> reports;
    // The callback captures this, so a Script has to stay where it was built: a copied callback
    // would still write to the first object's vector.
    StateReports reporter{clock, [this](const Report& report) { reports.push_back(report); }};

    // The first word picks the branch, an optional second word is its argument: "wait 60" gives
    // what = "wait" and number = 60.
    void run(const QString& step) {
        const QStringList words = step.split(' ');
        const QString& what = words[0];
        // Falls back to 0 when there is no second word, and toUInt also gives 0 for a word that is
        // no number, such as the path in "port-refused /opt/other", whose branch reads the word
        // itself.
        const std::uint32_t number = words.size() > 1 ? words[1].toUInt() : 0;
        if (what == "wait") {
            clock.pass(std::chrono::seconds(number));
        } else if (what == "service-running") {
            reporter.see(ServiceStateSeen{ServiceState::Running});
        } else if (what == "service-starts") {  // down, and the start brings it up
            reporter.see(ServiceStateSeen{ServiceState::NotRunning});
            reporter.see(ServiceStartAttempt{});
            reporter.see(ServiceStartSent{});
            // Both this state and ServiceStarted say that the service is up, yet the rows expect a
            // single ServiceRunningAgain for the pair.
            reporter.see(ServiceStateSeen{ServiceState::Running});
            reporter.see(ServiceStarted{});
        } else if (what == "service-refused") {  // down, the manager refuses the start
            reporter.see(ServiceStateSeen{ServiceState::NotRunning});
            reporter.see(ServiceStartAttempt{});
            // The code comes with this event, while the closing ServiceStartFailed has none. The
            // one report with its code therefore needs both events, in this order.
            reporter.see(ServiceStartRefused{number});
            reporter.see(ServiceStartFailed{});
        } else if (what == "service-no-manager") {
            reporter.see(ServiceStateSeen{ServiceState::NotRunning});
            reporter.see(ServiceStartAttempt{});
            // The code comes from a different event than in "service-refused", but the attempt
            // ends with the same ServiceStartFailed.
            reporter.see(ManagerOpenFailed{number});
            reporter.see(ServiceStartFailed{});
        } else if (what == "service-times-out") {
            reporter.see(ServiceStateSeen{ServiceState::NotRunning});
            reporter.see(ServiceStartAttempt{});
            reporter.see(ServiceStartSent{});
            // Nothing in this sequence carries a code, so the report must show none.
            reporter.see(ServiceStartTimedOut{});
            reporter.see(ServiceStartFailed{});
        } else if (what == "service-name-invalid") {  // as each pass tells it
            reporter.see(ServiceStateSeen{ServiceState::NameInvalid});
            reporter.see(ServiceNameRefused{"reboot.target"});
        } else if (what == "port-answers") {
            // The second value is Unknown in each port step, whatever came before, so it tells the
            // reporter nothing. Whether "open" is news has to come from the reporter's own memory
            // of an earlier closed port.
            reporter.see(PortStateSeen{PortState::Open, PortState::Unknown});
        } else if (what == "port-down-restarted") {
            reporter.see(PortStateSeen{PortState::Closed, PortState::Unknown});
            reporter.see(PortNotAnswering{8080});
            // The port program and the scheduled program send the same event types. The method
            // that takes them, seePortProgram or seeScheduledProgram, is what tells the two apart.
            reporter.seePortProgram(RestartKilling{42});
            reporter.seePortProgram(ProcessKilled{42});
            reporter.seePortProgram(RestartStarting{kPortPath});
            reporter.seePortProgram(ProgramStarted{kPortPath, 43});
        } else if (what == "port-down-start-fails") {
            reporter.see(PortStateSeen{PortState::Closed, PortState::Unknown});
            reporter.see(PortNotAnswering{8080});
            // No RestartKilling comes first here: the step plays a restart that has no process to
            // kill.
            reporter.seePortProgram(RestartStarting{kPortPath});
            reporter.seePortProgram(ProgramStartFailed{number});
        } else if (what == "port-down-file-missing") {
            reporter.see(PortStateSeen{PortState::Closed, PortState::Unknown});
            reporter.see(PortNotAnswering{8080});
            reporter.seePortProgram(RestartStarting{kPortPath});
            reporter.seePortProgram(ProgramFileMissing{kPortPath});
        } else if (what == "port-crash-loop") {  // as the watch tells it after a restart
            // The time of day stands before the date: 3, 0, 7, 2026, 12, 18 is shown as 2026-12-18
            // 03:00:07 in the text test. The event has neither port nor path.
            reporter.see(CrashLoopFound{number, {3, 0, 7, 2026, 12, 18}});
        } else if (what == "port-refused") {
            // value() returns its default when the index is out of range, so a plain
            // "port-refused" refuses kPortPath; words[1] would not be allowed there.
            reporter.programRefused(ReportWatch::Port, words.value(1, kPortPath));
        } else if (what == "schedule-applied") {
            reporter.see(ScheduleEnabled{kSchedulePath, 12});
            // A start with no ScheduleTriggered and no restart events before it, which must not be
            // reported as a scheduled restart.
            reporter.seeScheduledProgram(ProgramStarted{kSchedulePath, 50});
            reporter.see(ScheduleStateSeen{ScheduleState::Running, ScheduleState::NotSet, 12});
        } else if (what == "schedule-restarts") {
            // The trigger and the restart events ahead of ProgramStarted are what set this step
            // apart from "schedule-applied"; here the start is told as ScheduledRestartDone.
            reporter.see(ScheduleTriggered{kSchedulePath});
            reporter.seeScheduledProgram(RestartKilling{50});
            reporter.seeScheduledProgram(ProcessKilled{50});
            reporter.seeScheduledProgram(RestartStarting{kSchedulePath});
            reporter.seeScheduledProgram(ProgramStarted{kSchedulePath, 51});
        } else if (what == "schedule-start-fails") {
            reporter.see(ScheduleTriggered{kSchedulePath});
            reporter.seeScheduledProgram(RestartStarting{kSchedulePath});
            reporter.seeScheduledProgram(ProgramStartFailed{number});
        } else if (what == "schedule-refused") {
            reporter.programRefused(ReportWatch::Schedule, kSchedulePath);
            // The refusal reaches the reporter twice, through programRefused and as a state, and
            // the two together may give only one report.
            reporter.see(ScheduleStateSeen{ScheduleState::Refused, ScheduleState::Running, 12});
        } else {
            // QFAIL records the failure and returns from run() only. runAll() goes on with the
            // next step and the test function with its comparisons, so a misspelled step can bring
            // further failures after this one.
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    // May be called more than once on a Script: the reporter's memory, the clock and the collected
    // reports carry on from the last call.
    void runAll(const QStringList& steps) {
        for (const QString& step : steps) run(step);
    }
    // Covers the reports since the Script was built, as nothing clears the vector between runs.
    QStringList briefs() const {
        QStringList all;
        for (const Report& report : reports) all << brief(report);
        return all;
    }
};

// Gives 2 * count entries: times(2, "x") is x, wait 60, x, wait 60. The wait after the last step
// also puts a minute before whatever the row adds next.
QStringList times(int count, const QString& step) {
    QStringList steps;
    for (int i = 0; i < count; ++i) steps << step << "wait 60";
    return steps;
}

}  // namespace

class TestStateReports : public QObject {
    Q_OBJECT

private slots:
    // QFETCH finds a column by name and checks its type, so the names here must match the
    // variables in the test function.
    void changesAreReportedOnce_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("running service: nothing") << times(5, "service-running") << QStringList{};
        // Ten refused passes, a minute apart, add nothing after the first; the final
        // "service-running" closes the outage with one report.
        QTest::newRow("down, ten failed passes, running: three reports")
            << QStringList{"service-running"} + times(10, "service-refused 1058") +
                   QStringList{"service-running"}
            << QStringList{"ServiceDown warning", "ServiceStartFailed error 1058",
                           "ServiceRunningAgain info"};
        // The whole outage lies inside one step: the start works, so there is no
        // ServiceStartFailed, and the later "service-running" adds nothing.
        QTest::newRow("down and started in the same pass")
            << QStringList{"service-running", "service-starts", "service-running"}
            << QStringList{"ServiceDown warning", "ServiceRunningAgain info"};
        // The service has not been seen running before, and being down is still reported.
        QTest::newRow("down at the first pass")
            << QStringList{"service-refused 13", "service-refused 13"}
            << QStringList{"ServiceDown warning", "ServiceStartFailed error 13"};
        // Recovery clears what was remembered: code 5 is told in the first outage and again in the
        // second, while its repeat within the second stays silent.
        QTest::newRow("failing again after a recovery is new")
            << QStringList{"service-refused 5", "service-running", "service-refused 5",
                           "service-refused 5"}
            << QStringList{"ServiceDown warning", "ServiceStartFailed error 5",
                           "ServiceRunningAgain info", "ServiceDown warning",
                           "ServiceStartFailed error 5"};
        // A different code within the same outage is not a change. 5 is told, and the later 1058
        // is dropped because the start was already reported as failing.
        QTest::newRow("the first failure's code is the one told")
            << QStringList{"service-no-manager 5", "service-refused 1058"}
            << QStringList{"ServiceDown warning", "ServiceStartFailed error 5"};
        QTest::newRow("a start that times out has no code")
            << QStringList{"service-times-out", "service-times-out"}
            << QStringList{"ServiceDown warning", "ServiceStartFailed error"};
        // NameInvalid is not NotRunning, so no ServiceDown is expected, only the failed start.
        QTest::newRow("an invalid name, pass after pass: once")
            << times(4, "service-name-invalid") << QStringList{"ServiceStartFailed error"};

        QTest::newRow("port answering: nothing") << times(3, "port-answers") << QStringList{};
        // The program starts on each of the four passes, but a successful start does not count as
        // recovery. Only the open port does, and the second "port-answers" is no longer news.
        QTest::newRow("port down, restarted each pass, answers again")
            << QStringList{"port-answers"} + times(4, "port-down-restarted") +
                   QStringList{"port-answers", "port-answers"}
            << QStringList{"PortDown warning", "PortAnsweringAgain info"};
        QTest::newRow("port down, program cannot start, pass after pass")
            << times(5, "port-down-start-fails 2")
            << QStringList{"PortDown warning", "ProgramStartFailed error 2"};
        // Port and program are remembered separately. The successful start in the second step ends
        // the first start failure, so code 8 is told as a new one, while PortDown is not repeated
        // because the port stayed closed all along.
        QTest::newRow("program missing, then starts, then fails again")
            << QStringList{"port-down-file-missing", "port-down-restarted",
                           "port-down-start-fails 8", "port-answers"}
            << QStringList{"PortDown warning", "ProgramStartFailed error",
                           "ProgramStartFailed error 8", "PortAnsweringAgain info"};
        // The restarts after the crash loop must not bring PortDown back: the outage began before
        // the loop and ends with "port-answers".
        QTest::newRow("a crash loop, told once by the watch, between down and answering")
            << times(3, "port-down-restarted") + QStringList{"port-crash-loop 3"} +
                   times(2, "port-down-restarted") + QStringList{"port-answers"}
            << QStringList{"PortDown warning", "CrashLoop error", "PortAnsweringAgain info"};
        // The memory is kept by path: four refusals over two paths give two reports.
        QTest::newRow("refused by the rights check: once per path")
            << QStringList{"port-refused", "port-refused", "port-refused /opt/other",
                           "port-refused /opt/other"}
            << QStringList{"ProgramStartFailed error", "ProgramStartFailed error"};

        QTest::newRow("schedule applied: its first start is no restart")
            << QStringList{"schedule-applied"} << QStringList{};
        QTest::newRow("each scheduled restart is told")
            << QStringList{"schedule-applied", "schedule-restarts", "schedule-restarts"}
            << QStringList{"ScheduledRestartDone info", "ScheduledRestartDone info"};
        // The second failure with code 2 is silent. The restart that works ends that failure, so
        // code 5 is told.
        QTest::newRow("scheduled restart failing: once until it works")
            << QStringList{"schedule-applied", "schedule-start-fails 2", "schedule-start-fails 2",
                           "schedule-restarts", "schedule-start-fails 5"}
            << QStringList{"ScheduledRestartFailed error 2", "ScheduledRestartDone info",
                           "ScheduledRestartFailed error 5"};
        // A refusal is told as ScheduledRestartFailed for the schedule, but as ProgramStartFailed
        // for the port.
        QTest::newRow("scheduled program refused at each trigger: once")
            << QStringList{"schedule-refused", "schedule-refused"}
            << QStringList{"ScheduledRestartFailed error"};
    }
    void changesAreReportedOnce() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        Script script;
        script.runAll(steps);
        QCOMPARE(script.briefs(), expected);
    }

    // How long the service was down comes from the monotonic clock, from the pass that found
    // it down to the pass that found it running.
    void recoveryTellsHowLongItWasDown_data() {
        QTest::addColumn<int>("downSeconds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("seconds") << 42 << "42 秒";
        // 605 seconds are 10 full minutes with 5 seconds over.
        QTest::newRow("minutes") << 600 + 5 << "10 分 5 秒";
        // 7650 seconds are 2 hours, 7 minutes and 30 seconds; from an hour up the text leaves the
        // seconds out.
        QTest::newRow("hours") << 2 * 3600 + 7 * 60 + 30 << "2 小时 7 分";
    }
    void recoveryTellsHowLongItWasDown() {
        QFETCH(int, downSeconds);
        QFETCH(QString, shown);
        Script script;
        // The 30 seconds before the outage must not count: in the first row 72 seconds pass in
        // all, and 42 are expected.
        script.runAll({"service-running", "wait 30", "service-refused 1058",
                       QStringLiteral("wait %1").arg(downSeconds), "service-running"});
        // Guards the index below, as QCOMPARE leaves the function on a mismatch. The three are
        // ServiceDown, ServiceStartFailed and ServiceRunningAgain.
        QCOMPARE(script.reports.size(), size_t(3));
        // Refers into the vector, which may reallocate when the next runAll() adds reports, so it
        // must not be read after that call.
        const Report& again = script.reports[2];
        QCOMPARE(again.kind, ReportKind::ServiceRunningAgain);
        QCOMPARE(again.watch, ReportWatch::Service);
        // The field keeps the exact seconds even where the text drops some: 7650 beside "2 小时 7
        // 分".
        QCOMPARE(again.fields.at("down_seconds"), QString::number(downSeconds));
        QVERIFY2(again.text.endsWith(shown), qPrintable(again.text));

        // Runs on the same Script, where the clock has already moved on, so the port's outage must
        // be timed from its own start and not from the service's.
        script.runAll(
            {"port-down-restarted", QStringLiteral("wait %1").arg(downSeconds), "port-answers"});
        const Report& answering = script.reports.back();
        QCOMPARE(answering.kind, ReportKind::PortAnsweringAgain);
        QCOMPARE(answering.fields.at("down_seconds"), QString::number(downSeconds));
        QVERIFY2(answering.text.endsWith(shown), qPrintable(answering.text));
    }

    // The texts name what failed and how, with the system's code, in the window's style.
    void textsNameWhatAndTheCode() {
        Script script;
        // Has to come before the steps, because the service events they send carry no name, yet
        // the texts must show it.
        script.reporter.see(WatchedServiceNamed{"mssql-server.service"});
        script.runAll({"service-refused 1058", "port-down-start-fails 13"});
        QCOMPARE(script.reports.size(), size_t(4));
        QCOMPARE(
            script.reports[0].text,
            QStringLiteral("检测到 SQL Server 服务 mssql-server.service 未运行，正在尝试启动"));
        QCOMPARE(script.reports[1].text,
                 QStringLiteral("SQL Server 服务 mssql-server.service 无法启动："
                                "服务管理器拒绝启动，错误码：1058，下一周期将重试"));
        QCOMPARE(script.reports[1].fields.at("service"), QStringLiteral("mssql-server.service"));
        // Joins two events: the port comes from PortNotAnswering, the path from the
        // RestartStarting that follows it.
        QCOMPARE(script.reports[2].text,
                 QStringLiteral("检测到端口 8080 不通，重新启动 EXE：/opt/server"));
        // ProgramStartFailed brings only the code; the path is the one remembered from
        // RestartStarting.
        QCOMPARE(script.reports[3].text, QStringLiteral("启动 EXE 失败：/opt/server，错误码：13"));
        QCOMPARE(script.reports[3].code, 13u);
        QCOMPARE(script.reports[3].fields.at("path"), kPortPath);

        // The port is still down from the run above, so the restart adds no report and the crash
        // loop is the last one. Its port and path come from earlier events.
        script.runAll({"port-down-restarted", "port-crash-loop 3"});
        QCOMPARE(script.reports.back().kind, ReportKind::CrashLoop);
        QCOMPARE(script.reports.back().text,
                 QStringLiteral("EXE 反复重启：自 2026-12-18 03:00:07 起已连续重启 3 次，端口 8080 "
                                "始终不通：/opt/server"));
        QCOMPARE(script.reports.back().fields.at("restarts"), QStringLiteral("3"));
    }

    void watchingStartsAndStops_data() {
        // Held as int because a test column needs a type known to Qt's meta-type system; the test
        // casts it back to StopReason.
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("field");
        QTest::newRow("user") << int(StopReason::UserClosed) << "用户选择了“关闭”"
                              << "user";
        QTest::newRow("session") << int(StopReason::SessionEnded) << "会话结束（注销或关机）"
                                 << "session";
        QTest::newRow("signal") << int(StopReason::Signal) << "系统要求程序结束（终止信号）"
                                << "signal";
    }
    void watchingStartsAndStops() {
        QFETCH(int, reason);
        QFETCH(QString, why);
        QFETCH(QString, field);
        Script script;
        script.reporter.watchingStarted(
            {"/srv/tarnwick.ini", "mssql-server.service", kPortPath, 8080, QString(), 12});
        script.reporter.watchingStopped(static_cast<StopReason>(reason));
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(script.briefs(), (QStringList{"WatchingStarted info", "WatchingStopped info"}));
        const Report& started = script.reports[0];
        QCOMPARE(started.text,
                 QStringLiteral("Tarnwick 开始监视：设置文件 /srv/tarnwick.ini，SQL Server 服务 "
                                "mssql-server.service，EXE /opt/server（端口 8080），"
                                "定时重启 EXE 未选择"));
        QCOMPARE(started.fields.at("settings"), QStringLiteral("/srv/tarnwick.ini"));
        QCOMPARE(started.fields.at("port"), QStringLiteral("8080"));
        QCOMPARE(script.reports[1].text, QStringLiteral("Tarnwick 停止监视：") + why);
        // The field holds a short fixed word for the reason, apart from the Chinese wording in the
        // text.
        QCOMPARE(script.reports[1].fields.at("reason"), field);
    }
};

// Runs the tests under a QCoreApplication, without any GUI.
QTEST_GUILESS_MAIN(TestStateReports)
#include "tst_statereports.moc"
