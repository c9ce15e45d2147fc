#pragma once

#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

// A throw-away systemd for one test, booted by the systemd-container script as PID 1 of new
// namespaces over an overlay root, with its system bus reachable from the host.
//
// The script runs detached from the test process as the container's keeper: it tears the
// container down when the test lets go of it, and also when the test dies without cleaning up
// (a crash, a kill on time-out), because its standard input then reaches end of file.
class SystemdContainer {
public:
    // Boots a container; nullptr with the reason in `error` when that fails. Needs root.
    static std::unique_ptr<SystemdContainer> boot(QString& error);
    // Tears the container down and waits until it is gone.
    ~SystemdContainer();

    SystemdContainer(const SystemdContainer&) = delete;
    SystemdContainer& operator=(const SystemdContainer&) = delete;

    // For DBUS_SYSTEM_BUS_ADDRESS: "unix:path=..."
    QString busAddress() const { return address_; }

    // Runs a command inside the container (systemctl, ...); its exit code, -1 when it did not
    // run or finish. The output, standard error included, goes to `output` when given.
    int exec(const QStringList& command, QString* output = nullptr) const;
    // systemctl inside the container; true when it exits with 0.
    bool systemctl(const QStringList& arguments) const;
    // The unit's ActiveState as systemctl sees it ("inactive", "activating", ...).
    QString activeState(const QString& unit) const;

    // Sends `signal` to the container's systemd from the host: SIGSTOP freezes the service
    // manager (its bus stays up but no call is answered), SIGCONT wakes it. Only the host may
    // stop a namespace's PID 1. False when the container's PID 1 is gone or the kill failed.
    bool signalManager(int signal) const;

    // Writes or removes a file of the container's unit folder, e.g.
    // "mssql-server.service.d/test.conf"; call systemctl daemon-reload afterwards.
    bool writeUnitFile(const QString& relativePath, const QByteArray& content) const;
    bool removeUnitFile(const QString& relativePath) const;

private:
    SystemdContainer() = default;

    QString dir_;
    QString address_;
    int control_ = -1;  // the keeper's standard input: closing it ends the container
    int status_ = -1;   // the keeper's standard output: end of file once it is gone
};
