// The scheduled restart on the real window, with real child processes (the sleeper program) and
// the real clock. The ticks are driven directly: nobody waits hours for the timer.
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include "LogTexts.h"
#include "RecordingClock.h"
#include "TestMain.h"
#include "WindowUnderTest.h"
#include "app/Errors.h"
#include "app/MainForm.h"
#include "app/StatusLine.h"
#include "core/TextEncoding.h"
#include "platform/AnsiCodePage.h"
#include "platform/SystemPlatform.h"
#ifdef _WIN32
#include "WinProcessTools.h"
#else
#include "ProcessTestTools.h"
#endif

namespace {

// SLEEPER_PATH has to expand to a string literal, because QStringLiteral takes nothing else.
// initTestCase stops the run when no executable file is found there.
const QString kSleeper = QStringLiteral(SLEEPER_PATH);
// The caption while no schedule is in force. A refused apply must put it back, and an overflow on
// a fresh window or the mere choice of a program must leave it standing.
const QString kNoSchedule = QStringLiteral("定时重启：未设置");

#ifdef _WIN32

std::vector<std::uint32_t> runningChildren() {
    // Wine starts its desktop and a console host from the first program of a prefix; neither is
    // a program of the window's.
    std::vector<std::uint32_t> children =
        wintools::childProcesses({L"explorer.exe", L"conhost.exe"});
    // Ended processes are dropped, so that both variants of this function return running programs
    // only.
    std::erase_if(children, [](std::uint32_t pid) { return !wintools::isRunning(pid); });
    return children;
}

bool running(std::uint32_t pid) { return wintools::isRunning(pid); }
bool gone(std::uint32_t pid) { return wintools::isGone(pid); }
void killChild(std::uint32_t pid) { wintools::killChild(pid); }
// Here the same call as killChild. On Linux the two differ: killChild checks whose child it is,
// this one signals the pid at once.
void endFromOutside(std::uint32_t pid) { wintools::killChild(pid); }
// What TerminateProcess says of a process that has already ended.
constexpr int kEndedProcessError = ERROR_ACCESS_DENIED;
QString executableOf(std::uint32_t pid) { return wintools::executableOf(pid); }
// CreateProcess adds no extension to a program's name.
const QString kOtherSleeper = QStringLiteral("other sleeper.exe");
// Windows file names are the same in any case.
bool samePath(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

#else

// Tells whether the pid still belongs to a running child of this process, by comparing the parent
// id in its stat fields with our own. A process that has vanished may yield too few fields; the
// size test then answers false before at(1) could go out of range.
bool runningChildOfOurs(std::uint32_t pid) {
    const QList<QByteArray> fields = testtools::statFields(static_cast<pid_t>(pid));
    return fields.size() > 1 && fields.at(1).toInt() == ::getpid() &&
           testtools::isRunning(static_cast<pid_t>(pid));
}

// The children of this test that still run: every program that the window started and that
// has not ended.
std::vector<std::uint32_t> runningChildren() {
    std::vector<std::uint32_t> children;
    for (const pid_t pid : testtools::childProcesses())
        if (testtools::isRunning(pid)) children.push_back(static_cast<std::uint32_t>(pid));
    return children;
}

bool running(std::uint32_t pid) { return testtools::isRunning(static_cast<pid_t>(pid)); }
// Not just the opposite of running(): an ended child stays behind as a zombie until it is reaped.
// Tests wait for gone() to see that the window let go of its handle.
bool gone(std::uint32_t pid) { return testtools::isGone(static_cast<pid_t>(pid)); }

// Kills a running child through a pidfd taken before the check, so that a pid which ended and
// was reused meanwhile is never signalled.
void killChild(std::uint32_t pid) {
    // Fails when no process has this id any more, which leaves nothing to kill.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return;
    if (runningChildOfOurs(pid)) ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    ::close(pidfd);
}

// The window is not told, so it goes on tracking the ended instance. The tests that call this need
// exactly that state.
void endFromOutside(std::uint32_t pid) { ::kill(static_cast<pid_t>(pid), SIGKILL); }
// The error number of a kill that finds no such process. It appears in the log line expected from
// a tick whose tracked instance has already ended.
constexpr int kEndedProcessError = ESRCH;

// The link under /proc can be resolved only while the process lives, so callers must ask before
// they kill it.
QString executableOf(std::uint32_t pid) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}
const QString kOtherSleeper = QStringLiteral("other sleeper");
bool samePath(const QString& a, const QString& b) { return a == b; }

#endif

// The two blanks before the bracket are part of the text, and startedPid insists on them too.
// Tests pass the id from startedPid back in here; a line that is no start line gives 0, and the
// comparison with "(PID=0)" then fails.
QString startLine(const QString& path, std::uint32_t pid) {
    return QStringLiteral("已启动 EXE：") + path + QStringLiteral("  (PID=") +
           QString::number(pid) + QLatin1Char(')');
}

QString enabledLine(const QString& path, int hours) {
    return QStringLiteral("已启用定时重启：") + path + QStringLiteral("，每 ") +
           QString::number(hours) + QStringLiteral(" 小时");
}

QString triggerLine(const QString& path) { return QStringLiteral("定时重启触发：重启 ") + path; }

// The process id that a start line names, or 0 when the line is no start line.
std::uint32_t startedPid(const QString& line) {
    // The id is anchored at the line's end and the path may hold anything, brackets included: a
    // line ending in "my (old) tool  (PID=4711)" gives 4711.
    static const QRegularExpression pattern(QStringLiteral("^已启动 EXE：.*  \\(PID=(\\d+)\\)$"));
    const auto match = pattern.match(line);
    return match.hasMatch() ? match.captured(1).toUInt() : 0;
}

}  // namespace

