#include "app/Application.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QMetaMethod>
#include <QSocketNotifier>

#include "app/AppIcon.h"
#include "app/ErrorBox.h"

// The icon lives in a resource of the static window library; nothing refers to it, so the
// linker would drop it without this call. (Outside any namespace, as Qt's macro requires.)
static void initResources() { Q_INIT_RESOURCE(tarnwick); }

namespace {

// Carries SIGTERM from its handler into the event loop: a handler may only write to a
// descriptor, and it can reach nothing but a variable at file scope.
int terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request that has not been read; this one adds nothing.
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

namespace tarnwick {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    initResources();
    installFontSubstitutes();
    setWindowIcon(applicationIcon());
    // The window hides to the tray instead of closing; only the tray menu ends the program.
    setQuitOnLastWindowClosed(false);
}

Application::~Application() {
    if (!terminationNotifier_) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    delete terminationNotifier_;
    ::close(terminationPipe[0]);
    ::close(terminationPipe[1]);
    terminationPipe[0] = terminationPipe[1] = -1;
}

void Application::catchTerminationSignal() {
    if (terminationNotifier_) return;
    // Close-on-exec keeps the pipe out of the programs that the watchdogs start.
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Cannot watch for SIGTERM: %s", std::strerror(errno));
        return;
    }
    terminationNotifier_ = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, this);
    connect(terminationNotifier_, &QSocketNotifier::activated, this, [this] {
        char drained[16];
        while (::read(terminationPipe[0], drained, sizeof drained) > 0) {
        }
        if (!endSession()) exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

bool Application::endSession() {
    if (!isSignalConnected(QMetaMethod::fromSignal(&Application::sessionEnding))) return false;
    emit sessionEnding();
    return true;
}

bool Application::event(QEvent* e) {
    if (e->type() == QEvent::Quit && endSession()) {
        e->accept();
        return true;
    }
    return QApplication::event(e);
}

void Application::installFontSubstitutes() {
    // One font for Latin and Chinese alike, so a line does not mix two families and the
    // fallback does not change with the locale.
    const QStringList cjk{QStringLiteral("WenQuanYi Micro Hei"),
                          QStringLiteral("Noto Sans CJK SC")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), cjk);
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"), cjk);
}

void Application::showException(const std::exception& error) {
    const QString text = errorBoxText(QString::fromUtf8(error.what()));
    // A timer that keeps raising the same error while its box is open would otherwise pile
    // up one box per tick.
    if (openBoxes_.contains(text)) return;
    openBoxes_.append(text);
    QMessageBox box(QMessageBox::Critical, applicationTitle(applicationFilePath()), text,
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    openBoxes_.removeOne(text);
}

void Application::reportException(const std::exception& error) {
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance())) {
        app->showException(error);
        return;
    }
    qWarning("Unhandled error: %s", error.what());
}

}  // namespace tarnwick
