// The real file dialog, driven as a user drives it: its title, its two choices, which files each
// choice shows, that only an existing file is taken, and that the chosen path reaches the window
// in the system's form. Headless (offscreen) Qt has no system dialog, so on Windows too this drives
// Qt's own dialog, with the system dialog's choices.

#include <functional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "LogTexts.h"
#include "TestMain.h"
#include "TestPlatform.h"
#include "app/MainForm.h"
#include "app/QtFileChooser.h"
#include "settings/IniFile.h"

namespace {

// A program, to Windows, is a file of a program's kind (its extension); to Linux, a file its user
// may execute.
// The choices name their patterns on Windows, as its own dialogs do; on Linux the patterns would
// say nothing.
#ifdef _WIN32
const QString kProgramName = QStringLiteral("监控 program.exe");
const QString kExecutablesChoice = QStringLiteral("可执行文件 (*.exe)");
const QString kAllFilesChoice = QStringLiteral("所有文件 (*.*)");
#else
const QString kProgramName = QStringLiteral("监控 program");
const QString kExecutablesChoice = QStringLiteral("可执行文件");
const QString kAllFilesChoice = QStringLiteral("所有文件");
#endif

// Runs the steps against the dialog once it is open; chooseExistingFile blocks until it closes.
void whenDialogOpens(const std::function<void(QFileDialog*)>& steps) {
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, steps] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        const QPointer<QFileDialog> guard(dialog);
        steps(dialog);
        // Whatever the steps did, the dialog does not stay open for ever.
        if (guard && guard->isVisible())
            QTimer::singleShot(5000, guard, [guard] {
                qWarning("the dialog was still open: %s",
                         qPrintable(
                             guard->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text()));
                guard->reject();
            });
        // A failed check returns early; do not leave the test blocked in the dialog.
        if (QTest::currentTestFailed() && guard && guard->isVisible()) guard->reject();
    });
    poll->start();
}

// The names the dialog's list shows for its current folder.
QStringList shownNames(QFileDialog* dialog) {
    auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!view || !view->model()) return {};
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names.append(view->model()->index(row, 0, root).data().toString());
    names.sort();
    return names;
}

void typeAndConfirm(QFileDialog* dialog, const QString& text) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    // The user clicks into the field (the box shown before took the focus away).
    QApplication::setActiveWindow(dialog);
    name->setFocus();
    name->clear();
    // Key by key; keyClicks takes ASCII only, and the names here are Chinese.
    for (const QChar character : text)
        QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
    // The completion list that typing opens would take the first Return for itself.
    if (QCompleter* completer = name->completer(); completer && completer->popup()->isVisible())
        completer->popup()->hide();
    QTest::keyClick(name, Qt::Key_Return);
}

}  // namespace

class TestFileChooser : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    QString program_;
    QString data_;

private slots:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        program_ = folder_.filePath(kProgramName);
        data_ = folder_.filePath(QStringLiteral("data.txt"));
        for (const QString& path : {program_, data_}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
        }
#ifndef _WIN32
        QVERIFY(chmod(QFile::encodeName(program_).constData(), 0755) == 0);
        QVERIFY(chmod(QFile::encodeName(data_).constData(), 0644) == 0);
#endif
        QVERIFY(QDir(folder_.path()).mkdir(QStringLiteral("sub")));
        // No folder is set: the dialog opens in the current one.
        QVERIFY(QDir::setCurrent(folder_.path()));
    }

    void offersExecutablesFirstAndAllFilesSecond() {
        bool inspected = false;
        whenDialogOpens([&](QFileDialog* dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("选择要监控的 EXE 程序"));
            QVERIFY(dialog->isModal());
            auto* choices = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(choices);
            QCOMPARE(choices->count(), 2);
            QCOMPARE(choices->itemText(0), kExecutablesChoice);
            QCOMPARE(choices->itemText(1), kAllFilesChoice);
            QCOMPARE(choices->currentIndex(), 0);
            QTRY_COMPARE(shownNames(dialog), (QStringList{QStringLiteral("sub"), kProgramName}));
            // The user picks the second choice.
            choices->setFocus();
            QTest::keyClick(choices, Qt::Key_Down);
            QCOMPARE(choices->currentIndex(), 1);
            QTRY_COMPARE(shownNames(dialog), (QStringList{QStringLiteral("data.txt"),
                                                          QStringLiteral("sub"), kProgramName}));
            inspected = true;
            dialog->reject();
        });
        tarnwick::QtFileChooser chooser;
        QCOMPARE(chooser.chooseExistingFile(nullptr, QStringLiteral("选择要监控的 EXE 程序")),
                 std::nullopt);
        QVERIFY(inspected);
    }

    void takesOnlyAnExistingFileAndGivesItsFullPath() {
        bool stayedOpen = false;
        QString warning;
        whenDialogOpens([&](QFileDialog* dialog) {
            // The dialog says why it does not take the name, in a box of its own.
            auto* poll = new QTimer;
            poll->setInterval(20);
            QObject::connect(poll, &QTimer::timeout, [poll, &warning] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) return;
                poll->stop();
                poll->deleteLater();
                warning = box->text();
                box->accept();
            });
            poll->start();
            typeAndConfirm(dialog, folder_.filePath(QStringLiteral("no such file")));
            stayedOpen = dialog->isVisible();
            // A name in the folder shown is taken as that folder's file.
            typeAndConfirm(dialog, kProgramName);
        });
        tarnwick::QtFileChooser chooser;
        QCOMPARE(chooser.chooseExistingFile(nullptr, QStringLiteral("title")),
                 std::optional<QString>(QDir::toNativeSeparators(program_)));
        QVERIFY(stayedOpen);
        QVERIFY2(warning.contains(QStringLiteral("no such file")), qPrintable(warning));
    }

    // The path box, the log and the settings file get the path as the system writes it
    // (backslashes on Windows), and so does the command line of a program started from it.
    void chosenPathReachesTheWindowInTheSystemsForm() {
        TestPlatform platform;
        tarnwick::QtFileChooser chooser;
        tarnwick::SystemServices services = platform.services();
        services.fileChooser = &chooser;
        TfrmMain window(services);
        whenDialogOpens([](QFileDialog* dialog) { typeAndConfirm(dialog, kProgramName); });
        QTest::mouseClick(window.btnSchSelectExe, Qt::LeftButton);

        const QString path = QDir::toNativeSeparators(program_);
#ifdef _WIN32
        QVERIFY2(path.contains(QLatin1Char('\\')) && !path.contains(QLatin1Char('/')),
                 qPrintable(path));
#endif
        QCOMPARE(window.edtSchExePath->text(), path);
        QCOMPARE(logTexts(window), QStringList{QStringLiteral("已选择定时重启 EXE：") + path});
        const tarnwick::settings::IniFile ini(platform.iniPath().toStdString());
        QCOMPARE(QString::fromStdString(ini.readString("ExeSchedule", "Path", "<missing>")), path);
    }

    void cancelGivesNothing() {
        whenDialogOpens([](QFileDialog* dialog) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QTest::keyClick(name, Qt::Key_Escape);
        });
        tarnwick::QtFileChooser chooser;
        QCOMPARE(chooser.chooseExistingFile(nullptr, QStringLiteral("title")), std::nullopt);
    }
};

TARNWICK_TEST_MAIN(TestFileChooser)
#include "tst_filechooser.moc"
