#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QString>

#include "app/SystemServices.h"
#include "settings/SavedSettings.h"
#include "watch/LogBook.h"
#include "watch/PortWatch.h"
#include "watch/Report.h"
#include "watch/ScheduledRestart.h"
#include "watch/ServiceWatch.h"
#include "watch/StateReports.h"
#include "watch/TrackedProgram.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;

namespace tarnwick::notify {
class Notifications;
struct NotifySettings;
}  // namespace tarnwick::notify

// The one main window: it owns every piece of the program's state, builds its controls in the
// constructor and runs the watchdogs from its event handlers.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmMain(const tarnwick::SystemServices& services, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The creation and destruction sequences; the entry runs them around the event loop
    // (MainForm.cpp).
    void FormCreate();
    void FormDestroy();
    // Runs the destruction sequence once: when the session ends, at once, or else after the event
    // loop. An error of it goes to the error box, or to standard error when the session is ending
    // (MainForm.cpp).
    void runDestruction();

    // Controls, built by the constructor (MainFormLayout.cpp); the window owns them.
    QGroupBox* grpSQL = nullptr;
    QLabel* lblSQLStatus = nullptr;
    QPushButton* btnSQLNow = nullptr;
    QGroupBox* grpExe = nullptr;
    QLabel* lblExePath = nullptr;
    QLabel* lblPort = nullptr;
    QLabel* lblExeStatus = nullptr;
    QLineEdit* edtExePath = nullptr;
    QPushButton* btnSelectExe = nullptr;
    QLineEdit* edtPort = nullptr;
    QGroupBox* grpSchedule = nullptr;
    QLabel* lblSchExePath = nullptr;
    QLabel* lblSchHours = nullptr;
    QLabel* lblSchStatus = nullptr;
    QLineEdit* edtSchExePath = nullptr;
    QPushButton* btnSchSelectExe = nullptr;
    QComboBox* cboSchHours = nullptr;
    QPushButton* btnSchApply = nullptr;
    QPlainTextEdit* mmoLog = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* TimerCheck = nullptr;
    QTimer* TimerSchedule = nullptr;

    // Activity log (MainFormLog.cpp): AddLog hands the line to the log book, which shows it in
    // the view and writes it to the log file, named after the settings file with ".log" in place
    // of ".ini".
    void AddLog(const QString& text);
    QString GetLogFileName() const;

    // Check cycle (MainForm.cpp). A service pass that waits for a starting service ends on the
    // watch's timer; the tick's port pass, and the ticks and checks asked for meanwhile, wait
    // for its end (MainFormSqlWatchdog.cpp).
    void TimerCheckTimer();

    // SQL Server watchdog (MainFormSqlWatchdog.cpp).
    bool IsSQLServerRunning();
    bool StartSQLServer();
    void CheckSQLServer();
    void btnSQLNowClick();
    // Names the watched service (on Linux its unit) in the log, once at start.
    void LogWatchedService();
    // The captions, colours and log lines of what the service watch tells.
    void showServiceWatch(const tarnwick::watch::ServiceWatchEvent& event);

    // Settings file (MainFormSettings.cpp).
    QString GetIniFileName() const;
    void LoadConfig();
    void SaveConfig();
    void edtPortChange();

    // Start at logon (MainFormStartAtLogon.cpp).
    void ApplyStartAtLogon();

    // Notifications (MainFormNotify.cpp): the webhook and the command of [Notify], built by
    // LoadConfig, are given every report; a notification that did not get through is a log line
    // and a report of its own.
    void StartNotifications(const tarnwick::notify::NotifySettings& settings);
    void NotifyReport(const tarnwick::watch::Report& report);
    void NotificationFailed(const tarnwick::watch::Report& failure);

    // The rights of the paths the program trusts (MainFormPathRights.cpp): run by LoadConfig
    // once the settings are read and before anything is started, over the executable's folder,
    // the settings file and the two programs. When elevated, a program that another user could
    // have changed is not started, nor any program of a settings file that another user could
    // have changed; one box tells what is wrong and how to mend it. Not elevated, the log warns.
    void CheckPathRights();

    // Process launch and termination (MainFormProcesses.cpp); port probe and port
    // watchdog (MainFormPortWatchdog.cpp). This StartExe hands the started pair to the caller,
    // who releases it; KillProcess ends any process by its id, tracked or not.
    bool StartExe(const QString& path, std::uint32_t& process, std::uint32_t& pid);
    bool KillProcess(std::uint32_t pid);
    bool IsPortOpen(const QString& host, std::uint16_t port);
    void CheckExe();
    void btnSelectExeClick();
    // The captions, colours and log lines of what the port watch tells; its range error.
    void showPortWatch(const tarnwick::watch::PortWatchEvent& event);

    // Scheduled restart (MainFormSchedule.cpp).
    void ApplySchedule();
    void DoScheduledRestart();
    void TimerScheduleTimer();
    void btnSchSelectExeClick();
    void btnSchApplyClick();
    // The captions, colours, log lines and errors of what the scheduled restart tells.
    void showSchedule(const tarnwick::watch::ScheduledRestartEvent& event);

    // Tray icon and close-to-tray (MainFormTray.cpp).
    void InitTrayIcon();
    void TrayIconDblClick();
    void MenuShowClick();
    void MenuExitClick();
    void FormCloseQuery(bool& CanClose);

    // Read access to the state, for the tests.
    std::uint32_t exe2Process() const { return FPortWatch.program().handle(); }
    std::uint32_t exe2Pid() const { return FPortWatch.program().pid(); }
    std::uint32_t exe3Process() const { return FSchedule.program().handle(); }
    std::uint32_t exe3Pid() const { return FSchedule.program().pid(); }
    std::int32_t exe3Hours() const { return FSchedule.hours(); }
    bool loading() const { return FLoading; }
    bool realClose() const { return FRealClose; }
    QSystemTrayIcon* trayIcon() const { return FTrayIcon; }
    QMenu* popupMenu() const { return FPopupMenu; }
    // The service watch, whose wait a test drives on a fake clock.
    tarnwick::watch::ServiceWatch& sqlWatch() { return FSqlWatch; }

