/*
 * Sorts out which reports are sent, builds the JSON to post and puts a failed request into words.
 * The functions keep no state. For one report the webhook calls goesToWebhook, then webhookBody,
 * then answerFailure if an HTTP status came back or networkFailure if none did.
 */
#include "notify/WebhookMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "notify/NotificationFailure.h"
#include "notify/WebhookAddress.h"

namespace tarnwick::notify {

using watch::ReportKind;
using watch::ReportLevel;

bool goesToWebhook(const watch::Report& report) {
    // Must come first: a failure report of warning or error level would pass the last test.
    if (isNotificationFailureOf(report, Channel::Webhook)) return false;
    // Recoveries pass by kind, so one of information level is sent too.
    if (report.kind == ReportKind::ServiceRunningAgain ||
        report.kind == ReportKind::PortAnsweringAgain)
        return true;
    return report.level == ReportLevel::Warning || report.level == ReportLevel::Error;
}

QByteArray webhookBody(const QString& machineName, const QString& text) {
    const QJsonObject message{
        {QStringLiteral("msgtype"), QStringLiteral("text")},
        {QStringLiteral("text"),
         QJsonObject{{QStringLiteral("content"),
                      QStringLiteral("【") + machineName + QStringLiteral("】 ") + text}}},
    };
    // The JSON writer escapes quotes and line breaks in the text, so they cannot break the body.
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

std::optional<QString> answerFailure(int httpStatus, const QByteArray& body, const QUrl& address) {
    if (httpStatus < 200 || httpStatus > 299)
        return QStringLiteral("HTTP 状态 ") + QString::number(httpStatus);
    // Robots answer 200 with an error code in the body; any other answer is taken as delivered.
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    // A body that is no JSON object parses to an empty one, which leaves errcode undefined.
    const QJsonValue code = answer.value(QStringLiteral("errcode"));
    if (code.isUndefined() || code.toDouble(-1) == 0) return std::nullopt;
    // A long message is cut, as a log line is one line to read.
    constexpr qsizetype kMessageShown = 160;
    // The secrets go before the cut: a token split at character 160 would no longer match and its
    // first part would stay.
    const QString message =
        withoutSecrets(answer.value(QStringLiteral("errmsg")).toString(), address)
            .left(kMessageShown);
    // Twelve digits keep a long code whole: with the default six, 9300001 would read 9.3e+06.
    QString reason = QStringLiteral("errcode ") + QString::number(code.toDouble(), 'g', 12);
    if (!message.isEmpty()) reason += QStringLiteral("：") + message;
    return reason;
}

QString networkFailure(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("找不到主机");
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("连接被拒绝");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("连接被对方关闭");
        // The transfer's time-out ends the request as an abort; nothing else aborts it.
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:
            return QStringLiteral("应答超时");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("TLS 握手失败（证书不受信任或无效）");
        default:
            // Other errors show Qt's enum number, such as 99 for UnknownNetworkError.
            return QStringLiteral("网络错误 ") + QString::number(static_cast<int>(error));
    }
}

}  // namespace tarnwick::notify
