#pragma once

#include <cstddef>
#include <deque>

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include "notify/WebhookChannel.h"
#include "watch/Report.h"

class QNetworkReply;

namespace tarnwick::notify {

// Posts reports to a group chat's robot, one request at a time, on the thread that owns it
// without blocking it. Certificates are verified against the system's store (Qt's default TLS
// configuration). A failure is told once through `failed`, and again only after a success.
class Webhook : public WebhookChannel {
public:
    using Options = WebhookOptions;

    // `address` is a valid http(s) address (webhookAddress); `machineName` leads each message.
    Webhook(QUrl address, QString machineName, watch::ReportListener failed);
    Webhook(QUrl address, QString machineName, watch::ReportListener failed, Options options);
    ~Webhook() override;
    Webhook(const Webhook&) = delete;
    Webhook& operator=(const Webhook&) = delete;

    // Sends `report` if it goes to the webhook (goesToWebhook).
    void report(const watch::Report& report) override;

private:
    void sendNext();
    void answered(QNetworkReply* reply);
    void fail(const QString& reason);

    QUrl FAddress;
    QString FMachineName;
    watch::ReportListener FFailed;
    Options FOptions;
    QNetworkAccessManager FNetwork;
    std::deque<QString> FWaiting;
    QNetworkReply* FInFlight = nullptr;
    std::size_t FDropped = 0;
    bool FFailureTold = false;
};

}  // namespace tarnwick::notify
