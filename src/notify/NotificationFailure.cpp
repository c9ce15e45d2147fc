/*
 * Builds the warning for a lost notification and recognises it again later. The channel's name
 * travels in the report's fields, and the check compares that name, so a channel can tell its own
 * failures from the other's.
 */
#include "notify/NotificationFailure.h"

namespace tarnwick::notify {

namespace {

constexpr const char* kChannelField = "channel";

QString channelName(Channel channel) {
    return channel == Channel::Webhook ? QStringLiteral("webhook") : QStringLiteral("command");
}

}  // namespace

watch::Report notificationFailure(Channel channel, const QString& text) {
    watch::Report report;
    report.kind = watch::ReportKind::NotificationFailed;
    // The watching goes on; only a message was lost.
    report.level = watch::ReportLevel::Warning;
    report.watch = watch::ReportWatch::Program;
    report.text = text;
    report.fields[kChannelField] = channelName(channel);
    return report;
}

bool isNotificationFailureOf(const watch::Report& report, Channel channel) {
    if (report.kind != watch::ReportKind::NotificationFailed) return false;
    // A failure report without this field belongs to neither channel, so the answer is false.
    const auto field = report.fields.find(kChannelField);
    return field != report.fields.end() && field->second == channelName(channel);
}

}  // namespace tarnwick::notify
