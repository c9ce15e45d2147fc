#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "notify/ReportCommand.h"
#include "notify/Webhook.h"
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
        Webhook::Options webhook;
        ReportCommand::Options command;
    };

    // Logs at once which channels are on, or why the address is not taken. `baseFolder` is
    // where a relative command is found (the executable's folder).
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
    std::unique_ptr<Webhook> FWebhook;
    std::unique_ptr<ReportCommand> FCommand;
};

}  // namespace tarnwick::notify
