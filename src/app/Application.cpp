#include "app/Application.h"

#include <functional>
#include <string_view>
#include <utility>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QEvent>
#include <QIcon>
#include <QMessageBox>
#include <QMetaMethod>
#include <QScopeGuard>
#include <QSocketNotifier>

#include "app/AppIcon.h"
#include "app/ErrorBox.h"
#include "app/FontFamilies.h"
#include "app/QtTranslations.h"
#include "platform/SessionEndMessage.h"
#include "platform/TerminationRequest.h"

// The icon lives in a resource of the static window library; nothing refers to it, so the
// linker would drop it without this call. (Outside any namespace, as Qt's macro requires.)
static void initResources() { Q_INIT_RESOURCE(tarnwick); }

namespace tarnwick {
namespace {

// Where the system may end the process as soon as the message that ends the session has been
// answered (Windows' WM_ENDSESSION), the program ends within it. Qt turns that message into a
// Quit event only while QApplication::exec runs; before it, with an error box of the start-up
// open, it would go by unnoticed. Which message it is, the platform tells.
class SessionEndFilter : public QAbstractNativeEventFilter {
public:
    explicit SessionEndFilter(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (platform::endsSessionNow(std::string_view(type.constData(), type.size()), message))
            onEnd_();
        // Qt's own handling follows; its Quit event then finds the program already ending.
        return false;
    }

private:
    std::function<void()> onEnd_;
};

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    initResources();
    installFontFamilies();
    connect(this, &QGuiApplication::fontDatabaseChanged, this, [] { installFontFamilies(); });
    setWindowIcon(applicationIcon());
    installQtTranslations(*this);
    // The window hides to the tray instead of closing; only the tray menu ends the program.
    setQuitOnLastWindowClosed(false);
    sessionEndFilter_ = std::make_unique<SessionEndFilter>([this] { endSession(); });
    installNativeEventFilter(sessionEndFilter_.get());
}

Application::~Application() {
    // The notifier watches the request's descriptor, so it goes first.
    delete terminationNotifier_;
}

void Application::catchTerminationSignal() {
    if (terminationRequest_) return;
    terminationRequest_ = platform::catchTerminationRequest();
    if (!terminationRequest_) return;
    terminationNotifier_ =
        new QSocketNotifier(terminationRequest_->descriptor(), QSocketNotifier::Read, this);
    connect(terminationNotifier_, &QSocketNotifier::activated, this, [this] {
        terminationRequest_->drain();
        endedBySignal_ = true;
        if (!endSession()) exit(0);
    });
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

void Application::showException(const std::exception& error) {
    showBox(QMessageBox::Critical, errorBoxText(QString::fromUtf8(error.what())));
}

void Application::showWarning(const QString& text) { showBox(QMessageBox::Warning, text); }

void Application::showBox(QMessageBox::Icon icon, const QString& text) {
    // A timer that keeps raising while a box is open would otherwise pile up one box per tick,
    // and two different faults (a settings file that cannot be written, a port out of range)
    // would stack two boxes.
    if (boxOpen_) {
        qWarning("tarnwick: %s", qUtf8Printable(text));
        return;
    }
    boxOpen_ = true;
    const auto closed = qScopeGuard([this] { boxOpen_ = false; });
    QMessageBox box(icon, applicationTitle(applicationFilePath()), text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void Application::reportException(const std::exception& error) {
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance())) {
        app->showException(error);
        return;
    }
    qWarning("Unhandled error: %s", error.what());
}

void Application::reportWarning(const QString& text) {
    if (auto* app = qobject_cast<Application*>(QCoreApplication::instance())) {
        app->showWarning(text);
        return;
    }
    qWarning("%s", qUtf8Printable(text));
}

}  // namespace tarnwick
