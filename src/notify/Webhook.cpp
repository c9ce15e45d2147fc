/*
 * Keeps one HTTP request going at a time, with later texts in a bounded queue. report() queues a
 * text and starts a request when none is in flight; the reply's finished signal leads to
 * answered(), which judges the result and calls sendNext() again. FInFlight is the gate: null
 * means a request may start.
 */
#include "notify/Webhook.h"

#include <optional>
#include <utility>

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>

#include "notify/NotificationFailure.h"
#include "notify/WebhookMessage.h"

namespace tarnwick::notify {

Webhook::Webhook(QUrl address, QString machineName, watch::ReportListener failed)
    : Webhook(std::move(address), std::move(machineName), std::move(failed), Options{}) {}

Webhook::Webhook(QUrl address, QString machineName, watch::ReportListener failed, Options options)
    : FAddress(std::move(address)),
      FMachineName(std::move(machineName)),
      FFailed(std::move(failed)),
      FOptions(options) {}

Webhook::~Webhook() {
    // Aborting emits finished: not into this object while it goes.
    if (FInFlight) {
        FInFlight->disconnect();
        FInFlight->abort();
        delete FInFlight;
    }
}

void Webhook::report(const watch::Report& report) {
    if (!goesToWebhook(report)) return;
    // The text in flight has already left the queue and does not count: with a bound of 16, a 17th
    // waiting text pushes out the oldest.
    if (FWaiting.size() >= FOptions.queueBound) {
        FWaiting.pop_front();
        ++FDropped;
    }
    FWaiting.push_back(report.text);
    if (!FInFlight) sendNext();
}

void Webhook::sendNext() {
    if (FWaiting.empty()) return;
    QString text = std::move(FWaiting.front());
    FWaiting.pop_front();
    if (FDropped > 0) {
        text += QStringLiteral("（此前另有 ") + QString::number(FDropped) +
                QStringLiteral(" 条通知因积压未发送）");
        FDropped = 0;
    }
    QNetworkRequest request(FAddress);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/json; charset=utf-8"));
    request.setTransferTimeout(static_cast<int>(FOptions.transferTimeout.count()));
    // Qt's default configuration holds the system's certificate store; the peer is verified.
    QSslConfiguration tls = request.sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    QNetworkReply* reply = FNetwork.post(request, webhookBody(FMachineName, text));
    FInFlight = reply;
    // Webhook is no QObject, so FNetwork serves as the context, and the connection ends with it.
    QObject::connect(reply, &QNetworkReply::finished, &FNetwork,
                     [this, reply] { answered(reply); });
}

void Webhook::answered(QNetworkReply* reply) {
    FInFlight = nullptr;
    // The reply is still emitting its signal here, so it must outlive this call; its status, body
    // and error are read below.
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 sets both a status and reply->error(); the status wins, and the error is used only
    // when no status came.
    const std::optional<QString> failure =
        status.isValid() ? answerFailure(status.toInt(), reply->readAll(), FAddress)
                         : std::optional<QString>(networkFailure(reply->error()));
    // Two failures, a success and another failure tell the first and the last.
    if (failure)
        fail(*failure);
    else
        FFailureTold = false;
    sendNext();
}

void Webhook::fail(const QString& reason) {
    if (FFailureTold) return;
    FFailureTold = true;
    if (FFailed)
        FFailed(notificationFailure(
            Channel::Webhook,
            QStringLiteral("通知发送失败：") + FAddress.host() + QStringLiteral("，") + reason));
}

}  // namespace tarnwick::notify
