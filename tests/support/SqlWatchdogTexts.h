#pragma once

#include <QString>

// What the SQL Server watchdog writes to the log and its status line, as the tests of the real
// service manager and of its test double expect it.
namespace sqltexts {

inline const QString kDetected = QStringLiteral("检测到 SQL Server 未启动，尝试启动...");
inline const QString kSent = QStringLiteral("已发送 SQL Server 启动命令，等待进入运行态...");
inline const QString kStarted = QStringLiteral("SQL Server 启动成功");
inline const QString kFailed = QStringLiteral("SQL Server 启动失败，下一周期将重试");
inline const QString kTimedOut = QStringLiteral("等待 SQL Server 进入运行态超时");
inline const QString kManual = QStringLiteral("手动触发 SQL Server 检查");
inline const QString kCaptionRunning = QStringLiteral("SQL Server 状态：运行中");
inline const QString kCaptionNotRunning = QStringLiteral("SQL Server 状态：未运行");
inline const QString kCaptionInvalidName = QStringLiteral("SQL Server 状态：服务名无效");

// The line at start that names the watched service (on Linux its unit).
inline QString watched(const QString& name) {
    return QStringLiteral("监视的 SQL Server 服务：") + name;
}
// A pass's one line for a name that is never sent to the manager, as the log shows the name.
inline QString invalidName(const QString& shown) {
    return QStringLiteral("SQL 服务名无效，未联系服务管理器：「") + shown + QStringLiteral("」");
}

}  // namespace sqltexts
