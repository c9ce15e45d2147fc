#include <QLabel>
#include <QLineEdit>

#include "app/Errors.h"
#include "app/MainForm.h"
#include "app/StatusLine.h"
#include "core/IntFromText.h"

namespace {

const QString kLocalHost = QStringLiteral("127.0.0.1");

// The port box's text as a port: 0 when it is no number, a range error when the number does not
// fit. Compared as unsigned, so every negative number is out of range too.
std::uint16_t portFromText(const QString& text) {
    const std::int32_t value = tarnwick::settings::intFromText(text.toStdString(), 0);
    if (static_cast<std::uint32_t>(value) > 65535) throw ERangeError();
    return static_cast<std::uint16_t>(value);
}

}  // namespace

bool TfrmMain::IsPortOpen(const QString& host, std::uint16_t port) {
    if (port == 0) return false;
    return FServices.ports->connects(host.toStdString(), port);
}

void TfrmMain::CheckExe() {
    const QString path = edtExePath->text();
    if (path.isEmpty()) {
        tarnwick::showStatus(lblExeStatus, tarnwick::kExeNotChosen, tarnwick::clGray);
        return;
    }
    // A refused program is not watched at all: nothing of it is started or killed.
    if (!exeMayStart(Exe::Port, path, false)) return;
    const std::uint16_t port = portFromText(edtPort->text());

    // An instance that has ended is let go of here, so that what is still held is alive.
    if (FExe2Program.handle() != 0 && !FExe2Program.isRunning()) releaseTracked(FExe2Program);

    if (IsPortOpen(kLocalHost, port)) {
        tarnwick::showStatus(lblExeStatus, QStringLiteral("EXE 状态：端口通畅"), tarnwick::clLime);
        return;
    }
    tarnwick::showStatus(lblExeStatus, QStringLiteral("EXE 状态：端口不通"), tarnwick::clRed);
    AddLog(QStringLiteral("检测到端口 ") + QString::number(port) + QStringLiteral(" 不通"));

    // Only the instance we started and still hold (alive, as above) is ever killed; the step's
    // log lines are this watchdog's (logTrackedProgram).
    FExe2Program.restart(path);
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

    if (!exeMayStart(Exe::Port, path, true)) return;
    const std::uint16_t port = portFromText(edtPort->text());
    // Already answering: the program counts as running, nothing is started.
    if (IsPortOpen(kLocalHost, port)) return;
    // The earlier instance keeps running; we only let go of it.
    releaseTracked(FExe2Program);
    StartExe(FExe2Program, path);
}
