#pragma once

#include <memory>

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace tarnwick::platform {
class NamedLock;
}

namespace tarnwick {

// One running instance per settings file on the whole machine. The first start holds a guard
// that the system keeps for it until the process ends, however it ends; a later start with the
// same settings file asks that instance to bring its window to the front and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(const QString& settingsFile);
    ~SingleInstance() override;

    // Takes the guard: true when this start is to run. False when another instance holds it;
    // that instance has then been asked for its window, or standard error says why it could not
    // be. Where the system gives no guard at all the program runs unguarded, and says so there.
    bool claim();

signals:
    // Another start with the same settings file asked for the window.
    void showRequested();

private:
    enum class Listen { Listening, Taken, Failed };
    enum class Answer { Shown, OtherUser, None };

    Listen listen();
    Answer askRunningInstance();
    void acceptRequests();
    void serve(QLocalSocket* socket);

    QString settingsFile_;
    QString name_;
#ifdef Q_OS_WIN
    // The guard on Windows; on Linux the server's own address is the guard.
    std::unique_ptr<platform::NamedLock> lock_;
#endif
    QLocalServer* server_;
};

}  // namespace tarnwick