protected:
    // Puts the close request to FormCloseQuery (MainForm.cpp).
    void closeEvent(QCloseEvent* event) override;

private slots:
    // The notification area came or went (X11: a new owner of the tray selection, or its window
    // destroyed) (MainFormTray.cpp).
    void trayHostChanged();

private:
    // The log book's ways out: the view, then the log file, whose failure is told in the log
    // (MainFormLog.cpp).
    std::vector<std::unique_ptr<tarnwick::watch::LogSink>> logSinks();
    // Appends one entry to the view and keeps the newest visible (MainFormLog.cpp).
    void showLogEntry(const QString& entry);
    // Hands a report to the system's log; a log that cannot be written is told on standard
    // error once, and again only after a report has gone through (MainFormReports.cpp).
    void writeSystemLog(const tarnwick::watch::Report& report);
    // The watching starts (the settings read) and stops, for the system's log.
    void reportWatchingStarted();
    void reportWatchingStopped();
    // MainFormLayout.cpp.
    void buildLayout();
    void bindEvents();
    // The two programs the watchdogs start, for what is known of their paths' rights and for
    // the log lines of their tracked programs.
    enum class Exe { Port, Schedule };
    // Starts the program at `path` as the tracked instance of `program` (MainFormProcesses.cpp).
    bool StartExe(tarnwick::watch::TrackedProgram& program, const QString& path);
    // Ends the hold on a tracked process: closes its handle, if any, and clears the pair
    // (MainFormProcesses.cpp).
    void releaseTracked(tarnwick::watch::TrackedProgram& program);
    // The log lines of a tracked program's events, the restart step's own for `exe`'s watchdog
    // (MainFormProcesses.cpp).
    tarnwick::watch::TrackedProgramListener trackedProgramLog(Exe exe);
    void logTrackedProgram(Exe exe, const tarnwick::watch::TrackedProgramEvent& event);
    // Whether the watchdog may start the program at `path` (MainFormPathRights.cpp). A path
    // other than the one last looked at (the user chose another) is checked on its own; a
    // refusal is logged once per path, and a new path that fails shows the box when `mayShowBox`
    // (the user has just chosen it, not a timer's pass).
    bool exeMayStart(Exe exe, const QString& path, bool mayShowBox);
    // The user has chosen the program's path in the window: it is the user's own choice, checked
    // anew before its next start, also where it is the path the settings file gave.
    void exeChosen(Exe exe, const QString& path);
    // What was asked for during a start's wait, run in that order when the wait ends.
    enum class HeldWork { Tick, ManualCheck };
    // Holds `work` back, once, when a wait is under way; false when it may run now.
    bool holdForServiceWait(HeldWork work);
    // The wait of a service pass has ended: the port pass, then the held work.
    void servicePassEnded();
    // Runs an event handler; an error that escapes it goes to the application's error box
    // (MainForm.cpp).
    void runHandler(const std::function<void()>& handler);
    // Binds a control's event (a signal) to one of the window's handlers, run by runHandler.
    template <typename Sender, typename Signal>
    void bindHandler(Sender* sender, Signal signal, void (TfrmMain::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    }

    tarnwick::SystemServices FServices;

    // The port watchdog: its path, port, last state and tracked program (the pair once held
    // here as FExe2Process/FExe2PID).
    tarnwick::watch::PortWatch FPortWatch;
    // The scheduled restart: its timer (TimerSchedule), the hours once held here as FExe3Hours,
    // and the program it holds, once FExe3Process/FExe3PID.
    tarnwick::watch::ScheduledRestart FSchedule;
    // The SQL Server watchdog: the service's name, whether its refusal was told, and the pass.
    tarnwick::watch::ServiceWatch FSqlWatch;
    // The port pass of the creation sequence or of a tick waits for the service pass's end.
    bool FPortPassDue = false;
    std::vector<HeldWork> FHeldWork;
    // Every watch's events also go here; each change of state it reports goes to the system's
    // log (MainFormReports.cpp).
    tarnwick::watch::StateReports FReports;
    bool FWatchingReported = false;
    bool FSystemLogFailureShown = false;
    bool FRealClose = false;
    bool FLoading = true;
    // Per saved setting, in the order of the save, the value (as the save writes it) last read
    // from the settings file or written to it; for a setting LoadConfig could not read (the file
    // existed but could not be read), the value shown in its stead. A save leaves a setting whose
    // value is still that one to the file, so that an edit by hand made meanwhile stays
    // (MainFormSettings.cpp). Nothing before the file was first read or written.
    std::array<std::optional<std::string>, tarnwick::settings::kSavedSettings.size()>
        FSettingsOnFile;
    QSystemTrayIcon* FTrayIcon = nullptr;
    QMenu* FPopupMenu = nullptr;
    // Read by LoadConfig, never written back, like the service's name (FSqlWatch): the
    // start-at-logon choice (none: the logon entry is left as it is).
    std::optional<bool> FStartAtLogon;
    // What [Notify] asks for; none when it asks for nothing.
    std::unique_ptr<tarnwick::notify::Notifications> FNotifications;
    // Hidden by a close request; the icon is the only way back to the window.
    bool FHiddenToTray = false;
    // The program is ending because the session ends or the system asked it to (log-off,
    // shut-down, SIGTERM), not at the user's request: nobody may be there to answer a box.
    bool FEndedBySession = false;
    bool FDestructionRan = false;
    // Set by the creation sequence; before it, a close request closes without FormCloseQuery.
    bool FCloseQueryInstalled = false;
    // What is known of the rights of each program's path (MainFormPathRights.cpp).
    struct ExeTrust {
        QString path;
        // A verdict is held; a file that is not there is looked at again before each start.
        bool known = false;
        bool refused = false;
        // Refused because the settings file that named it, or the executable's folder, is not
        // to be trusted.
        bool bySettings = false;
        bool refusalLogged = false;
    };
    std::array<ExeTrust, 2> FExeTrust;
    // Every log line goes out through it: the view and the log file, its path asked for once.
    tarnwick::watch::LogBook FLogBook;
};
