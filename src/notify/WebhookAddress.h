#pragma once

#include <optional>

#include <QString>
#include <QUrl>

namespace tarnwick::notify {

// The webhook's address as the user wrote it: an http:// or https:// address with a host, or
// nothing. The address holds the robot's access token, so only its host is ever shown.
std::optional<QUrl> webhookAddress(const QString& text);

// `text` with every part of `address` that may hold the token (the path's segments, the query's
// values, the user and password) cut out, for an answer's message that might echo it.
QString withoutSecrets(QString text, const QUrl& address);

}  // namespace tarnwick::notify
