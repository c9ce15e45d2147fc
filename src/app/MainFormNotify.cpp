// The notifications of [Notify]: built at start-up, given every report.
#include <QFileInfo>
#include <QSysInfo>

#include "app/MainForm.h"
#include "notify/Notifications.h"

// The reset comes first, so a call with both webhook and command blank (spaces count as blank)
// turns notifications off.
void TfrmMain::StartNotifications(const tarnwick::notify::NotifySettings& settings) {
    FNotifications.reset();
    if (settings.webhook.trimmed().isEmpty() && settings.command.trimmed().isEmpty()) return;
    FNotifications = std::make_unique<tarnwick::notify::Notifications>(
        settings, QSysInfo::machineHostName(), QFileInfo(FServices.executablePath).absolutePath(),
        tarnwick::notify::Notifications::Hooks{
            [this](const QString& line) { AddLog(line); },
            [this](const tarnwick::watch::Report& failure) { NotificationFailed(failure); }});
}

void TfrmMain::NotifyReport(const tarnwick::watch::Report& report) {
    if (FNotifications) FNotifications->report(report);
}

// The failure goes to both logs but not back to NotifyReport, where a failing channel could report
// its own failure again and again.
void TfrmMain::NotificationFailed(const tarnwick::watch::Report& failure) {
    AddLog(failure.text);
    writeSystemLog(failure);
}
