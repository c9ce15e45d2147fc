// The notification-area icon, its menu, and closing the window to it.
#include "app/MainForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/Application.h"

namespace {

const QString kTrayTitle = QStringLiteral("Quorvane");
const QString kBalloonText = QStringLiteral("已最小化到托盘，正在后台监控");
constexpr int kBalloonTimeoutMs = 10000;
constexpr int kTrayHostWatchMs = 3000;

// Hiding is only safe while a notification area shows the icon that brings the window back.
bool trayShowsIcon(const QSystemTrayIcon* icon) {
    return icon && QSystemTrayIcon::isSystemTrayAvailable();
}

}  // namespace

void TfrmMain::InitTrayIcon() {
    FTrayIcon = new QSystemTrayIcon();
    FTrayIcon->setIcon(QApplication::windowIcon());
    FTrayIcon->setVisible(true);
    FTrayIcon->setToolTip(kTrayTitle);
    connect(FTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    runHandler([this] { TrayIconDblClick(); });
            });

    FPopupMenu = new QMenu();
    QAction* showItem = FPopupMenu->addAction(QStringLiteral("显示"));
    connect(showItem, &QAction::triggered, this,
            [this] { runHandler([this] { MenuShowClick(); }); });
    QAction* exitItem = FPopupMenu->addAction(QStringLiteral("关闭"));
    connect(exitItem, &QAction::triggered, this,
            [this] { runHandler([this] { MenuExitClick(); }); });
    FTrayIcon->setContextMenu(FPopupMenu);

    // At log-off, shut-down or SIGTERM the program ends as through "关闭": refusing would
    // hold up the session's end, and a forced end would lose the settings.
    if (auto* app = qobject_cast<tarnwick::Application*>(QCoreApplication::instance())) {
        connect(app, &tarnwick::Application::sessionEnding, this, [this] {
            FEndedBySession = true;
            runHandler([this] { MenuExitClick(); });
        });
    }

    FTrayHostWatch = new QTimer(this);
    FTrayHostWatch->setInterval(kTrayHostWatchMs);
    connect(FTrayHostWatch, &QTimer::timeout, this, [this] {
        if (!isHidden() || FRealClose) {
            FTrayHostWatch->stop();
        } else if (!trayShowsIcon(FTrayIcon)) {
            FTrayHostWatch->stop();
            showMinimized();
        }
    });
}

void TfrmMain::TrayIconDblClick() { MenuShowClick(); }

void TfrmMain::MenuShowClick() {
    if (FTrayHostWatch) FTrayHostWatch->stop();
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
    if (FTrayHostWatch) FTrayHostWatch->start();
    FTrayIcon->setVisible(true);
    FTrayIcon->showMessage(kTrayTitle, kBalloonText, QSystemTrayIcon::NoIcon, kBalloonTimeoutMs);
}
