#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include "watch/Report.h"

class QNetworkReply;

namespace tarnwick::notify {

// Posts reports to a group chat's robot, one request at a time, on the thread that owns it
// without blocking it. Certificates are verified against the system's store (Qt's default TLS
// configuration). A failure is told once through `failed`, and again only after a success.
class Webhook {
public:
    struct Options {
        // How long a request may go without the server sending anything.
        std::chrono::milliseconds transferTimeout{10000};
        // Reports waiting while one is in flight. A robot that answers in time empties it; one
        // that times out takes 10 s a report, and the newest reports say how things stand now,
        // so the oldest waiting one is dropped, and the next message says how many were.
        std::size_t queueBound = 16;
    };

    // `address` is a valid http(s) address (webhookAddress); `machineName` leads each message.
    Webhook(QUrl address, QString machineName, watch::ReportListener failed);
    Webhook(QUrl address, QString machineName, watch::ReportListener failed, Options options);
    ~Webhook();
    Webhook(const Webhook&) = delete;
    Webhook& operator=(const Webhook&) = delete;

    // Sends `report` if it goes to the webhook (goesToWebhook).
    void report(const watch::Report& report);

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
