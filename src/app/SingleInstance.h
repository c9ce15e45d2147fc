#pragma once

#include <memory>

#include <QObject>
#include <QString>

namespace tarnwick::platform {
class InstanceLock;
class LocalServer;
}  // namespace tarnwick::platform

namespace tarnwick {

// One running instance per settings file on the whole machine. The first start holds the
// settings file's lock file, which the system keeps locked for it until the process ends,
// however it ends; a later start with the same settings file asks that instance, through a
// local server, to bring its window to the front and ends. The server serves that request
// alone: a name that someone else took first costs only the request, never the guard.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        Run,      // this start is to run
        Shown,    // the running instance was asked for its window; this start ends
        Refused,  // another instance holds the guard and cannot be asked; this start ends
    };

    explicit SingleInstance(const QString& settingsFile);
    ~SingleInstance() override;

    // Takes the guard. Standard error says why a start that runs could not be guarded or
    // reached, and why a refused one ends; where the system cannot tell whether another
    // instance runs, this start runs.
    Claim claim();

    // Why this start ends, for the user, after claim() refused it.
    QString refusal() const { return refusal_; }

signals:
    // Another start with the same settings file asked for the window.
    void showRequested();

private:
    enum class Answer { Shown, OtherUser, None };

    Claim refuse(const char* line, const QString& text);
    Answer askRunningInstance();
    void listen();
    void serveRequests();

    QString settingsFile_;
    QString lockFile_;
    QString name_;
    std::unique_ptr<platform::InstanceLock> lock_;
    std::unique_ptr<platform::LocalServer> server_;
    // Watches the server for the event loop; goes before the server does.
    std::unique_ptr<QObject> notifier_;
    QString refusal_;
};

}  // namespace tarnwick
