#pragma once

#include <memory>

#include <QString>
#include <QUrl>

#include "notify/WebhookChannel.h"
#include "watch/Report.h"

namespace tarnwick::notify {

// The webhook's module in `folder`, under the name the build gives it (tarnwick-webhook.so,
// tarnwick-webhook.dll): the file loadWebhook loads, and the one its failure names.
QString webhookModulePath(const QString& folder);

// The webhook made by its module, or why the module could not be loaded.
struct LoadedWebhook {
    std::unique_ptr<WebhookChannel> channel;
    // Empty when `channel` is there: Qt's reason otherwise.
    QString failure;
};

// Loads the webhook's module from `folder` and makes the webhook. The folder is the
// executable's: a module is code, so it comes from where the program itself lives, never from a
// search path. The module stays loaded for the rest of the run, as its code is the webhook's.
LoadedWebhook loadWebhook(const QString& folder, const QUrl& address, const QString& machineName,
                          watch::ReportListener failed, const WebhookOptions& options);

}  // namespace tarnwick::notify
