#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "notify/ReportCommand.h"
#include "notify/WebhookChannel.h"
#include "watch/Report.h"

namespace tarnwick::notify {

// The [Notify] keys as the user wrote them; empty when missing.
struct NotifySettings {
    QString webhook;
    QString command;
};

// The notifications [Notify] asks for, fed every report. A failure of one channel goes to
// `failed` (the window's log and the system's log) and to the other channel, never back to its
// own.
class Notifications {
public:
    struct Hooks {
        // A line for the window's log, at start-up.
        std::function<void(const QString&)> log;
        watch::ReportListener failed;
    };
    // Test seams: shorter limits than the program's.
    struct Options {
        WebhookOptions webhook;
        ReportCommand::Options command;
    };

    // Logs at once which channels are on, or why the address is not taken or the webhook's
    // module not loaded. `baseFolder` is the executable's folder: where a relative command is
    // found, and the webhook's module, which is loaded only for a valid address.
    Notifications(const NotifySettings& settings, const QString& machineName,
                  const QString& baseFolder, Hooks hooks);
    Notifications(const NotifySettings& settings, const QString& machineName,
                  const QString& baseFolder, Hooks hooks, Options options);
    ~Notifications();
    Notifications(const Notifications&) = delete;
    Notifications& operator=(const Notifications&) = delete;

    void report(const watch::Report& report);

private:
    void failed(const watch::Report& failure);

    Hooks FHooks;
    std::unique_ptr<WebhookChannel> FWebhook;
    std::unique_ptr<ReportCommand> FCommand;
};

}  // namespace tarnwick::notify
