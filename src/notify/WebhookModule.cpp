#include "notify/WebhookModule.h"

#include <utility>

#include <QDir>
#include <QPluginLoader>

namespace tarnwick::notify {

QString webhookModulePath(const QString& folder) {
    return QDir(folder).absoluteFilePath(QStringLiteral(TARNWICK_WEBHOOK_MODULE));
}

LoadedWebhook loadWebhook(const QString& folder, const QUrl& address, const QString& machineName,
                          watch::ReportListener failed, const WebhookOptions& options) {
    // An absolute path: Qt looks nowhere else for it.
    QPluginLoader loader(webhookModulePath(folder));
    QObject* root = loader.instance();
    if (!root) return {nullptr, loader.errorString()};
    auto* factory = qobject_cast<WebhookChannelFactory*>(root);
    if (!factory)
        return {nullptr, QStringLiteral("模块不提供 ") +
                             QLatin1String(TARNWICK_WEBHOOK_CHANNEL_FACTORY_IID)};
    // The loader's end leaves the module loaded: Qt unloads only when told.
    return {factory->create(address, machineName, std::move(failed), options), QString()};
}

}  // namespace tarnwick::notify