// Each test gets a fresh window from init(), and cleanup() ends the programs it started. Results
// are read from the log, the tracked process id, the schedule's timer and the presence of the
// settings file. Apart from the error box test, which needs a real click, the form's handlers are
// called directly.
class TestSchedule : public QObject {
    Q_OBJECT

    RecordingClock* clock = nullptr;
    // Takes over the clock that the pointer above refers to, so that pointer is good only until
    // cleanup() resets this one.
    std::unique_ptr<WindowUnderTest> wut;

    // FormCreate is called by hand, before the window is shown. It is also where a stored schedule
    // takes effect, so the settings file must be in place before this call.
    void startWindow() {
        wut->form->FormCreate();
        wut->form->show();
    }

    // The log's entries without their time stamps.
    QStringList logTexts() const { return ::logTexts(*wut->form); }
    // Counts text blocks, which equals the number of entries as long as each takes one line. An
    // empty document also counts as one block, so this relies on start-up having logged something.
    int logCount() const { return wut->form->mmoLog->document()->blockCount(); }
    // Takes a count from logCount() made before the step under test. When nothing was logged
    // since, the list is empty.
    QStringList logSince(int count) const { return logTexts().mid(count); }

    // Fills the box without the file chooser, so the chooser's log entry and its saving of the
    // settings do not happen.
    void setProgram(const QString& path) { wut->form->edtSchExePath->setText(path); }
    // Sets the edit text rather than a list index, so that values outside the list and malformed
    // ones can be entered.
    void setHours(const QString& text) { wut->form->cboSchHours->setEditText(text); }

    // Applies the schedule with these hours and returns the id of the instance it started.
    std::uint32_t applyAndStart(const QString& hours) {
        setHours(hours);
        const int before = logCount();
        wut->form->btnSchApplyClick();
        const QStringList lines = logSince(before);
        // An apply that starts the program logs two entries, the enabled line and then the start
        // line. Any other count returns 0, which is also what happens when an instance is already
        // running and only the enabled line appears.
        if (lines.size() == 2) return startedPid(lines.at(1));
        // Seen once under Wine on a heavily loaded machine; the lines tell why.
        qWarning() << "the apply logged" << lines;
        return 0;
    }

