#include "notify/WebhookAddress.h"

#include <QStringList>
#include <QUrlQuery>

namespace tarnwick::notify {

std::optional<QUrl> webhookAddress(const QString& text) {
    const QUrl address(text.trimmed(), QUrl::StrictMode);
    if (!address.isValid()) return std::nullopt;
    const QString scheme = address.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    if (address.host().isEmpty()) return std::nullopt;
    return address;
}

QString withoutSecrets(QString text, const QUrl& address) {
    // Robots carry the token in the query (key=, access_token=) or as a long path segment
    // (.../hook/<uuid>); the short segments ("cgi-bin", "webhook", "send") are no token, and
    // cutting them would maim the message.
    constexpr qsizetype kShortestValue = 6;
    constexpr qsizetype kShortestSegment = 16;
    QStringList secrets{address.userName(), address.password()};
    for (const auto& [key, value] : QUrlQuery(address).queryItems(QUrl::FullyDecoded)) {
        if (value.size() >= kShortestValue) secrets << value;
    }
    for (const QString& segment : address.path().split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment.size() >= kShortestSegment) secrets << segment;
    }
    for (const QString& secret : secrets) {
        if (!secret.isEmpty()) text.replace(secret, QStringLiteral("…"));
    }
    return text;
}

}  // namespace tarnwick::notify
