#pragma once

#include <optional>

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include "watch/Report.h"

namespace tarnwick::notify {

// Whether a report goes to the group chat: what went wrong, and what is well again. The
// webhook's own failures never do (they could not get through, and would loop).
bool goesToWebhook(const watch::Report& report);

// The robot's text message, its content led by the machine's name, so that one group can serve
// many servers: {"msgtype":"text","text":{"content":"【HOST】 text"}}.
QByteArray webhookBody(const QString& machineName, const QString& text);

// Why an answer the server gave is a failure (an HTTP status other than 2xx, a robot's JSON
// errcode other than 0), in Chinese; nothing for a success. `address` is cut out of any message
// the answer echoes.
std::optional<QString> answerFailure(int httpStatus, const QByteArray& body, const QUrl& address);

// Why a request got no answer, in Chinese, from Qt's error alone: Qt's own error texts name the
// whole address, token and all.
QString networkFailure(QNetworkReply::NetworkError error);

}  // namespace tarnwick::notify