    // Removes the settings file that start-up wrote, so a later save shows by its return.
    bool removeSettings() {
        // The result of the removal is ignored, because the file may not exist. What matters is
        // that it is absent afterwards.
        QFile::remove(wut->platform.iniPath());
        return !QFile::exists(wut->platform.iniPath());
    }
    bool settingsSaved() const { return QFile::exists(wut->platform.iniPath()); }

    // Ends every program the window started, so no test leaves a process behind, and fails
    // the test when one of them ran untracked: it could never be killed by a tick.
    void endStartedPrograms() {
        // Taken from the system and not from the window, so that an instance the window lost track
        // of is found too.
        const std::vector<std::uint32_t> children = runningChildren();
        QStringList programs;
        // The names are collected before the kills, since an ended process no longer tells its
        // executable. They are needed for the failure message below.
        for (const std::uint32_t pid : children) programs.append(executableOf(pid));
        for (const std::uint32_t pid : children) killChild(pid);
        const std::uint32_t tracked = wut->form->exe3Pid();
        // Released before the wait below: an ended child whose handle is still held is not reaped,
        // and gone() would not become true.
        if (tracked != 0) wut->platform.processes->closeHandle(wut->form->exe3Process());
        for (const std::uint32_t pid : children) QTRY_VERIFY_WITH_TIMEOUT(gone(pid), 5000);
        // Checked last, because a failing check returns from this function at once. By now every
        // program has been killed.
        for (std::size_t i = 0; i < children.size(); ++i)
            QVERIFY2(children[i] == tracked,
                     qPrintable(QStringLiteral("untracked instance %1 of %2")
                                    .arg(children[i])
                                    .arg(programs.at(static_cast<qsizetype>(i)))));
    }

private slots:
    void initTestCase() { QVERIFY2(QFileInfo(kSleeper).isExecutable(), qPrintable(kSleeper)); }

    void init() {
        // Wraps the system's clock, so pauses really take their time and are recorded as well.
        auto recording =
            std::make_unique<RecordingClock>(tarnwick::platform::makeSystemPlatform().clock);
        // The pointer must be taken before the move two lines down, which leaves the unique_ptr
        // empty.
        clock = recording.get();
        wut = std::make_unique<WindowUnderTest>(std::move(recording));
        startWindow();
    }

    void cleanup() {
        // Runs after a failed test as well. The form can be missing then, for example when a test
        // stopped between dropping its window and building another.
        if (wut && wut->form) endStartedPrograms();
        wut.reset();
    }

    // The button's handler and ApplySchedule are both entry points, and each has to refuse an
    // empty path with the same result.
    void applyWithoutProgramChangesNothing_data() {
        QTest::addColumn<bool>("throughButtonHandler");
        QTest::newRow("apply button") << true;
        QTest::newRow("ApplySchedule guard") << false;
    }
    void applyWithoutProgramChangesNothing() {
        QFETCH(bool, throughButtonHandler);
        // A status line showing something else, so that resetting its caption shows.
        tarnwick::setCaption(wut->form->lblSchStatus, QStringLiteral("x"));
        // Red is expected to survive: the refusal resets the caption but leaves the colour alone.
        tarnwick::setFontColor(wut->form->lblSchStatus, tarnwick::clRed);
        const int interval = wut->form->TimerSchedule->interval();
        QVERIFY(removeSettings());
        setHours(QStringLiteral("5"));
        const int before = logCount();

        if (throughButtonHandler)
            wut->form->btnSchApplyClick();
        else
            wut->form->ApplySchedule();

        QCOMPARE(logSince(before), QStringList{QStringLiteral("请先选择要定时重启的 EXE")});
        QCOMPARE(wut->form->lblSchStatus->text(), kNoSchedule);
        QCOMPARE(tarnwick::fontColor(wut->form->lblSchStatus), tarnwick::clRed);
        QVERIFY(!wut->form->TimerSchedule->isActive());
        QCOMPARE(wut->form->TimerSchedule->interval(), interval);
        // Still 1, although 5 was typed: the hours are not taken over when there is no program.
        QCOMPARE(wut->form->exe3Hours(), 1);
        QCOMPARE(wut->form->exe3Pid(), 0u);
        QVERIFY(!settingsSaved());
    }

