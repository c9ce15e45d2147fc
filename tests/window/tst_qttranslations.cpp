// Qt's own texts in the user's language, as the program loads them at its start: the error box's
// button and a line edit's context menu. Registered twice: in Chinese, where they are Chinese as
// the system's own boxes are, and in the C locale, where they stay English.
// TARNWICK_EXPECTED_LANGUAGE names the language the run expects.

#include <stdexcept>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "TestMain.h"
#include "TestPlatform.h"
#include "app/MainForm.h"

namespace {

struct QtTexts {
    QString okButton;
    // A line edit's context menu, its shortcuts left out.
    QStringList lineEditMenu;
};

QtTexts expectedTexts() {
    const QByteArray language = qgetenv("TARNWICK_EXPECTED_LANGUAGE");
    if (language == "zh_CN")
        return {QStringLiteral("确定"),
                {QStringLiteral("撤消(&U)"), QStringLiteral("重做(&R)"), QStringLiteral("剪切(&T)"),
                 QStringLiteral("复制(&C)"), QStringLiteral("粘贴(&P)"), QStringLiteral("删除"),
                 QStringLiteral("全选")}};
    if (language == "C")
        return {QStringLiteral("OK"),
                {QStringLiteral("&Undo"), QStringLiteral("&Redo"), QStringLiteral("Cu&t"),
                 QStringLiteral("&Copy"), QStringLiteral("&Paste"), QStringLiteral("Delete"),
                 QStringLiteral("Select All")}};
    return {};
}

}  // namespace

class TestQtTranslations : public QObject {
    Q_OBJECT

private:
    QtTexts expected_;

private slots:
    void initTestCase() {
        expected_ = expectedTexts();
        QVERIFY2(!expected_.okButton.isEmpty(),
                 "TARNWICK_EXPECTED_LANGUAGE must be zh_CN or C, not " +
                     qgetenv("TARNWICK_EXPECTED_LANGUAGE"));
    }

    void errorBoxButtonIsInTheUsersLanguage() {
        QString button;
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, [&button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            button = box->button(QMessageBox::Ok)->text();
            box->button(QMessageBox::Ok)->click();
        });
        answer.start();
        tarnwick::Application::reportException(std::runtime_error("Unable to write to x"));
        QCOMPARE(button, expected_.okButton);
    }

    void lineEditContextMenuIsInTheUsersLanguage() {
        TestPlatform platform;
        TfrmMain window(platform.services());
        window.show();
        // A right click on the port box, which the user may edit.
        QLineEdit* edit = window.edtPort;
        const QPoint inside = edit->rect().center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, inside, edit->mapToGlobal(inside));
        QApplication::sendEvent(edit, &click);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QStringList shown;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator())
                shown.append(action->text().section(QLatin1Char('\t'), 0, 0));
        }
        menu->close();
        QCOMPARE(shown, expected_.lineEditMenu);
    }
};

TARNWICK_TEST_MAIN(TestQtTranslations)
#include "tst_qttranslations.moc"
