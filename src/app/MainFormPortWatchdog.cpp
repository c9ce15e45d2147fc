#include <variant>

#include <QLabel>
#include <QLineEdit>

#include "app/Errors.h"
#include "app/EventHandlers.h"
#include "app/MainForm.h"
#include "app/StatusLine.h"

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
