// The scheduled restart: a second chosen program is started when the schedule is applied and
// killed and started again every N hours.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "app/Errors.h"
#include "app/MainForm.h"
#include "app/StatusLine.h"
#include "app/TimerRules.h"
#include "core/IntFromText.h"
#include "core/ScheduleInterval.h"

namespace {

const QString kChooseFirst = QStringLiteral("请先选择要定时重启的 EXE");

}  // namespace

void TfrmMain::ApplySchedule() {
    const QString path = edtSchExePath->text();
    if (path.isEmpty()) {
        AddLog(kChooseFirst);
        tarnwick::setCaption(lblSchStatus, tarnwick::kScheduleNotSet);
        return;
    }

    FExe3Hours = tarnwick::settings::intFromText(cboSchHours->currentText().toStdString(), 1);
    if (FExe3Hours < 1) FExe3Hours = 1;
    // Hours whose interval leaves 32 bits end here: FExe3Hours already holds them, but the
    // timer, its status line and the program are left as they were.
    const auto interval = tarnwick::watchdog::scheduleIntervalMs(FExe3Hours);
    if (!interval) throw EIntOverflow();
    // Refused, the schedule does not run; what an earlier path started is left as it is.
    if (!exeMayStart(Exe::Schedule, path, true)) {
        tarnwick::setTimerEnabled(*TimerSchedule, false);
        return;
    }

    tarnwick::setTimerInterval(*TimerSchedule, *interval);
    if (!tarnwick::setTimerEnabled(*TimerSchedule, true)) throw EOutOfResources();

    const QString hours = QString::number(FExe3Hours);
    tarnwick::showStatus(lblSchStatus,
                         QStringLiteral("定时重启：每 ") + hours + QStringLiteral(" 小时"),
                         tarnwick::clLime);
    AddLog(QStringLiteral("已启用定时重启：") + path + QStringLiteral("，每 ") + hours +
           QStringLiteral(" 小时"));

    if (FExe3Program.isRunning()) return;
    releaseTracked(FExe3Program);
    StartExe(FExe3Program, path);
}

void TfrmMain::DoScheduledRestart() {
    const QString path = edtSchExePath->text();
    if (path.isEmpty()) return;
    if (!exeMayStart(Exe::Schedule, path, false)) return;

    AddLog(QStringLiteral("定时重启触发：重启 ") + path);
    // The kill is tried whenever an instance is tracked, alive or not; whatever it reports,
    // the tracking ends there. The step logs nothing of its own here (logTrackedProgram).
    FExe3Program.restart(path);
}

void TfrmMain::TimerScheduleTimer() { DoScheduledRestart(); }

void TfrmMain::btnSchSelectExeClick() {
    const auto chosen = FServices.fileChooser->chooseExistingFile(
        this, QStringLiteral("选择要定时重启的 EXE 程序"));
    if (!chosen) return;
    edtSchExePath->setText(*chosen);
    exeChosen(Exe::Schedule, *chosen);
    AddLog(QStringLiteral("已选择定时重启 EXE：") + *chosen);
    SaveConfig();
}

void TfrmMain::btnSchApplyClick() {
    if (edtSchExePath->text().isEmpty()) {
        AddLog(kChooseFirst);
        tarnwick::setCaption(lblSchStatus, tarnwick::kScheduleNotSet);
        return;
    }
    ApplySchedule();
    SaveConfig();
}
