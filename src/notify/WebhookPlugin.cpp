// The webhook's module: the one piece of the program that links Qt Network. The program loads it
// from its own folder when [Notify] names an address.
#include <memory>
#include <utility>

#include <QObject>

#include "notify/Webhook.h"
#include "notify/WebhookChannel.h"

namespace tarnwick::notify {

class WebhookPlugin : public QObject, public WebhookChannelFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TARNWICK_WEBHOOK_CHANNEL_FACTORY_IID)
    Q_INTERFACES(tarnwick::notify::WebhookChannelFactory)

public:
    std::unique_ptr<WebhookChannel> create(const QUrl& address, const QString& machineName,
                                           watch::ReportListener failed,
                                           const WebhookOptions& options) override {
        return std::make_unique<Webhook>(address, machineName, std::move(failed), options);
    }
};

}  // namespace tarnwick::notify

#include "WebhookPlugin.moc"
