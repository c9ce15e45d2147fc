/*
 * Turns what happens to the port watchdog's and the schedule's programs into reports and log
 * lines, and starts, releases and kills programs through TrackedProgram. A tracked program tells
 * its events to a listener that trackedProgramLog makes for one Exe; the listener feeds FReports
 * and then writes the window's log. StartExe and KillProcess themselves return only a success
 * flag, so the reason for a failure reaches the user through the events.
 */
#include <variant>

#include "app/MainForm.h"
#include "watch/EventHandlers.h"

using namespace tarnwick::watch;

// The listener keeps a bare pointer to the window, so it must not be called after the window is
// gone.
TrackedProgramListener TfrmMain::trackedProgramLog(Exe exe) {
    return [this, exe](const TrackedProgramEvent& event) {
        if (exe == Exe::Port)
            FReports.seePortProgram(event);
        else
            FReports.seeScheduledProgram(event);
        logTrackedProgram(exe, event);
    };
}

void TfrmMain::logTrackedProgram(Exe exe, const TrackedProgramEvent& event) {
    // std::visit needs a handler for every event type, so a new one without a handler does not
    // compile.
    std::visit(
        EventHandlers{
            [this](const ProgramStarted& started) {
                AddLog(QStringLiteral("已启动 EXE：") + started.path + QStringLiteral("  (PID=") +
                       QString::number(started.pid) + QStringLiteral(")"));
            },
            [this](const ProgramFileMissing& missing) {
                AddLog(QStringLiteral("EXE 文件不存在：") + missing.path);
            },
            [this](const ProgramStartFailed& failed) {
                AddLog(QStringLiteral("启动 EXE 失败，错误码：") + QString::number(failed.code));
            },
            [this](const ProcessOpenFailed& failed) {
                AddLog(QStringLiteral("无法打开进程 PID=") + QString::number(failed.pid) +
                       QStringLiteral("，错误码：") + QString::number(failed.code));
            },
            [this](const ProcessTerminateFailed& failed) {
                AddLog(QStringLiteral("强制关闭进程失败，错误码：") + QString::number(failed.code));
            },
            [this](const ProcessKilled& killed) {
                AddLog(QStringLiteral("已强制关闭 EXE 进程 PID=") + QString::number(killed.pid));
            },
            // The port watchdog tells each step of its restart; the schedule has logged its
            // trigger before the step and tells no more.
            [this, exe](const RestartKilling&) {
                if (exe == Exe::Port) AddLog(QStringLiteral("强制关闭无响应的 EXE 进程..."));
            },
            [this, exe](const RestartStarting&) {
                if (exe == Exe::Port) AddLog(QStringLiteral("重新启动 EXE 程序..."));
            },
        },
        event);
}

bool TfrmMain::StartExe(TrackedProgram& program, const QString& path) {
    return program.start(path);
}

bool TfrmMain::StartExe(const QString& path, std::uint32_t& process, std::uint32_t& pid) {
    // Zero after every failure, whatever the caller held before.
    TrackedProgram program(*FServices.processes, *FServices.clock, trackedProgramLog(Exe::Port));
    const bool started = program.start(path);
    // The program is local to this call, so its handle and PID are taken out before it goes out of
    // scope; from then on they are the caller's.
    const tarnwick::platform::StartedProcess held = program.handOver();
    process = held.handle;
    pid = held.pid;
    return started;
}

void TfrmMain::releaseTracked(TrackedProgram& program) { program.release(); }

bool TfrmMain::KillProcess(std::uint32_t pid) {
    // A kill leaves the pairs held as they are, so any tracked program may do it.
    return FPortWatch.program().kill(pid);
}
