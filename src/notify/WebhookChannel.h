#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include <QObject>
#include <QString>
#include <QUrl>

#include "watch/Report.h"

namespace tarnwick::notify {

// How the webhook sends: the program's limits, shorter in tests.
struct WebhookOptions {
    // How long a request may go without the server sending anything.
    std::chrono::milliseconds transferTimeout{10000};
    // Reports waiting while one is in flight. A robot that answers in time empties it; one that
    // times out takes 10 s a report, and the newest reports say how things stand now, so the
    // oldest waiting one is dropped, and the next message says how many were.
    std::size_t queueBound = 16;
};

// The webhook as the notifications see it: it lives in a module of its own, with Qt Network,
// which only a program that names an address loads.
class WebhookChannel {
public:
    virtual ~WebhookChannel() = default;
    // Sends `report` if it goes to the webhook.
    virtual void report(const watch::Report& report) = 0;
};

// What the webhook's module hands out.
class WebhookChannelFactory {
public:
    virtual ~WebhookChannelFactory() = default;
    // `address` is a valid http(s) address (webhookAddress); `machineName` leads each message;
    // a failure is told through `failed`.
    virtual std::unique_ptr<WebhookChannel> create(const QUrl& address, const QString& machineName,
                                                   watch::ReportListener failed,
                                                   const WebhookOptions& options) = 0;
};

}  // namespace tarnwick::notify

// The module and the program must agree on the interface: a module of another version is
// refused by its name, not called.
#define TARNWICK_WEBHOOK_CHANNEL_FACTORY_IID "org.tarnwick.notify.WebhookChannelFactory/1"
Q_DECLARE_INTERFACE(tarnwick::notify::WebhookChannelFactory, TARNWICK_WEBHOOK_CHANNEL_FACTORY_IID)
