#pragma once

#include <QString>

#include "watch/Report.h"

namespace tarnwick::notify {

// The ways a report is passed on.
enum class Channel { Webhook, Command };

// The report of a notification that did not get through: its text is the window's log line,
// and it names its channel, so that it is not handed back to the channel that failed.
watch::Report notificationFailure(Channel channel, const QString& text);

bool isNotificationFailureOf(const watch::Report& report, Channel channel);

}  // namespace tarnwick::notify
