#include "app/MainForm.h"

#include <exception>

#include <QCloseEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/Application.h"
#include "app/ProgramConstants.h"
#include "notify/Notifications.h"
#include "platform/ServiceName.h"
#include "watch/TimerRules.h"

TfrmMain::TfrmMain(const tarnwick::SystemServices& services, QWidget* parent)
    : QMainWindow(parent),
      FServices(services),
      FPortWatch(
          *services.ports, *services.processes, *services.clock,
          [this](const QString& path, bool justChosen) {
              return exeMayStart(Exe::Port, path, justChosen);
          },
          [this](const tarnwick::watch::PortWatchEvent& event) {
              FReports.see(event);
              showPortWatch(event);
          },
          trackedProgramLog(Exe::Port)),
      FSchedule(
          *services.processes, *services.clock,
          [this](const QString& path, bool userAsked) {
              return exeMayStart(Exe::Schedule, path, userAsked);
          },
          [this](const tarnwick::watch::ScheduledRestartEvent& event) {
              FReports.see(event);
              showSchedule(event);
          },
          trackedProgramLog(Exe::Schedule)),
      FSqlWatch(*services.serviceManager, *services.clock, tarnwick::platform::managedServiceName,
                [this](const tarnwick::watch::ServiceWatchEvent& event) {
                    FReports.see(event);
                    showServiceWatch(event);
                }),
      FReports(*services.clock,
               [this](const tarnwick::watch::Report& report) {
                   writeSystemLog(report);
                   NotifyReport(report);
               }),
      FLogBook(*services.clock, logSinks()) {
    buildLayout();
    bindEvents();
    FSqlWatch.whenWaitEnds([this] { servicePassEnded(); });
    FSqlWatch.runPollsThrough([this](const std::function<void()>& poll) { runHandler(poll); });
}

// Normally the destruction sequence has freed the tray objects; it may have been cut short.
TfrmMain::~TfrmMain() {
    delete FTrayIcon;
    delete FPopupMenu;
}

void TfrmMain::FormCreate() {
    FSchedule.setHours(1);
    FRealClose = false;
    FLoading = true;
    FCloseQueryInstalled = true;
    InitTrayIcon();
    tarnwick::watch::setTimerInterval(*TimerCheck, tarnwick::kCheckIntervalMs);
    tarnwick::watch::setTimerEnabled(*TimerCheck, true);
    tarnwick::watch::setTimerEnabled(*TimerSchedule, false);
    LoadConfig();
    ApplyStartAtLogon();
    FLoading = false;
    SaveConfig();
    AddLog(QStringLiteral("程序已启动，端口监控间隔：") +
           QString::number(tarnwick::kCheckIntervalMs / 1000) + QStringLiteral(" 秒"));
    LogWatchedService();
    reportWatchingStarted();
    CheckSQLServer();
    // The port pass follows the service pass, also one that waits for a starting service.
    if (FSqlWatch.starting())
        FPortPassDue = true;
    else
        CheckExe();
}

void TfrmMain::FormDestroy() {
    reportWatchingStopped();
    tarnwick::watch::setTimerEnabled(*TimerCheck, false);
    tarnwick::watch::setTimerEnabled(*TimerSchedule, false);
    // A start's wait ends here, and with it what waited for its end.
    FSqlWatch.abandon();
    FPortPassDue = false;
    FHeldWork.clear();
    SaveConfig();
    if (FTrayIcon) FTrayIcon->hide();
    if (FEndedBySession) {
        // Inside the system's message that ends the session (Windows: WM_ENDSESSION), which the
        // platform goes on handling after us with the window it was sent to, perhaps the menu's:
        // the icon is gone from the notification area now, the objects go once that is done.
        if (FTrayIcon) FTrayIcon->deleteLater();
        if (FPopupMenu) FPopupMenu->deleteLater();
    } else {
        delete FTrayIcon;
        delete FPopupMenu;
    }
    FTrayIcon = nullptr;
    FPopupMenu = nullptr;
}

void TfrmMain::runDestruction() {
    if (FDestructionRan) return;
    FDestructionRan = true;
    try {
        FormDestroy();
    } catch (const std::exception& error) {
        // The user who chose "关闭" is there to see that the settings were not saved; at
        // log-off or SIGTERM nobody may be there to answer a box, and the session must end.
        if (FEndedBySession)
            qWarning("tarnwick: %s", error.what());
        else
            tarnwick::Application::reportException(error);
    }
}

void TfrmMain::TimerCheckTimer() {
    // Ticks during a start's wait make one pass when it is over, as a timer held up fires once.
    if (holdForServiceWait(HeldWork::Tick)) return;
    CheckSQLServer();
    if (FSqlWatch.starting())
        FPortPassDue = true;
    else
        CheckExe();
}

void TfrmMain::runHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        tarnwick::Application::reportException(error);
    }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    if (FCloseQueryInstalled) runHandler([&] { FormCloseQuery(canClose); });
    if (canClose)
        event->accept();
    else
        event->ignore();
}