    // The interval is the hours times 3,600,000 milliseconds, so 5 gives 18,000,000. Text that is
    // not a whole number above zero counts as 1 hour, and a leading $ marks a hexadecimal number,
    // so $C is 12.
    void applyArmsTimerFromHoursText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("interval");
        QTest::newRow("zero is taken as 1") << "0" << 1 << 3600000;
        QTest::newRow("negative is taken as 1") << "-5" << 1 << 3600000;
        QTest::newRow("not a number is taken as 1") << "abc" << 1 << 3600000;
        QTest::newRow("empty is taken as 1") << "" << 1 << 3600000;
        QTest::newRow("trailing blank is taken as 1") << "5 " << 1 << 3600000;
        QTest::newRow("typed, not a list item") << "5" << 5 << 18000000;
        QTest::newRow("list item") << "24" << 24 << 86400000;
        QTest::newRow("hexadecimal") << "$C" << 12 << 43200000;
        // 596 * 3,600,000 is 2,145,600,000, just below the 32-bit limit of 2,147,483,647. One hour
        // more no longer fits.
        QTest::newRow("largest that fits 32 bits") << "596" << 596 << 2145600000;
    }
    void applyArmsTimerFromHoursText() {
        QFETCH(QString, text);
        QFETCH(int, hours);
        QFETCH(int, interval);
        setProgram(kSleeper);
        QVERIFY(removeSettings());

        const std::uint32_t pid = applyAndStart(text);

        QCOMPARE(wut->form->exe3Hours(), hours);
        QVERIFY(wut->form->TimerSchedule->isActive());
        QCOMPARE(wut->form->TimerSchedule->interval(), interval);
        QCOMPARE(
            wut->form->lblSchStatus->text(),
            QStringLiteral("定时重启：每 ") + QString::number(hours) + QStringLiteral(" 小时"));
        QCOMPARE(tarnwick::fontColor(wut->form->lblSchStatus), tarnwick::clLime);
        // The box keeps what was typed; only the schedule takes the corrected value.
        QCOMPARE(wut->form->cboSchHours->currentText(), text);
        // The apply's last two entries are the enabled line and the start line, so the enabled
        // line is the last but one.
        QCOMPARE(logTexts().at(logCount() - 2), enabledLine(kSleeper, hours));
        QVERIFY(pid != 0);
        QCOMPARE(wut->form->exe3Pid(), pid);
        QVERIFY(running(pid));
        QVERIFY(settingsSaved());
    }

    // The product can overflow at two places. 597 * 3600 is 2,149,200 and fits, but times 1000 it
    // does not. 596524 * 3600 is 2,147,486,400 and is already too large.
    void overflowingHoursChangeNothing_data() {
        QTest::addColumn<bool>("armedBefore");
        QTest::addColumn<QString>("text");
        QTest::newRow("597 on a fresh window") << false << "597";
        QTest::newRow("597 while armed") << true << "597";
        QTest::newRow("first product overflows") << true << "596524";
        // The text itself still fits a 32-bit integer, so it is the multiplication that has to
        // fail and not the reading of the number.
        QTest::newRow("largest 32-bit number") << false << "2147483647";
    }
    void overflowingHoursChangeNothing() {
        QFETCH(bool, armedBefore);
        QFETCH(QString, text);
        setProgram(kSleeper);
        if (armedBefore) QVERIFY(applyAndStart(QStringLiteral("2")) != 0);
        const QString caption = wut->form->lblSchStatus->text();
        const QColor color = tarnwick::fontColor(wut->form->lblSchStatus);
        const int interval = wut->form->TimerSchedule->interval();
        // Is -1 while the timer is inactive. On a fresh window the later comparison is therefore
        // -1 <= -1 and holds.
        const int remaining = wut->form->TimerSchedule->remainingTime();
        const std::uint32_t pid = wut->form->exe3Pid();
        const int before = logCount();
        QVERIFY(removeSettings());
        setHours(text);

        // The handler is called directly, so the exception arrives here instead of ending in an
        // error box. Everything below checks that it was thrown before any state was changed.
        QVERIFY_THROWS_EXCEPTION(EIntOverflow, wut->form->btnSchApplyClick());

        QCOMPARE(logCount(), before);
        QCOMPARE(wut->form->lblSchStatus->text(), caption);
        QCOMPARE(tarnwick::fontColor(wut->form->lblSchStatus), color);
        QCOMPARE(wut->form->TimerSchedule->isActive(), armedBefore);
        QCOMPARE(wut->form->TimerSchedule->interval(), interval);
        // Not restarted: the countdown has only moved on.
        QVERIFY(wut->form->TimerSchedule->remainingTime() <= remaining);
        QCOMPARE(wut->form->exe3Pid(), pid);
        // The file was removed after the first apply, so its absence means the failed one saved
        // nothing.
        QVERIFY(!settingsSaved());
    }

    void overflowThroughButtonShowsErrorBox() {
        setProgram(kSleeper);
        setHours(QStringLiteral("597"));
        QVERIFY(removeSettings());
        const int before = logCount();
        QString boxText;
        QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
        QTimer poll;
        poll.setInterval(20);
        // The click does not return while the box is open, but the box runs an event loop of its
        // own, in which this timer fires. It reads the box and then closes it; without it the test
        // would hang.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxText = box->text();
                boxIcon = box->icon();
                poll.stop();
                box->accept();
            }
        });
        poll.start();

        // Returns once the box, opened inside the click, has been closed.
        QTest::mouseClick(wut->form->btnSchApply, Qt::LeftButton);
        // Needed when no box appeared, since the timer would otherwise go on. The text is then
        // still empty and the comparison below fails.
        poll.stop();

        QCOMPARE(boxText, QStringLiteral("Integer overflow."));
        QCOMPARE(boxIcon, QMessageBox::Critical);
        QCOMPARE(logCount(), before);
        QCOMPARE(wut->form->lblSchStatus->text(), kNoSchedule);
        QVERIFY(!wut->form->TimerSchedule->isActive());
        QCOMPARE(wut->form->exe3Pid(), 0u);
        QVERIFY(!settingsSaved());
    }

    void sameHoursKeepCountdownOtherHoursRestartIt() {
        setProgram(kSleeper);
        // Started before the apply, so that the elapsed time covers all of it and the lower bound
        // below is never too strict.
        QElapsedTimer sinceApply;
        sinceApply.start();
        QVERIFY(applyAndStart(QStringLiteral("2")) != 0);
        // 7,200,000 milliseconds. A countdown near this value has just been restarted; one below
        // it by more than 1500 has been running on.
        const int twoHours = 2 * 3600 * 1000;
        // Armed at the apply, less the time the start took (long under Wine on a busy machine).
        QVERIFY(wut->form->TimerSchedule->remainingTime() >
                twoHours - 1000 - static_cast<int>(sinceApply.elapsed()));
        // Long timers count in whole seconds; wait until the countdown has clearly moved.
        QTRY_VERIFY_WITH_TIMEOUT(wut->form->TimerSchedule->remainingTime() < twoHours - 1500, 5000);

        setHours(QStringLiteral("2"));
        wut->form->btnSchApplyClick();
        QVERIFY(wut->form->TimerSchedule->remainingTime() < twoHours - 1500);
        setHours(QStringLiteral("$2"));  // another text, the same interval
        wut->form->btnSchApplyClick();
        QVERIFY(wut->form->TimerSchedule->remainingTime() < twoHours - 1500);

        // A different interval restarts the countdown from its full length, here 10,800,000
        // milliseconds.
        setHours(QStringLiteral("3"));
        wut->form->btnSchApplyClick();
        QCOMPARE(wut->form->TimerSchedule->interval(), 3 * 3600 * 1000);
        QVERIFY(wut->form->TimerSchedule->remainingTime() > 3 * 3600 * 1000 - 1000);

        // Back to the first value, but it differs from the 3 hours now in force, so the countdown
        // starts anew and does not resume the old one.
        setHours(QStringLiteral("2"));
        wut->form->btnSchApplyClick();
        QVERIFY2(wut->form->TimerSchedule->remainingTime() > twoHours - 1000,
                 qPrintable(QString::number(wut->form->TimerSchedule->remainingTime())));
    }

    void applyStartsProgramOnlyWhileNoneRuns() {
        setProgram(kSleeper);
        const std::uint32_t first = applyAndStart(QStringLiteral("1"));
        QVERIFY(first != 0);
        QVERIFY(running(first));

        // With the instance still running, a second apply logs the enabled line alone and keeps
        // the tracked id.
        const int before = logCount();
        wut->form->btnSchApplyClick();
        QCOMPARE(logSince(before), QStringList{enabledLine(kSleeper, 1)});
        QCOMPARE(wut->form->exe3Pid(), first);
        QVERIFY(running(first));
    }

    void applyAfterInstanceEndedReleasesItAndStartsAgain() {
        setProgram(kSleeper);
        const std::uint32_t first = applyAndStart(QStringLiteral("1"));
        QVERIFY(first != 0);
        // Kept here because the window tracks another handle after the second apply.
        const std::uint32_t handle = wut->form->exe3Process();
        endFromOutside(first);  // ends without our program's doing
        // The kill takes effect with a delay. An apply made too early would find the instance
        // still running and start nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!wut->platform.processes->isRunning(handle), 5000);

        const std::uint32_t second = applyAndStart(QStringLiteral("1"));

        QVERIFY(second != 0);
        QVERIFY(second != first);
        QCOMPARE(wut->form->exe3Pid(), second);
        QVERIFY(running(second));
        // Its handle was released, so the ended instance is reaped and leaves no zombie.
        QTRY_VERIFY_WITH_TIMEOUT(gone(first), 5000);
    }

    void tickKillsTrackedInstanceAndStartsAfterPause() {
        setProgram(kSleeper);
        const std::uint32_t first = applyAndStart(QStringLiteral("1"));
        QVERIFY(first != 0);
        const int before = logCount();
        // Empty until the pause happens, so a tick that never paused cannot be mistaken for one
        // that had cleared the id to 0.
        std::optional<std::uint32_t> trackedAtPause;
        int logAtPause = 0;
        // Called by the clock during the tick's pause, the only moment at which the state between
        // kill and start can be seen.
        clock->onSleep = [&] {
            trackedAtPause = wut->form->exe3Pid();
            logAtPause = logCount();
        };
        QElapsedTimer elapsed;
        elapsed.start();

        wut->form->TimerScheduleTimer();

        QVERIFY(elapsed.elapsed() >= 1000);
        QCOMPARE(clock->sleeps, std::vector<std::uint32_t>{1000});
        const QStringList lines = logSince(before);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), triggerLine(kSleeper));
        QCOMPARE(lines.at(1), QStringLiteral("已强制关闭 EXE 进程 PID=") + QString::number(first));
        const std::uint32_t second = startedPid(lines.at(2));
        QCOMPARE(lines.at(2), startLine(kSleeper, second));
        // The pause falls between the kill and the start, with the tracking already cleared.
        QCOMPARE(trackedAtPause, std::optional<std::uint32_t>{0});
        // Trigger line and kill line are there, the start line is not yet.
        QCOMPARE(logAtPause, before + 2);
        QVERIFY(second != first);
        QCOMPARE(wut->form->exe3Pid(), second);
        QVERIFY(running(second));
        QTRY_VERIFY_WITH_TIMEOUT(gone(first), 5000);
    }

    void tickAfterInstanceEndedStillTriesKillThenStarts() {
        setProgram(kSleeper);
        const std::uint32_t first = applyAndStart(QStringLiteral("1"));
        QVERIFY(first != 0);
        const std::uint32_t handle = wut->form->exe3Process();
        endFromOutside(first);
        QTRY_VERIFY_WITH_TIMEOUT(!wut->platform.processes->isRunning(handle), 5000);
        const int before = logCount();

        wut->form->TimerScheduleTimer();

        const QStringList lines = logSince(before);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), triggerLine(kSleeper));
        // An instance that is already gone cannot be killed: the kill reports its failure.
        QCOMPARE(lines.at(1),
                 QStringLiteral("强制关闭进程失败，错误码：%1").arg(kEndedProcessError));
        // The pause is kept although the kill failed, and the failure does not prevent the start.
        QCOMPARE(clock->sleeps, std::vector<std::uint32_t>{1000});
        const std::uint32_t second = startedPid(lines.at(2));
        QVERIFY(second != 0 && second != first);
        QVERIFY(running(second));
        QTRY_VERIFY_WITH_TIMEOUT(gone(first), 5000);
    }

    // In both rows no process is tracked when the tick comes: in one nothing was applied, in the
    // other the apply found no file to start.
    void tickWithNothingTrackedOnlyStarts_data() {
        QTest::addColumn<bool>("startable");
        QTest::addColumn<bool>("appliedBefore");
        QTest::newRow("program chosen, never applied") << true << false;
        QTest::newRow("start failed at apply") << false << true;
    }
    void tickWithNothingTrackedOnlyStarts() {
        QFETCH(bool, startable);
        QFETCH(bool, appliedBefore);
        const QString path =
            startable ? kSleeper : wut->platform.folder.filePath(QStringLiteral("missing"));
        setProgram(path);
        if (appliedBefore) wut->form->btnSchApplyClick();
        QCOMPARE(wut->form->exe3Pid(), 0u);
        const int before = logCount();

        wut->form->TimerScheduleTimer();

        // The pause belongs to the kill. With nothing to kill, the start follows at once.
        QVERIFY(clock->sleeps.empty());
        const QStringList lines = logSince(before);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), triggerLine(path));
        if (startable) {
            const std::uint32_t pid = startedPid(lines.at(1));
            QCOMPARE(lines.at(1), startLine(path, pid));
            QCOMPARE(wut->form->exe3Pid(), pid);
            QVERIFY(running(pid));
        } else {
            QCOMPARE(lines.at(1), QStringLiteral("EXE 文件不存在：") + path);
            // A failed start leaves the tracking at 0, so the next tick again has nothing to kill.
            QCOMPARE(wut->form->exe3Pid(), 0u);
        }
    }

    void tickWithoutProgramDoesNothing() {
        const int before = logCount();
        wut->form->TimerScheduleTimer();
        QCOMPARE(logCount(), before);
        QVERIFY(clock->sleeps.empty());
        QCOMPARE(wut->form->exe3Pid(), 0u);
    }

    void cancelledChooserChangesNothing() {
        QVERIFY(removeSettings());
        const int before = logCount();
        // An answer without a value stands for a chooser that the user cancelled.
        wut->platform.fileChooser.answers.push_back(std::nullopt);

        wut->form->btnSchSelectExeClick();

        // One title in the list also shows that the chooser was opened exactly once.
        QCOMPARE(wut->platform.fileChooser.titles,
                 QStringList{QStringLiteral("选择要定时重启的 EXE 程序")});
        QCOMPARE(logCount(), before);
        QVERIFY(wut->form->edtSchExePath->text().isEmpty());
        QVERIFY(!settingsSaved());
    }

    void choosingProgramSavesItWithoutApplying() {
        QVERIFY(removeSettings());
        const int before = logCount();
        wut->platform.fileChooser.answers.push_back(kSleeper);

        wut->form->btnSchSelectExeClick();

        QCOMPARE(wut->platform.fileChooser.titles,
                 QStringList{QStringLiteral("选择要定时重启的 EXE 程序")});
        QCOMPARE(wut->form->edtSchExePath->text(), kSleeper);
        QCOMPARE(logSince(before), QStringList{QStringLiteral("已选择定时重启 EXE：") + kSleeper});
        QVERIFY(settingsSaved());
        QFile ini(wut->platform.iniPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // Decoded before the search, because the bytes on disk need not be UTF-8. The system's
        // code page is passed for that case.
        const std::string text =
            tarnwick::settings::decodeText(ini.readAll().toStdString(),
                                           tarnwick::platform::systemAnsiCodePage())
                .text;
        QVERIFY(QString::fromStdString(text).contains(kSleeper));
        QVERIFY(!wut->form->TimerSchedule->isActive());
        QCOMPARE(wut->form->lblSchStatus->text(), kNoSchedule);
        QCOMPARE(wut->form->exe3Pid(), 0u);
    }

    void tickAfterChoosingAnotherProgramSwitchesToIt() {
        // The same program under another path, so that only the executable's path tells which of
        // the two was started.
        const QString other = wut->platform.folder.filePath(kOtherSleeper);
        QVERIFY(QFile::copy(kSleeper, other));
        QVERIFY(
            QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        setProgram(kSleeper);
        const std::uint32_t first = applyAndStart(QStringLiteral("1"));
        QVERIFY(first != 0);
        wut->platform.fileChooser.answers.push_back(other);

        wut->form->btnSchSelectExeClick();
        QCOMPARE(wut->form->exe3Pid(), first);  // nothing restarted yet
        QVERIFY(running(first));
        // The tick kills the tracked instance, which is the old program, and starts what the path
        // box names now.
        wut->form->TimerScheduleTimer();

        const std::uint32_t second = wut->form->exe3Pid();
        QVERIFY(second != 0 && second != first);
        QVERIFY(running(second));
        QVERIFY2(samePath(executableOf(second), other), qPrintable(executableOf(second)));
        QTRY_VERIFY_WITH_TIMEOUT(gone(first), 5000);
    }

    void storedScheduleStartsProgramAtStartup() {
        // The first window goes before the file is written, so that nothing it may still save can
        // replace the text below.
        wut->form.reset();
        QFile ini(wut->platform.iniPath());
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[ExePort]\nPath=\nPort=8080\n[ExeSchedule]\nPath=%1\nHours=2\n")
                      .arg(kSleeper)
                      .toUtf8());
        ini.close();

        // Built on the same platform services, so it reads the settings file just written.
        wut->form = std::make_unique<TfrmMain>(wut->platform.services());
        startWindow();

        const QStringList lines = logTexts();
        // Start-up logs other entries too, so the enabled line is searched for and the next two
        // are checked relative to it.
        const qsizetype enabled = lines.indexOf(enabledLine(kSleeper, 2));
        QVERIFY2(enabled >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
        // Guards the two reads below, which would go out of range if start-up had stopped after
        // the enabled line.
        QVERIFY(enabled + 2 < lines.size());
        const std::uint32_t pid = startedPid(lines.at(enabled + 1));
        QCOMPARE(lines.at(enabled + 1), startLine(kSleeper, pid));
        QCOMPARE(lines.at(enabled + 2), QStringLiteral("已加载定时重启配置：") + kSleeper +
                                            QStringLiteral("，间隔 2 小时"));
        QCOMPARE(wut->form->exe3Pid(), pid);
        QVERIFY(running(pid));
        QVERIFY(wut->form->TimerSchedule->isActive());
        QCOMPARE(wut->form->TimerSchedule->interval(), 2 * 3600 * 1000);
        QCOMPARE(wut->form->lblSchStatus->text(), QStringLiteral("定时重启：每 2 小时"));
    }
};

TARNWICK_TEST_MAIN(TestSchedule)
#include "tst_schedule.moc"
