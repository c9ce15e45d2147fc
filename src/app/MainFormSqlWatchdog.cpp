#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QLabel>
#include <QString>

#include "app/MainForm.h"
#include "app/StatusLine.h"
#include "core/ServiceStartWait.h"
#include "platform/ServiceManager.h"
#include "platform/ServiceName.h"

namespace {

namespace platform = tarnwick::platform;

// The default instance's service, watched unless the settings file names another.
const std::string kDefaultServiceName = "MSSQLSERVER";

const std::string& serviceToWatch(const std::string& configured) {
    return configured.empty() ? kDefaultServiceName : configured;
}

QString withCode(const QString& text, std::uint32_t code) { return text + QString::number(code); }

// How many characters of a name that is refused the log shows.
constexpr qsizetype kShownNameCharacters = 64;

// A name from the settings file as one short line of the log: control characters as \xNN or
// \u{NNNN}, and a long one cut, with its length, so that neither a line break nor 100,000
// characters of a hand-edited file reach the log raw.
QString shownName(const std::string& name) {
    const QList<uint> characters = QString::fromStdString(name).toUcs4();
    QString shown;
    for (qsizetype i = 0; i < characters.size() && i < kShownNameCharacters; ++i) {
        const char32_t c = characters[i];
        if (QChar::category(c) == QChar::Other_Control || c == 0x2028 || c == 0x2029)
            shown += c < 0x100 ? QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'))
                               : QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            shown += QString::fromUcs4(&c, 1);
    }
    if (characters.size() > kShownNameCharacters)
        shown += QStringLiteral("…（共 %1 个字符）").arg(characters.size());
    return QStringLiteral("「") + shown + QStringLiteral("」");
}

// The status line shows the outcome of the latest pass: caption first, then colour.
void showSqlStatus(QLabel* label, bool running) {
    if (running) {
        tarnwick::showStatus(label, QStringLiteral("SQL Server 状态：运行中"), tarnwick::clLime);
    } else {
        tarnwick::showStatus(label, QStringLiteral("SQL Server 状态：未运行"), tarnwick::clRed);
    }
}

}  // namespace

bool TfrmMain::IsSQLServerRunning() {
    bool result = false;
    // Declared manager first, so the service is closed first on every path.
    const auto manager = FServices.serviceManager->openManager(platform::kManagerConnect);
    if (!manager) return false;
    const auto service =
        manager->openService(serviceToWatch(FSQLServiceName), platform::kServiceQueryStatus);
    if (!service) return false;
    if (const auto status = service->queryStatus())
        result = status->currentState == platform::kServiceRunning;
    return result;
}

bool TfrmMain::StartSQLServer() {
    platform::ServiceManager& services = *FServices.serviceManager;
    const auto manager = services.openManager(platform::kManagerConnect);
    if (!manager) {
        const std::uint32_t code = services.lastError();
        AddLog(withCode(QStringLiteral("打开服务管理器失败，错误码："), code));
        return false;
    }
    const auto service = manager->openService(
        serviceToWatch(FSQLServiceName), platform::kServiceStart | platform::kServiceQueryStatus);
    if (!service) {
        const std::uint32_t code = services.lastError();
        AddLog(withCode(QStringLiteral("打开 SQL 服务失败（可能服务名不对或无权限），错误码："),
                        code));
        return false;
    }
    // systemd joins a start request for a unit that is already starting to the queued job,
    // so such a pass waits and reports the outcome instead of a refusal.
    if (!service->start()) {
        const std::uint32_t code = services.lastError();
        AddLog(withCode(QStringLiteral("启动 SQL Server 失败，错误码："), code));
        return false;
    }
    AddLog(QStringLiteral("已发送 SQL Server 启动命令，等待进入运行态..."));

    const auto end = tarnwick::watchdog::waitForServiceStart(*service, *FServices.clock);
    if (end == tarnwick::watchdog::StartWaitEnd::TimedOut)
        AddLog(QStringLiteral("等待 SQL Server 进入运行态超时"));
    return end == tarnwick::watchdog::StartWaitEnd::Running;
}

void TfrmMain::LogWatchedService() {
    const std::optional<std::string> managed =
        platform::managedServiceName(serviceToWatch(FSQLServiceName));
    // A name that may not be sent is told by the first pass instead.
    if (!managed) return;
    AddLog(QStringLiteral("监视的 SQL Server 服务：") + QString::fromStdString(*managed));
}

void TfrmMain::CheckSQLServer() {
    // A name that the manager could not take for a service's (on Linux any unit, reboot.target
    // too) is never sent to it. The status line shows why nothing is watched; the log says it
    // once, not every minute, and again when the user asks for a check.
    const std::string& name = serviceToWatch(FSQLServiceName);
    if (!platform::managedServiceName(name)) {
        tarnwick::showStatus(lblSQLStatus, QStringLiteral("SQL Server 状态：服务名无效"),
                             tarnwick::clRed);
        if (!FServiceNameRefusalTold)
            AddLog(QStringLiteral("SQL 服务名无效，未联系服务管理器：") + shownName(name));
        FServiceNameRefusalTold = true;
        return;
    }
    if (IsSQLServerRunning()) {
        showSqlStatus(lblSQLStatus, true);
        return;
    }
    showSqlStatus(lblSQLStatus, false);
    AddLog(QStringLiteral("检测到 SQL Server 未启动，尝试启动..."));
    if (StartSQLServer()) {
        showSqlStatus(lblSQLStatus, true);
        AddLog(QStringLiteral("SQL Server 启动成功"));
    } else {
        AddLog(QStringLiteral("SQL Server 启动失败，下一周期将重试"));
    }
}

void TfrmMain::btnSQLNowClick() {
    AddLog(QStringLiteral("手动触发 SQL Server 检查"));
    FServiceNameRefusalTold = false;
    CheckSQLServer();
}
