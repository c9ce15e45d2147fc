// The notification-area icon, its menu, and closing the window to it.
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/Application.h"
#include "app/MainForm.h"
#include "app/ProgramConstants.h"

namespace {

const QString kBalloonText = QStringLiteral("已最小化到托盘，正在后台监控");
constexpr int kBalloonTimeoutMs = 10000;

// Hiding is only safe while a notification area shows the icon that brings the window back.
bool trayShowsIcon(const QSystemTrayIcon* icon) {
    return icon && QSystemTrayIcon::isSystemTrayAvailable();
}

// Qt's X11 platform follows the owner of the _NET_SYSTEM_TRAY_S<screen> selection (the MANAGER
// message of a new notification area, the destruction of its window) and says so with this
// signal of its native interface; its own tray icon listens to it. Other platforms do not have
// it. The interface's class is in Qt's private headers only; it derives from QObject alone, so
// its address is that of its QObject.
QObject* trayHostNotifier() {
    auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
    if (!native || native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") < 0)
        return nullptr;
    return native;
}

}  // namespace

void TfrmMain::InitTrayIcon() {
    FTrayIcon = new QSystemTrayIcon();
    FTrayIcon->setIcon(QApplication::windowIcon());
    FTrayIcon->setVisible(true);
    FTrayIcon->setToolTip(tarnwick::kWindowTitle);
    connect(FTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    runHandler([this] { TrayIconDblClick(); });
            });

    FPopupMenu = new QMenu();
    QAction* showItem = FPopupMenu->addAction(QStringLiteral("显示"));
    bindHandler(showItem, &QAction::triggered, &TfrmMain::MenuShowClick);
    QAction* exitItem = FPopupMenu->addAction(QStringLiteral("关闭"));
    bindHandler(exitItem, &QAction::triggered, &TfrmMain::MenuExitClick);
    FTrayIcon->setContextMenu(FPopupMenu);

    // At log-off, shut-down or SIGTERM the program ends as through "关闭": refusing would
    // hold up the session's end, and a forced end would lose the settings.
    if (auto* app = qobject_cast<tarnwick::Application*>(QCoreApplication::instance())) {
        connect(app, &tarnwick::Application::sessionEnding, this, [this] {
            if (FEndedBySession) return;
            FEndedBySession = true;
            runHandler([this] { MenuExitClick(); });
            // Windows may end the process as soon as the program has returned from the message
            // that ends the session (WM_ENDSESSION, inside which this runs): the settings are
            // saved and the icon removed now, not after the event loop has returned.
            runDestruction();
        });
    }

    // Told by events, not polled, so that the program does not wake while it rests hidden.
    if (QObject* notifier = trayHostNotifier())
        connect(notifier, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(trayHostChanged()));
}

void TfrmMain::trayHostChanged() {
    // A window hidden to a notification area that has gone could not be brought back: it
    // comes back minimised, to the taskbar.
    if (FHiddenToTray && !FRealClose && isHidden() && !trayShowsIcon(FTrayIcon)) {
        FHiddenToTray = false;
        showMinimized();
    }
}

void TfrmMain::TrayIconDblClick() { MenuShowClick(); }

void TfrmMain::MenuShowClick() {
    FHiddenToTray = false;
    // Shown first, then restored, and the normal size given back by hand: a window manager
    // forgets the size from before maximising once the window has been hidden (unmapped).
    const bool wasMaximized = isMaximized();
    const QRect normalPlace = normalGeometry();
    show();
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    if (wasMaximized && normalPlace.isValid()) setGeometry(normalPlace);
    raise();
    // An open dialog of the window comes to the front in its place, as it would when the user
    // clicks the window itself.
    QWidget* front = QApplication::activeModalWidget();
    if (!front || !front->isVisible()) front = this;
    if (front->isEnabled()) {
        front->raise();
        front->activateWindow();
    }
}

void TfrmMain::MenuExitClick() {
    FRealClose = true;
    // The application does not quit on its last window, so the loop is ended here once the
    // window has agreed to close.
    if (close()) QCoreApplication::exit(0);
}

void TfrmMain::FormCloseQuery(bool& CanClose) {
    if (FRealClose) {
        CanClose = true;
        return;
    }
    if (!trayShowsIcon(FTrayIcon)) {
        // Without a notification area a hidden window could not be brought back, and a
        // minimised one could not be ended from the interface (a dock's "Quit" sends this same
        // request): the request ends the program as "关闭" does.
        FRealClose = true;
        CanClose = true;
        QCoreApplication::exit(0);
        return;
    }
    CanClose = false;
    hide();
    FHiddenToTray = true;
    FTrayIcon->setVisible(true);
    FTrayIcon->showMessage(tarnwick::kWindowTitle, kBalloonText, QSystemTrayIcon::NoIcon,
                           kBalloonTimeoutMs);
}
