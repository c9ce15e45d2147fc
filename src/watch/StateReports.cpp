/*
 * Turns the watches' events into reports that are sent when something changes rather than on each
 * pass. Events come in through the see functions and programRefused(), which update the stored
 * names, paths, times and flags; a finished report leaves through report() to the listener. A flag
 * or a start time holds back repeats, and the event of a recovery clears it. A stopped service is
 * reported at its first start attempt, a closed port only at the restart step that follows.
 * watchingStarted() gives the names and paths that reports quote until an event brings newer ones.
 */
#include "watch/StateReports.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/TimeStamp.h"
#include "watch/EventHandlers.h"

namespace tarnwick::watch {

namespace {

// Used for the readable text alone; the report's fields still carry the empty path.
QString orNone(const QString& text) { return text.isEmpty() ? QStringLiteral("未选择") : text; }

// The code is written in decimal: 5 ends the text with “错误码：5”.
QString withCode(const QString& text, std::uint32_t code) {
    return text + QStringLiteral("，错误码：") + QString::number(code);
}

// The cast cuts off the fraction: 1999 ms counts as 1 second.
qint64 wholeSeconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

}  // namespace

// The unit changes at 60 and at 3600 seconds, and from an hour up the leftover seconds are
// dropped: 3725 s gives 3725 / 3600 = 1 hour and 3725 % 3600 / 60 = 125 / 60 = 2 minutes. A
// negative duration reads as 0 seconds.
QString durationText(std::chrono::steady_clock::duration duration) {
    const qint64 seconds = std::max<qint64>(0, wholeSeconds(duration));
    if (seconds < 60) return QString::number(seconds) + QStringLiteral(" 秒");
    if (seconds < 3600)
        return QString::number(seconds / 60) + QStringLiteral(" 分 ") +
               QString::number(seconds % 60) + QStringLiteral(" 秒");
    return QString::number(seconds / 3600) + QStringLiteral(" 小时 ") +
           QString::number(seconds % 3600 / 60) + QStringLiteral(" 分");
}

StateReports::StateReports(platform::Clock& clock, ReportListener listener)
    : clock_(clock), listener_(std::move(listener)) {}

// Without a listener the flags and times still move on; only the report goes nowhere.
void StateReports::report(Report report) {
    if (listener_) listener_(report);
}

QString StateReports::serviceName() const { return service_; }

// Stores the settings as first values, which later events overwrite. The port is not stored: port_
// is set by PortNotAnswering, before a port report needs it.
void StateReports::watchingStarted(const WatchedSettings& settings) {
    service_ = settings.service;
    portPath_ = settings.program;
    schedulePath_ = settings.scheduledProgram;
    hours_ = settings.hours;
    // Port 0 reads as none in the text, while the port field below still says 0.
    const QString port = settings.port == 0 ? QStringLiteral("无") : QString::number(settings.port);
    const QString schedule = settings.scheduledProgram.isEmpty()
                                 ? QStringLiteral("未选择")
                                 : settings.scheduledProgram + QStringLiteral("（每 ") +
                                       QString::number(settings.hours) + QStringLiteral(" 小时）");
    report({ReportKind::WatchingStarted,
            ReportLevel::Information,
            ReportWatch::Program,
            QStringLiteral("Tarnwick 开始监视：设置文件 ") + settings.settingsFile +
                QStringLiteral("，SQL Server 服务 ") + settings.service + QStringLiteral("，EXE ") +
                orNone(settings.program) + QStringLiteral("（端口 ") + port +
                QStringLiteral("），定时重启 EXE ") + schedule,
            0,
            {{"settings", settings.settingsFile},
             {"service", settings.service},
             {"path", settings.program},
             {"port", QString::number(settings.port)},
             {"scheduled_path", settings.scheduledProgram},
             {"hours", QString::number(settings.hours)}}});
}

void StateReports::watchingStopped(StopReason reason) {
    QString why;
    QString field;
    // There is no default case: a new StopReason needs its own, or both the text and the reason
    // field stay empty.
    switch (reason) {
        case StopReason::UserClosed:
            why = QStringLiteral("用户选择了“关闭”");
            field = QStringLiteral("user");
            break;
        case StopReason::SessionEnded:
            why = QStringLiteral("会话结束（注销或关机）");
            field = QStringLiteral("session");
            break;
        case StopReason::Signal:
            why = QStringLiteral("系统要求程序结束（终止信号）");
            field = QStringLiteral("signal");
            break;
    }
    report({ReportKind::WatchingStopped,
            ReportLevel::Information,
            ReportWatch::Program,
            QStringLiteral("Tarnwick 停止监视：") + why,
            0,
            {{"reason", field}}});
}

// One pass sends several events. A failed step is only remembered when it arrives; the
// ServiceStartFailed that closes the start builds the report from it.
void StateReports::see(const ServiceWatchEvent& event) {
    // A code of 0 stands for no error code, and the failure text then leaves the code out.
    const auto failedStep = [this](const QString& what, std::uint32_t code) {
        serviceFailure_ = what;
        serviceCode_ = code;
    };
    // The visit needs a handler for each alternative of ServiceWatchEvent, so an event that should
    // report nothing still gets an empty one.
    std::visit(EventHandlers{
                   [this](const WatchedServiceNamed& named) {
                       // From here on the reports use the manager's name for the service instead
                       // of the one from the settings.
                       service_ = QString::fromStdString(named.managedName);
                   },
                   [this](const ServiceStateSeen& seen) {
                       // Any other state ends the refusal, so a name refused later is reported
                       // anew.
                       if (seen.state != ServiceState::NameInvalid)
                           serviceNameRefusalReported_ = false;
                       // A running service with no outage on record is the ordinary pass and stays
                       // silent.
                       if (seen.state != ServiceState::Running || !serviceDownSince_) return;
                       // The length has to be taken before the reset below discards the time it is
                       // measured from.
                       const auto down = clock_.now() - *serviceDownSince_;
                       serviceDownSince_.reset();
                       // The next outage may report its own start failure.
                       serviceStartFailureReported_ = false;
                       report({ReportKind::ServiceRunningAgain,
                               ReportLevel::Information,
                               ReportWatch::Service,
                               QStringLiteral("SQL Server 服务 ") + serviceName() +
                                   QStringLiteral(" 已恢复运行，未运行时长：") + durationText(down),
                               0,
                               {{"service", serviceName()},
                                {"down_seconds", QString::number(wholeSeconds(down))}}});
                   },
                   [this](const ServiceNameRefused& refused) {
                       // The watch tells a refusal again when the user asks for a check; the flag
                       // keeps that to one report.
                       if (serviceNameRefusalReported_) return;
                       serviceNameRefusalReported_ = true;
                       const QString name = QString::fromStdString(refused.name);
                       report({ReportKind::ServiceStartFailed,
                               ReportLevel::Error,
                               ReportWatch::Service,
                               QStringLiteral("SQL 服务名无效，未联系服务管理器：「") + name +
                                   QStringLiteral("」"),
                               0,
                               {{"service", name}, {"reason", QStringLiteral("name-invalid")}}});
                   },
                   [this](const ServiceStartAttempt&) {
                       // Cleared on each attempt, so that a failed step of an earlier pass cannot
                       // turn up in this one's report.
                       serviceFailure_.clear();
                       serviceCode_ = 0;
                       // A repeated attempt keeps the first time, so the length covers the whole
                       // outage: first tried at 10 s, again at 40 s, seen running at 70 s makes 60
                       // s.
                       if (serviceDownSince_) return;
                       serviceDownSince_ = clock_.now();
                       report({ReportKind::ServiceDown,
                               ReportLevel::Warning,
                               ReportWatch::Service,
                               QStringLiteral("检测到 SQL Server 服务 ") + serviceName() +
                                   QStringLiteral(" 未运行，正在尝试启动"),
                               0,
                               {{"service", serviceName()}}});
                   },
                   [&](const ManagerOpenFailed& failed) {
                       failedStep(QStringLiteral("打开服务管理器失败"), failed.code);
                   },
                   [&](const ServiceOpenFailed& failed) {
                       failedStep(QStringLiteral("打开服务失败（可能服务名不对或无权限）"),
                                  failed.code);
                   },
                   [&](const ServiceStartRefused& refused) {
                       failedStep(QStringLiteral("服务管理器拒绝启动"), refused.code);
                   },
                   [&](const ServiceStartTimedOut&) {
                       // A timeout comes with no error code; the 0 also replaces one left from an
                       // earlier step.
                       failedStep(QStringLiteral("等待进入运行态超时"), 0);
                   },
                   [](const ServiceStartSent&) {},
                   [](const ServiceStarted&) {},
                   [this](const ServiceStartFailed&) {
                       // Later failures of the same outage are silent until the service is seen
                       // running again.
                       if (serviceStartFailureReported_) return;
                       serviceStartFailureReported_ = true;
                       // With no failed step on record, a general text stands in.
                       const QString why =
                           serviceFailure_.isEmpty() ? QStringLiteral("启动失败") : serviceFailure_;
                       report({ReportKind::ServiceStartFailed,
                               ReportLevel::Error,
                               ReportWatch::Service,
                               QStringLiteral("SQL Server 服务 ") + serviceName() +
                                   QStringLiteral(" 无法启动：") +
                                   (serviceCode_ != 0 ? withCode(why, serviceCode_) : why) +
                                   QStringLiteral("，下一周期将重试"),
                               serviceCode_,
                               {{"service", serviceName()}, {"reason", why}}});
                   },
               },
               event);
}

// Acts on a crash loop, a closed port and an open port, and ignores the rest. A closed port is
// only marked here; seePortProgram() reports it when RestartStarting arrives.
void StateReports::see(const PortWatchEvent& event) {
    // The watch tells a loop once, at its third restart in a row; it tells it again only after
    // the port has answered in between.
    if (const auto* loop = std::get_if<CrashLoopFound>(&event)) {
        const QString since = QString::fromStdString(log::formatDateTime(loop->since));
        const QString port = QString::number(port_);
        report({ReportKind::CrashLoop,
                ReportLevel::Error,
                ReportWatch::Port,
                QStringLiteral("EXE 反复重启：自 ") + since + QStringLiteral(" 起已连续重启 ") +
                    QString::number(loop->restarts) + QStringLiteral(" 次，端口 ") + port +
                    QStringLiteral(" 始终不通：") + portPath_,
                0,
                {{"port", port},
                 {"path", portPath_},
                 {"restarts", QString::number(loop->restarts)},
                 {"since", since}}});
        return;
    }
    if (const auto* closed = std::get_if<PortNotAnswering>(&event)) {
        port_ = closed->port;
        // While an outage is already on record, further closed passes set no mark, so the restarts
        // that follow do not report it again or move its start.
        if (!portDownSince_) portDownPending_ = true;
        return;
    }
    const auto* seen = std::get_if<PortStateSeen>(&event);
    if (!seen || seen->state != PortState::Open) return;
    // Stands before the return below, because a port that answers clears the failure flag even
    // when no outage was reported.
    portProgramFailureReported_ = false;
    if (!portDownSince_) return;
    const auto down = clock_.now() - *portDownSince_;
    portDownSince_.reset();
    const QString port = QString::number(port_);
    report({ReportKind::PortAnsweringAgain,
            ReportLevel::Information,
            ReportWatch::Port,
            QStringLiteral("端口 ") + port + QStringLiteral(" 已恢复通畅，不通时长：") +
                durationText(down),
            0,
            {{"port", port},
             {"path", portPath_},
             {"down_seconds", QString::number(wholeSeconds(down))}}});
}

// The flag is cleared by a start, by an open port and by programRefused() for a newly refused
// path; until then a second failure is dropped, even one with another reason.
void StateReports::portProgramFailed(const QString& text, std::uint32_t code,
                                     const QString& reason) {
    if (portProgramFailureReported_) return;
    portProgramFailureReported_ = true;
    report({ReportKind::ProgramStartFailed,
            ReportLevel::Error,
            ReportWatch::Port,
            text,
            code,
            {{"path", portPath_}, {"reason", reason}}});
}

void StateReports::seePortProgram(const TrackedProgramEvent& event) {
    if (const auto* started = std::get_if<ProgramStarted>(&event)) {
        portPath_ = started->path;
        portProgramFailureReported_ = false;
        // Once a program has started, a refusal of the same path counts as new again.
        refusedPortPath_.clear();
    } else if (const auto* missing = std::get_if<ProgramFileMissing>(&event)) {
        portPath_ = missing->path;
        portProgramFailed(QStringLiteral("EXE 文件不存在，无法启动：") + missing->path, 0,
                          QStringLiteral("file-missing"));
    } else if (const auto* failed = std::get_if<ProgramStartFailed>(&event)) {
        // The event gives a code but no path, so the text relies on portPath_, which the
        // RestartStarting of the same restart has set.
        portProgramFailed(withCode(QStringLiteral("启动 EXE 失败：") + portPath_, failed->code),
                          failed->code, QStringLiteral("start-failed"));
    } else if (const auto* starting = std::get_if<RestartStarting>(&event)) {
        // Taken over before the return, so that a failure after this step names the right path
        // even when no outage is to be reported.
        portPath_ = starting->path;
        if (!portDownPending_) return;
        portDownPending_ = false;
        // The outage is timed from this restart step, not from the moment the port was found
        // closed.
        portDownSince_ = clock_.now();
        const QString port = QString::number(port_);
        report({ReportKind::PortDown,
                ReportLevel::Warning,
                ReportWatch::Port,
                QStringLiteral("检测到端口 ") + port + QStringLiteral(" 不通，重新启动 EXE：") +
                    portPath_,
                0,
                {{"port", port}, {"path", portPath_}}});
    }
}

// The pending mark falls even when the report is held back; otherwise a later start outside a
// trigger would pass for this one's outcome.
void StateReports::scheduleFailed(const QString& text, std::uint32_t code, const QString& reason) {
    scheduledRestartPending_ = false;
    if (scheduleFailureReported_) return;
    scheduleFailureReported_ = true;
    report({ReportKind::ScheduledRestartFailed,
            ReportLevel::Error,
            ReportWatch::Schedule,
            text,
            code,
            {{"path", schedulePath_}, {"hours", QString::number(hours_)}, {"reason", reason}}});
}

// Sends no report itself. ScheduleTriggered opens the wait for an outcome, which
// seeScheduledProgram() or programRefused() closes.
void StateReports::see(const ScheduledRestartEvent& event) {
    if (const auto* triggered = std::get_if<ScheduleTriggered>(&event)) {
        schedulePath_ = triggered->path;
        scheduledRestartPending_ = true;
    } else if (const auto* enabled = std::get_if<ScheduleEnabled>(&event)) {
        schedulePath_ = enabled->path;
        hours_ = enabled->hours;
    } else if (const auto* seen = std::get_if<ScheduleStateSeen>(&event)) {
        hours_ = seen->hours;
    }
}

// Both a start and a failure clear the pending mark, so one trigger brings at most one report.
void StateReports::seeScheduledProgram(const TrackedProgramEvent& event) {
    if (!scheduledRestartPending_) return;  // the apply's own start is no restart
    if (const auto* started = std::get_if<ProgramStarted>(&event)) {
        scheduledRestartPending_ = false;
        // After a success the next failure is reported again.
        scheduleFailureReported_ = false;
        report({ReportKind::ScheduledRestartDone,
                ReportLevel::Information,
                ReportWatch::Schedule,
                QStringLiteral("定时重启完成：") + started->path + QStringLiteral("  (PID=") +
                    QString::number(started->pid) + QStringLiteral(")，每 ") +
                    QString::number(hours_) + QStringLiteral(" 小时"),
                0,
                {{"path", started->path},
                 {"pid", QString::number(started->pid)},
                 {"hours", QString::number(hours_)}}});
    } else if (const auto* missing = std::get_if<ProgramFileMissing>(&event)) {
        scheduleFailed(QStringLiteral("定时重启失败，EXE 文件不存在：") + missing->path, 0,
                       QStringLiteral("file-missing"));
    } else if (const auto* failed = std::get_if<ProgramStartFailed>(&event)) {
        // The path is the one that ScheduleTriggered stored, as the event brings only the code.
        scheduleFailed(
            withCode(QStringLiteral("定时重启失败，启动 EXE 失败：") + schedulePath_, failed->code),
            failed->code, QStringLiteral("start-failed"));
    }
}

// For the schedule a refusal is the trigger's outcome and goes through scheduleFailed(). For the
// port it is compared with the last refused path.
void StateReports::programRefused(ReportWatch watch, const QString& path) {
    const QString text = QStringLiteral("权限不安全，未启动 EXE：") + path;
    if (watch == ReportWatch::Schedule) {
        schedulePath_ = path;
        scheduleFailed(QStringLiteral("定时重启失败，") + text, 0, QStringLiteral("rights"));
        return;
    }
    // Refused again every pass: told once per path.
    if (refusedPortPath_ == path) return;
    refusedPortPath_ = path;
    portPath_ = path;
    // Lowered so that a newly refused path is reported even after another failure;
    // portProgramFailed() raises it again at once.
    portProgramFailureReported_ = false;
    portProgramFailed(text, 0, QStringLiteral("rights"));
}

}  // namespace tarnwick::watch
