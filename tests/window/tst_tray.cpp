// The tray icon, its menu and closing to the tray, on the real window. The offscreen platform
// has no notification area: the icon's own behaviour under a real tray is in the end-to-end
// test on an X desktop, and in this test's run under Wine on a desktop, whose notification area
// Windows programs always have.
#include <csignal>
#include <functional>
#include <memory>

#ifndef _WIN32
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include "TestMain.h"
#include "TestPlatform.h"
#include "app/Application.h"
#include "app/MainForm.h"
#include "app/ProgramRun.h"

namespace {

enum class Start { Shown, Hidden, Minimised, Maximised, HiddenWhileMaximised };
enum class Trigger { ShowItem, DoubleClick };
enum class Ending { ExitItem, SessionManagerQuit, TerminationSignal, CloseRequest };

// Windows sends no SIGTERM at shut-down: the end of the session reaches the window as a message.
#ifndef _WIN32
void sendTerminationSignal() { ::kill(::getpid(), SIGTERM); }
#else
void sendTerminationSignal() { QFAIL("Windows has no termination signal"); }
#endif

// Where a notification area shows the icon, the close request hides the window instead.
bool closeRequestHides(Ending ending) {
    return ending == Ending::CloseRequest && QSystemTrayIcon::isSystemTrayAvailable();
}

QAction* menuItem(const TfrmMain& window, const QString& caption) {
    const auto items = window.popupMenu()->actions();
    for (QAction* item : items)
        if (item->text() == caption) return item;
    return nullptr;
}

// Asks the program to end the way the row says.
void endProgram(TfrmMain& window, Ending ending) {
    switch (ending) {
        case Ending::ExitItem:
            menuItem(window, QStringLiteral("关闭"))->trigger();
            break;
        case Ending::SessionManagerQuit: {
            // What the X11 session manager's "die" message turns into.
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            break;
        }
        case Ending::TerminationSignal:
            sendTerminationSignal();
            break;
        case Ending::CloseRequest:
            window.close();
            break;
    }
}

void bringTo(TfrmMain& window, Start start) {
    switch (start) {
        case Start::Shown:
            window.showNormal();
            break;
        case Start::Hidden:
            window.show();
            window.hide();
            break;
        case Start::Minimised:
            window.showMinimized();
            break;
        case Start::Maximised:
            window.showMaximized();
            break;
        case Start::HiddenWhileMaximised:
            window.showMaximized();
            window.hide();
            break;
    }
}

// Runs the application's event loop, as the program's entry does, until something ends it;
// a loop that nothing ends gives up after ten seconds with code -1.
int runEventLoop(const std::function<void()>& firstEvent) {
    QTimer::singleShot(0, firstEvent);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    giveUp.start(10000);
    return QApplication::exec();
}

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shows;
        return false;
    }
};

}  // namespace

Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(Ending)

class TestTray : public QObject {
    Q_OBJECT

    std::unique_ptr<TestPlatform> platform;
    std::unique_ptr<TfrmMain> window;

private slots:
    void init() {
        platform = std::make_unique<TestPlatform>();
        QVERIFY(platform->folder.isValid());
        window = std::make_unique<TfrmMain>(platform->services());
        window->FormCreate();
    }

    void cleanup() {
        window.reset();
        platform.reset();
    }

    void iconIsInTrayWithToolTipBeforeWindowIsShown() {
        QSystemTrayIcon* icon = window->trayIcon();
        QVERIFY(icon);
        QVERIFY(!window->isVisible());
        QVERIFY(icon->isVisible());
        QCOMPARE(icon->toolTip(), QStringLiteral("Quorvane"));
        QVERIFY(icon->parent() == nullptr);
        QCOMPARE(icon->icon().pixmap(32).toImage(),
                 QApplication::windowIcon().pixmap(32).toImage());
        // The application icon itself, not an empty stand-in.
        QVERIFY(!icon->icon().pixmap(32).isNull());
        QCOMPARE(icon->contextMenu(), window->popupMenu());
        QVERIFY(window->popupMenu()->parent() == nullptr);
    }

