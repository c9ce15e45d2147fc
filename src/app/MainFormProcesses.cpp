#include "app/MainForm.h"

namespace {

// Closes a process handle opened for a kill, however the kill ends.
class OpenedProcess {
public:
    OpenedProcess(tarnwick::platform::ProcessControl& processes, std::uint32_t handle)
        : processes_(processes), handle_(handle) {}
    ~OpenedProcess() { processes_.closeHandle(handle_); }
    OpenedProcess(const OpenedProcess&) = delete;
    OpenedProcess& operator=(const OpenedProcess&) = delete;
    std::uint32_t handle() const { return handle_; }

private:
    tarnwick::platform::ProcessControl& processes_;
    std::uint32_t handle_;
};

}  // namespace

bool TfrmMain::StartExe(const QString& path, std::uint32_t& process, std::uint32_t& pid) {
    // Zero after every failure, whatever the caller held before.
    process = 0;
    pid = 0;
    if (path.isEmpty()) return false;

    auto& processes = *FServices.processes;
    const std::string file = path.toStdString();
    if (!processes.isStartableFile(file)) {
        AddLog(QStringLiteral("EXE 文件不存在：") + path);
        return false;
    }
    const auto started = processes.start(file);
    if (!started) {
        const std::uint32_t code = processes.lastError();
        AddLog(QStringLiteral("启动 EXE 失败，错误码：") + QString::number(code));
        return false;
    }
    process = started->handle;
    pid = started->pid;
    AddLog(QStringLiteral("已启动 EXE：") + path + QStringLiteral("  (PID=") +
           QString::number(pid) + QStringLiteral(")"));
    return true;
}

void TfrmMain::releaseTracked(std::uint32_t& process, std::uint32_t& pid) {
    if (process != 0) FServices.processes->closeHandle(process);
    process = 0;
    pid = 0;
}

bool TfrmMain::KillProcess(std::uint32_t pid) {
    if (pid == 0) return false;

    auto& processes = *FServices.processes;
    const std::uint32_t handle = processes.openProcess(pid);
    if (handle == 0) {
        const std::uint32_t code = processes.lastError();
        AddLog(QStringLiteral("无法打开进程 PID=") + QString::number(pid) +
               QStringLiteral("，错误码：") + QString::number(code));
        return false;
    }
    const OpenedProcess opened(processes, handle);
    if (!processes.terminate(opened.handle())) {
        const std::uint32_t code = processes.lastError();
        AddLog(QStringLiteral("强制关闭进程失败，错误码：") + QString::number(code));
        return false;
    }
    AddLog(QStringLiteral("已强制关闭 EXE 进程 PID=") + QString::number(pid));
    return true;
}
