// Each change of state that the watches tell goes to the system's log, once (StateReports):
// a report, which changes nothing the window shows or does.
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/SystemLogEntry.h"
#include "core/IntFromText.h"

using namespace tarnwick::watch;

void TfrmMain::writeSystemLog(const Report& report) {
    if (!FServices.systemLog) return;
    if (FServices.systemLog->write(tarnwick::systemLogEntry(report))) {
        FSystemLogFailureShown = false;
        return;
    }
    // Not in the window's log: a machine without a journal would show it at every start, and
    // the log is the window's own account of the watching.
    if (FSystemLogFailureShown) return;
    FSystemLogFailureShown = true;
    std::fprintf(stderr, "tarnwick: the system's log cannot be written, error code %u\n",
                 FServices.systemLog->lastError());
}

void TfrmMain::reportWatchingStarted() {
    const std::int32_t port = tarnwick::settings::intFromText(edtPort->text().toStdString(), 0);
    FReports.watchingStarted(
        {QDir::toNativeSeparators(GetIniFileName()),
         QString::fromStdString(FSqlWatch.serviceName()), edtExePath->text(),
         port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : std::uint16_t(0),
         edtSchExePath->text(), FSchedule.hours()});
    FWatchingReported = true;
}

void TfrmMain::reportWatchingStopped() {
    if (!FWatchingReported) return;
    FWatchingReported = false;
    StopReason reason = StopReason::UserClosed;
    if (FEndedBySession) {
        const auto* app = qobject_cast<tarnwick::Application*>(QCoreApplication::instance());
        reason = app && app->endedBySignal() ? StopReason::Signal : StopReason::SessionEnded;
    }
    FReports.watchingStopped(reason);
}