    void menuHasShowThenClose() {
        const auto items = window->popupMenu()->actions();
        QStringList captions;
        for (const QAction* item : items) {
            captions.append(item->text());
            QVERIFY(item->isEnabled());
            QVERIFY(item->isVisible());
            QVERIFY(!item->isCheckable());
            QVERIFY(!item->isSeparator());
            QVERIFY(item->icon().isNull());
            QVERIFY(item->shortcut().isEmpty());
        }
        QCOMPARE(captions, QStringList({QStringLiteral("显示"), QStringLiteral("关闭")}));
        QCOMPARE(window->popupMenu()->defaultAction(), nullptr);
    }

    void showBringsWindowBackNormalAndInFront_data() {
        QTest::addColumn<Start>("start");
        QTest::addColumn<Trigger>("trigger");
        const std::pair<const char*, Start> starts[] = {
            {"hidden to the tray", Start::Hidden},
            {"minimised", Start::Minimised},
            {"maximised", Start::Maximised},
            {"hidden while maximised", Start::HiddenWhileMaximised},
            {"already shown and normal", Start::Shown},
        };
        for (const auto& [name, start] : starts) {
            QTest::addRow("%s, menu item", name) << start << Trigger::ShowItem;
            QTest::addRow("%s, double-click", name) << start << Trigger::DoubleClick;
        }
    }

