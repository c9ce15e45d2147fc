#pragma once

#include <exception>
#include <memory>

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

class QAbstractNativeEventFilter;
class QSocketNotifier;

namespace tarnwick::platform {
class TerminationRequest;
}

namespace tarnwick {

// The application object: sets up what every window of the program shares and shows the errors
// that escape an event handler.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    ~Application() override;

    // Shows the modal error box for an error that ended an event handler; the program goes on.
    // At most one box is open at a time: an error raised while one is open goes to standard
    // error instead of stacking a second box on top of it.
    void showException(const std::exception& error);

    // Sends the error to the running Application, whatever called it.
    static void reportException(const std::exception& error);

    // The same box with the warning icon, for what the user must put right although nothing
    // failed; one at a time as the error box is.
    void showWarning(const QString& text);
    static void reportWarning(const QString& text);

    // From now on SIGTERM, which the system sends at shut-down, raises sessionEnding instead of
    // killing the program on the spot.
    void catchTerminationSignal();
    // Whether the end of the session was raised by the system's termination request (SIGTERM)
    // rather than by the session's own end.
    bool endedBySignal() const { return endedBySignal_; }

protected:
    // A Quit event comes from the platform when the session ends (X11 session manager's "die",
    // Windows' WM_ENDSESSION while the event loop runs); it would ask the window to close, which
    // hides to the tray and refuses.
    bool event(QEvent* e) override;

signals:
    // The desktop session is ending (log-off, shut-down) or the system asked the program to
    // terminate: the program is to end now, in order, rather than refuse.
    void sessionEnding();

private:
    void showBox(QMessageBox::Icon icon, const QString& text);
    // Emits sessionEnding; false when nothing listens to it yet.
    bool endSession();

    bool boxOpen_ = false;
    bool endedBySignal_ = false;
    // Raises sessionEnding from the system's message that ends the session, where there is one
    // (Windows' WM_ENDSESSION) (Application.cpp).
    std::unique_ptr<QAbstractNativeEventFilter> sessionEndFilter_;
    std::unique_ptr<platform::TerminationRequest> terminationRequest_;
    QSocketNotifier* terminationNotifier_ = nullptr;
};

}  // namespace tarnwick
