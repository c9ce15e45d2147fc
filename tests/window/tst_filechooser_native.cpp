// The file chooser on Windows opens the system's own dialog, not Qt's drawn one, with the two
// choices of a Windows program. Runs with Qt's windows platform on a Wine desktop, where the
// system's dialog is Wine's (comdlg32's IFileOpenDialog); Windows' own looks different but is
// asked for in the same way.

#include <string>

#include <windows.h>

#include <QApplication>
#include <QFileDialog>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "TestMain.h"
#include "app/QtFileChooser.h"

namespace {

// The items of every combo box inside a window.
BOOL CALLBACK collectComboItems(HWND child, LPARAM items) {
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (std::wstring(className) != L"ComboBox") return TRUE;
    const auto count = SendMessageW(child, CB_GETCOUNT, 0, 0);
    for (LRESULT item = 0; item < count; ++item) {
        const auto length = SendMessageW(child, CB_GETLBTEXTLEN, item, 0);
        if (length < 0) continue;
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        SendMessageW(child, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text.data()));
        reinterpret_cast<QStringList*>(items)->append(QString::fromWCharArray(text.c_str()));
    }
    return TRUE;
}

}  // namespace

class TestNativeFileChooser : public QObject {
    Q_OBJECT

private slots:
    void opensTheSystemsDialogWithTheTwoChoices_wineComdlg32() {
        const QString title = QStringLiteral("选择要监控的 EXE 程序");
        const std::wstring wideTitle = title.toStdWString();
        bool qtDialogShown = false;
        bool systemDialogFound = false;
        QStringList choices;
        // Qt's timers go on inside the system dialog's own message loop.
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, [&] {
            // A QFileDialog that hands over to the system's dialog counts as shown, but is not
            // drawn on screen.
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                dialog && dialog->isVisible() && !dialog->testAttribute(Qt::WA_DontShowOnScreen)) {
                qtDialogShown = true;
                dialog->reject();
                return;
            }
            HWND dialog = FindWindowW(L"#32770", wideTitle.c_str());
            if (!dialog || !IsWindowVisible(dialog)) return;
            systemDialogFound = true;
            EnumChildWindows(dialog, collectComboItems, reinterpret_cast<LPARAM>(&choices));
            // Once the choices are filled in, the user cancels.
            if (choices.isEmpty()) return;
            poll.stop();
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        poll.start();
        // Whatever happens, the dialog does not stay open.
        QTimer::singleShot(60000, [&wideTitle] {
            if (HWND dialog = FindWindowW(L"#32770", wideTitle.c_str()))
                PostMessageW(dialog, WM_CLOSE, 0, 0);
        });

        tarnwick::QtFileChooser chooser;
        const std::optional<QString> chosen = chooser.chooseExistingFile(nullptr, title);
        QVERIFY(!qtDialogShown);
        QVERIFY(systemDialogFound);
        QCOMPARE(chosen, std::nullopt);
        QVERIFY2(choices.contains(QStringLiteral("可执行文件 (*.exe)")) &&
                     choices.contains(QStringLiteral("所有文件 (*.*)")),
                 qPrintable(choices.join(QStringLiteral(" | "))));
        QCOMPARE(choices.indexOf(QStringLiteral("可执行文件 (*.exe)")) + 1,
                 choices.indexOf(QStringLiteral("所有文件 (*.*)")));
    }
};

TARNWICK_TEST_MAIN(TestNativeFileChooser)
#include "tst_filechooser_native.moc"