    void showBringsWindowBackNormalAndInFront() {
        QFETCH(Start, start);
        QFETCH(Trigger, trigger);
        window->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QRect normalPlace = window->geometry();
        bringTo(*window, start);

        // Another window has the focus, so bringing ours to the front is seen.
        QWidget other;
        other.setWindowTitle(QStringLiteral("other"));
        other.show();
        other.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), 5000);

        if (trigger == Trigger::ShowItem)
            menuItem(*window, QStringLiteral("显示"))->trigger();
        else
            emit window->trayIcon()->activated(QSystemTrayIcon::DoubleClick);

        QVERIFY(window->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(window->windowState(), Qt::WindowNoState, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), normalPlace, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 5000);
    }

    void singleClickOnIconLeavesHiddenWindowHidden() {
        window->show();
        window->hide();
        emit window->trayIcon()->activated(QSystemTrayIcon::Trigger);
        emit window->trayIcon()->activated(QSystemTrayIcon::MiddleClick);
        QCoreApplication::processEvents();
        QVERIFY(window->isHidden());
    }

    // Where a notification area shows the icon, closing the window hides it there with a balloon
    // and the program goes on; "显示" brings it back, "关闭" ends it.
    void closeRequestHidesToTheNotificationArea() {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("no notification area on this platform (offscreen)");
        window->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        bool closed = true;
        bool hiddenAfterClose = false;
        bool loopWentOn = false;
        bool shownAgain = false;
        const QObject scope;  // a step left pending when the loop ended goes with it
        const int exitCode = runEventLoop([&] {
            closed = window->close();
            hiddenAfterClose = window->isHidden() && window->trayIcon()->isVisible();
            // Runs only if the close request left the event loop running.
            QTimer::singleShot(0, &scope, [&] {
                loopWentOn = true;
                menuItem(*window, QStringLiteral("显示"))->trigger();
                shownAgain = window->isVisible();
                menuItem(*window, QStringLiteral("关闭"))->trigger();
            });
        });
        QCOMPARE(exitCode, 0);
        QVERIFY(!closed);
        QVERIFY(hiddenAfterClose);
        QVERIFY(loopWentOn);
        QVERIFY(shownAgain);
        QVERIFY(!window->isVisible());
    }

    void programEndsSavingSettingsAndRemovingIcon_data() {
        QTest::addColumn<Start>("start");
        QTest::addColumn<Ending>("ending");
        QTest::newRow("\"关闭\" while shown") << Start::Shown << Ending::ExitItem;
        QTest::newRow("\"关闭\" while hidden to the tray") << Start::Hidden << Ending::ExitItem;
        QTest::newRow("\"关闭\" while maximised") << Start::Maximised << Ending::ExitItem;
        QTest::newRow("session manager's quit while shown")
            << Start::Shown << Ending::SessionManagerQuit;
        QTest::newRow("session manager's quit while hidden")
            << Start::Hidden << Ending::SessionManagerQuit;
#ifndef _WIN32
        QTest::newRow("SIGTERM while shown") << Start::Shown << Ending::TerminationSignal;
        QTest::newRow("SIGTERM while hidden") << Start::Hidden << Ending::TerminationSignal;
#endif
        // Offscreen there is no notification area, as on a desktop without one: hiding would
        // leave no way back, and minimising no way to end the program from its interface.
        QTest::newRow("close request without a notification area while shown")
            << Start::Shown << Ending::CloseRequest;
        QTest::newRow("close request without a notification area while minimised")
            << Start::Minimised << Ending::CloseRequest;
        QTest::newRow("close request without a notification area while maximised")
            << Start::Maximised << Ending::CloseRequest;
    }

    void programEndsSavingSettingsAndRemovingIcon() {
        QFETCH(Start, start);
        QFETCH(Ending, ending);
        if (closeRequestHides(ending))
            QSKIP("a notification area is there: closeRequestHidesToTheNotificationArea");
        bringTo(*window, start);
        const bool wasHidden = window->isHidden();
        ShowCounter counter;
        window->installEventFilter(&counter);
        // The settings were written at start-up; their reappearance shows the save at the end.
        QVERIFY(QFile::remove(platform->iniPath()));
        QPointer<QSystemTrayIcon> icon = window->trayIcon();
        QPointer<QAction> exitItem = menuItem(*window, QStringLiteral("关闭"));
        auto* app = qobject_cast<tarnwick::Application*>(QCoreApplication::instance());
        QVERIFY(app);
        app->catchTerminationSignal();

        const int exitCode = runEventLoop([&] { endProgram(*window, ending); });
        QCOMPARE(exitCode, 0);
        QVERIFY(!window->isVisible());
        if (wasHidden) QCOMPARE(counter.shows, 0);
        const bool bySession =
            ending == Ending::SessionManagerQuit || ending == Ending::TerminationSignal;
        if (bySession) {
            // The system may end the process once it has been told: the destruction sequence
            // has run within the session's end, before the event loop returned.
            QVERIFY(icon.isNull());
            QVERIFY(QFile::exists(platform->iniPath()));
        } else {
            QVERIFY(icon);  // the icon is removed by the destruction sequence, not before
        }

        window->runDestruction();
        QVERIFY(QFile::exists(platform->iniPath()));
        QVERIFY(icon.isNull());
        QVERIFY(exitItem.isNull());
        QCOMPARE(window->trayIcon(), nullptr);
        QCOMPARE(window->popupMenu(), nullptr);
    }

    void failedSaveAtTheEndIsShownToTheUserOnly_data() {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<bool>("userIsThere");
        QTest::newRow("\"关闭\"") << Ending::ExitItem << true;
        QTest::newRow("close request without a notification area") << Ending::CloseRequest << true;
        QTest::newRow("session manager's quit") << Ending::SessionManagerQuit << false;
#ifndef _WIN32
        QTest::newRow("SIGTERM") << Ending::TerminationSignal << false;
#endif
    }

    // The program's whole run, as its entry makes it; the settings file can no longer be
    // written when the program ends (a folder stands where it was).
    void failedSaveAtTheEndIsShownToTheUserOnly() {
        QFETCH(Ending, ending);
        QFETCH(bool, userIsThere);
        if (closeRequestHides(ending))
            QSKIP("a notification area is there: closeRequestHidesToTheNotificationArea");
        window = std::make_unique<TfrmMain>(platform->services());
        auto* app = qobject_cast<tarnwick::Application*>(QCoreApplication::instance());
        QVERIFY(app);
        app->catchTerminationSignal();
        const QString iniPath = platform->iniPath();
        const QString message = QStringLiteral("Unable to write to %1").arg(iniPath);

        QStringList boxTexts;
        bool windowShownWithBox = false;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            boxTexts.append(box->text());
            windowShownWithBox = windowShownWithBox || window->isVisible();
            box->button(QMessageBox::Ok)->click();
        });
        answerer.start(10);
        QTimer::singleShot(0, this, [&] {
            QVERIFY(QFile::remove(iniPath));
            QVERIFY(QDir().mkpath(iniPath));
            endProgram(*window, ending);
        });
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, this, [] { QCoreApplication::exit(-1); });
        giveUp.start(10000);
        // Where nobody may be there, the error goes to standard error.
        if (!userIsThere) QTest::ignoreMessage(QtWarningMsg, qPrintable("tarnwick: " + message));

        QCOMPARE(tarnwick::runProgram(*window), 0);
        QCOMPARE(boxTexts, userIsThere ? QStringList{message + QLatin1Char('.')} : QStringList{});
        QVERIFY(!windowShownWithBox);
        QVERIFY(!QFileInfo(iniPath).isFile());
    }

    void sessionEndRemovesIconWithinItsMessageAndFreesTrayObjectsAfterIt_data() {
        QTest::addColumn<bool>("toMenusWindow");
        QTest::newRow("session manager's quit") << false;
#ifdef _WIN32
        QTest::newRow("WM_ENDSESSION sent to the menu's own window") << true;
#endif
    }

    // The program ends inside the system's message that ends the session (Windows:
    // WM_ENDSESSION), which the platform goes on handling after the program's part with the
    // window it was sent to, perhaps the tray menu's: the settings are saved and the icon removed
    // within the message, the objects freed only after it. With the menu freed within it, Qt's
    // Windows platform went on with the freed menu's window, and the row that sends the message
    // to that window crashed under Wine (an access violation in the window procedure). Last of
    // the cases: Qt's own handling of WM_ENDSESSION is done once a run.
    void sessionEndRemovesIconWithinItsMessageAndFreesTrayObjectsAfterIt() {
        QFETCH(bool, toMenusWindow);
        if (toMenusWindow && QGuiApplication::platformName() != QLatin1String("windows"))
            QSKIP("the menu has a window of the system only on Qt's Windows platform (desktop)");
        QVERIFY(QFile::remove(platform->iniPath()));
        QPointer<QSystemTrayIcon> icon = window->trayIcon();
        QPointer<QMenu> menu = window->popupMenu();
        bool savedWithin = false;
        bool iconLeftWithin = false;
        bool menuLeftWithin = false;
        bool iconHiddenWithin = false;
        const int exitCode = runEventLoop([&] {
            if (toMenusWindow) {
#ifdef _WIN32
                const auto menuWindow = reinterpret_cast<HWND>(menu->winId());
                SendMessageW(menuWindow, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
#endif
            } else {
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            }
            savedWithin = QFile::exists(platform->iniPath());
            iconLeftWithin = !icon.isNull();
            menuLeftWithin = !menu.isNull();
            iconHiddenWithin = icon && !icon->isVisible();
        });
        QCOMPARE(exitCode, 0);
        QVERIFY(savedWithin);
        QVERIFY(iconLeftWithin);
        QVERIFY(menuLeftWithin);
        QVERIFY(iconHiddenWithin);
        QVERIFY(icon.isNull());
        QVERIFY(menu.isNull());
        QCOMPARE(window->trayIcon(), nullptr);
        QCOMPARE(window->popupMenu(), nullptr);
    }
};

TARNWICK_TEST_MAIN(TestTray)
#include "tst_tray.moc"
