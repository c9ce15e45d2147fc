/*
 * Sets up the webhook and the command from the settings and hands each report to whichever of them
 * exists. A channel that is blank, refused or not loaded leaves its pointer null, and report()
 * passes it by. A failure comes back through failed(), which tells the hook first and then sends
 * the failure through report() like any other.
 */
#include "notify/Notifications.h"

#include <optional>
#include <utility>

#include <QDir>

#include "notify/WebhookAddress.h"
#include "notify/WebhookModule.h"

namespace tarnwick::notify {

Notifications::Notifications(const NotifySettings& settings, const QString& machineName,
                             const QString& baseFolder, Hooks hooks)
    : Notifications(settings, machineName, baseFolder, std::move(hooks), Options{}) {}

Notifications::Notifications(const NotifySettings& settings, const QString& machineName,
                             const QString& baseFolder, Hooks hooks, Options options)
    : FHooks(std::move(hooks)) {
    // Reads FHooks because the hooks parameter has already been moved from.
    const auto log = [this](const QString& line) {
        if (FHooks.log) FHooks.log(line);
    };
    // The channels keep this listener and with it `this`, so the object must stay at one address;
    // the deleted copying sees to that.
    const auto failed = [this](const watch::Report& failure) { this->failed(failure); };
    if (!settings.webhook.trimmed().isEmpty()) {
        // The value is not shown: it holds the robot's token.
        if (const std::optional<QUrl> address = webhookAddress(settings.webhook)) {
            LoadedWebhook webhook =
                loadWebhook(baseFolder, *address, machineName, failed, options.webhook);
            // A null channel means that loading failed, and webhook.failure then holds the reason
            // logged below.
            FWebhook = std::move(webhook.channel);
            if (FWebhook)
                log(QStringLiteral("已启用通知地址：") + address->host());
            else
                log(QStringLiteral("无法加载通知模块：") +
                    QDir::toNativeSeparators(webhookModulePath(baseFolder)) + QStringLiteral("，") +
                    webhook.failure + QStringLiteral("，不发送通知"));
        } else {
            log(QStringLiteral(
                "通知地址无效，须为含主机名的 http:// 或 https:// 地址，不发送通知"));
        }
    }
    if (!settings.command.trimmed().isEmpty()) {
        const QString program = commandProgram(settings.command, baseFolder);
        // The check needs the resolved program, not the setting: a bare name may turn out to be a
        // batch file once it is looked up.
        if (runsThroughCommandInterpreter(program)) {
            log(QStringLiteral("通知命令不能是批处理文件（.bat、.cmd）：cmd.exe 会把报告文字中的 "
                               "&、|、% 当作命令执行，请改用 .exe 程序，不运行通知命令：") +
                QDir::toNativeSeparators(program));
        } else {
            FCommand = std::make_unique<ReportCommand>(program, failed, options.command);
            log(QStringLiteral("已启用通知命令：") + QDir::toNativeSeparators(program));
        }
    }
}

// Members are destroyed in reverse order, so FHooks, which the channels' failure listener uses,
// goes last.
Notifications::~Notifications() = default;

void Notifications::report(const watch::Report& report) {
    if (FWebhook) FWebhook->report(report);
    if (FCommand) FCommand->report(report);
}

void Notifications::failed(const watch::Report& failure) {
    if (FHooks.failed) FHooks.failed(failure);
    // Each channel drops its own failures.
    report(failure);
}

}  // namespace tarnwick::notify
