#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include <QLabel>
#include <QString>

#include "app/MainForm.h"
#include "app/StatusLine.h"
#include "watch/EventHandlers.h"

using namespace tarnwick::watch;

namespace {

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
void showSqlStatus(QLabel* label, ServiceState state) {
    switch (state) {
        case ServiceState::Running:
            tarnwick::showStatus(label, QStringLiteral("SQL Server 状态：运行中"),
                                 tarnwick::clLime);
            break;
        case ServiceState::NotRunning:
            tarnwick::showStatus(label, QStringLiteral("SQL Server 状态：未运行"), tarnwick::clRed);
            break;
        case ServiceState::NameInvalid:
            tarnwick::showStatus(label, QStringLiteral("SQL Server 状态：服务名无效"),
                                 tarnwick::clRed);
            break;
        case ServiceState::Unknown:
            break;  // no pass has ended: the caption of the layout stays
    }
}

}  // namespace

void TfrmMain::showServiceWatch(const ServiceWatchEvent& event) {
    std::visit(
        EventHandlers{
            [this](const ServiceStateSeen& seen) { showSqlStatus(lblSQLStatus, seen.state); },
            [this](const WatchedServiceNamed& named) {
                AddLog(QStringLiteral("监视的 SQL Server 服务：") +
                       QString::fromStdString(named.managedName));
            },
            [this](const ServiceNameRefused& refused) {
                AddLog(QStringLiteral("SQL 服务名无效，未联系服务管理器：") +
                       shownName(refused.name));
            },
            [this](const ServiceStartAttempt&) {
                AddLog(QStringLiteral("检测到 SQL Server 未启动，尝试启动..."));
            },
            [this](const ManagerOpenFailed& failed) {
                AddLog(withCode(QStringLiteral("打开服务管理器失败，错误码："), failed.code));
            },
            [this](const ServiceOpenFailed& failed) {
                AddLog(withCode(
                    QStringLiteral("打开 SQL 服务失败（可能服务名不对或无权限），错误码："),
                    failed.code));
            },
            [this](const ServiceStartRefused& refused) {
                AddLog(withCode(QStringLiteral("启动 SQL Server 失败，错误码："), refused.code));
            },
            [this](const ServiceStartSent&) {
                AddLog(QStringLiteral("已发送 SQL Server 启动命令，等待进入运行态..."));
            },
            [this](const ServiceStartTimedOut& timedOut) {
                AddLog(
                    timedOut.why == StartTimeOut::NoProgress
                        ? QStringLiteral("等待 SQL Server 进入运行态超时（启动进度长时间未前进）")
                        : QStringLiteral("等待 SQL Server 进入运行态超时"));
            },
            [this](const ServiceStarted&) { AddLog(QStringLiteral("SQL Server 启动成功")); },
            [this](const ServiceStartFailed&) {
                AddLog(QStringLiteral("SQL Server 启动失败，下一周期将重试"));
            },
        },
        event);
}

bool TfrmMain::IsSQLServerRunning() { return FSqlWatch.isRunning(); }

bool TfrmMain::StartSQLServer() { return FSqlWatch.start(); }

void TfrmMain::LogWatchedService() { FSqlWatch.nameWatchedService(); }

void TfrmMain::CheckSQLServer() { FSqlWatch.check(); }

void TfrmMain::btnSQLNowClick() {
    // A click during a start's wait is the user's next pass, once the wait is over.
    if (holdForServiceWait(HeldWork::ManualCheck)) return;
    AddLog(QStringLiteral("手动触发 SQL Server 检查"));
    FSqlWatch.checkAgain();
}

bool TfrmMain::holdForServiceWait(HeldWork work) {
    if (!FSqlWatch.starting()) return false;
    if (std::find(FHeldWork.begin(), FHeldWork.end(), work) == FHeldWork.end())
        FHeldWork.push_back(work);
    return true;
}

void TfrmMain::servicePassEnded() {
    // Nothing more is started once the program is ending.
    if (FRealClose || FDestructionRan) {
        FPortPassDue = false;
        FHeldWork.clear();
        return;
    }
    if (std::exchange(FPortPassDue, false)) runHandler([this] { CheckExe(); });
    // In the order they came; one that starts another wait leaves the rest for that one's end.
    while (!FHeldWork.empty() && !FSqlWatch.starting() && !FRealClose) {
        const HeldWork work = FHeldWork.front();
        FHeldWork.erase(FHeldWork.begin());
        runHandler([this, work] {
            if (work == HeldWork::Tick)
                TimerCheckTimer();
            else
                btnSQLNowClick();
        });
    }
}
