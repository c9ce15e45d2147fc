// The scheduled restart: a second chosen program is started when the schedule is applied and
// killed and started again every N hours. The schedule itself lives in FSchedule (src/watch);
// the window turns what it tells into captions, colours, log lines and error boxes.
#include <variant>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "app/Errors.h"
#include "app/MainForm.h"
#include "app/StatusLine.h"
#include "watch/EventHandlers.h"

using namespace tarnwick::watch;

namespace {

const QString kChooseFirst = QStringLiteral("请先选择要定时重启的 EXE");

}  // namespace

void TfrmMain::showSchedule(const ScheduledRestartEvent& event) {
    std::visit(
        EventHandlers{
            [this](const ScheduleNoProgram&) { AddLog(kChooseFirst); },
            [this](const ScheduleStateSeen& seen) {
                switch (seen.state) {
                    case ScheduleState::NotSet:
                        tarnwick::setCaption(lblSchStatus, tarnwick::kScheduleNotSet);
                        break;
                    case ScheduleState::Running:
                        tarnwick::showStatus(lblSchStatus,
                                             QStringLiteral("定时重启：每 ") +
                                                 QString::number(seen.hours) +
                                                 QStringLiteral(" 小时"),
                                             tarnwick::clLime);
                        break;
                    case ScheduleState::Refused:
                        break;  // the rights check has shown the refusal (exeMayStart)
                }
            },
            // The hours are stored; the timer, its status line and the program stay as they were.
            [](const ScheduleHoursOverflow&) { throw EIntOverflow(); },
            [](const ScheduleTimerRefused&) { throw EOutOfResources(); },
            [this](const ScheduleEnabled& enabled) {
                AddLog(QStringLiteral("已启用定时重启：") + enabled.path + QStringLiteral("，每 ") +
                       QString::number(enabled.hours) + QStringLiteral(" 小时"));
            },
            [this](const ScheduleTriggered& triggered) {
                AddLog(QStringLiteral("定时重启触发：重启 ") + triggered.path);
            },
        },
        event);
}

void TfrmMain::ApplySchedule() {
    FSchedule.apply(edtSchExePath->text(), cboSchHours->currentText());
}

// The restart step logs nothing of its own here (logTrackedProgram): the trigger's line has
// said it.
void TfrmMain::DoScheduledRestart() { FSchedule.trigger(edtSchExePath->text()); }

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
