#include <variant>

#include <QLabel>
#include <QLineEdit>

#include "app/Errors.h"
#include "app/MainForm.h"
#include "app/StatusLine.h"
#include "core/TimeStamp.h"
#include "watch/EventHandlers.h"

using namespace tarnwick::watch;

namespace {

// The status line shows the outcome of the latest pass: caption first, then colour.
void showExeStatus(QLabel* label, PortState state) {
    switch (state) {
        case PortState::NotChosen:
            tarnwick::showStatus(label, tarnwick::kExeNotChosen, tarnwick::clGray);
            break;
        case PortState::Open:
            tarnwick::showStatus(label, QStringLiteral("EXE 状态：端口通畅"), tarnwick::clLime);
            break;
        case PortState::Closed:
            tarnwick::showStatus(label, QStringLiteral("EXE 状态：端口不通"), tarnwick::clRed);
            break;
        case PortState::Refused:  // the rights check has shown it, before its log line
        case PortState::Unknown:
            break;
    }
}

}  // namespace

void TfrmMain::showPortWatch(const PortWatchEvent& event) {
    std::visit(EventHandlers{
                   [this](const PortStateSeen& seen) { showExeStatus(lblExeStatus, seen.state); },
                   // Raised inside the pass, which has done nothing yet and does nothing more.
                   [](const PortOutOfRange&) { throw ERangeError(); },
                   [](const EndedInstanceReleased&) {},  // the log has never told it
                   [this](const PortNotAnswering& closed) {
                       AddLog(QStringLiteral("检测到端口 ") + QString::number(closed.port) +
                              QStringLiteral(" 不通"));
                   },
                   // The status line has said "端口不通", which is so; this says why nothing
                   // is killed.
                   [this](const PortNotReadyInGrace& starting) {
                       AddLog(QStringLiteral("EXE 端口尚未就绪，已启动 %1 秒（宽限 %2 秒）")
                                  .arg(starting.startedSeconds)
                                  .arg(starting.graceSeconds));
                   },
                   [this](const CrashLoopFound& loop) {
                       const QString since = QString::fromStdString(tarnwick::log::formatTimeStamp(
                           loop.since, FServices.clock->timeSeparator()));
                       AddLog(QStringLiteral("EXE 反复重启：自 %1 起已连续重启 %2 次，端口始终不通")
                                  .arg(since)
                                  .arg(loop.restarts));
                   },
               },
               event);
}

bool TfrmMain::IsPortOpen(const QString& host, std::uint16_t port) {
    return FPortWatch.isPortOpen(host.toStdString(), port);
}

void TfrmMain::CheckExe() {
    // The edits are the settings as the user has them now.
    FPortWatch.setPath(edtExePath->text());
    FPortWatch.setPortText(edtPort->text());
    FPortWatch.check();
}

void TfrmMain::btnSelectExeClick() {
    const auto chosen =
        FServices.fileChooser->chooseExistingFile(this, QStringLiteral("选择要监控的 EXE 程序"));
    if (!chosen) return;
    const QString path = *chosen;
    edtExePath->setText(path);
    exeChosen(Exe::Port, path);
    AddLog(QStringLiteral("已选择 EXE：") + path);
    SaveConfig();

    FPortWatch.setPath(path);
    FPortWatch.setPortText(edtPort->text());
    FPortWatch.startChosen();
}
