/*
 * Drives the main window's form and checks its layout, fonts, tab order, timers, log and error
 * box. Each test body builds its own WindowUnderTest and works on the TfrmMain inside it, so tests
 * can run in any order. Most checks compare the widgets directly with fixed values; the log checks
 * go through AddLog and read the lines back with logLines or logTexts. Tests that depend on
 * geometry settled by the event loop, on focus or on timers first show the window or retry until
 * the event loop has caught up. The start-up tests must put the settings file, or a folder in its
 * place, before they call FormCreate.
 */
#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include "LogTexts.h"
#include "TestMain.h"
#include "WindowUnderTest.h"
#include "app/ErrorBox.h"
#include "app/Errors.h"
#include "app/MainForm.h"
#include "app/StatusLine.h"

namespace {

// Tries one widget class after another, since Qt has no common accessor for a widget's text. None
// of these classes derives from another, so the order of the casts does not matter. A widget of
// another class gives a null string, which compares equal to "", so a layout row for a new class
// with text needs a branch here.
QString textOf(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<const QPushButton*>(widget)) return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(widget)) return memo->toPlainText();
    return {};
}

// Classes without a branch count as not read-only, which matches the default of the rows in
// layout_data. The hours box therefore reads as false whatever its inner line edit says.
bool readOnly(const QWidget* widget) {
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->isReadOnly();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(widget)) return memo->isReadOnly();
    return false;
}

}  // namespace

// Qt Test runs the private slots as tests, and calls a slot ending in _data only to fill the table
// for the test of the same name. The class has no fields and no init or cleanup slot, so whatever
// a test needs is set up in its own body.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // One row per widget, found later by object name. Places are relative to the parent, so
    // btnSQLNow at x 416 and 100 wide ends at 516 inside the 528 wide grpSQL.
    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("place");  // width/height -1: the label sizes itself to its text
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isReadOnly");
        const auto row = [](const char* name, const char* parent, QRect place, const char* text,
                            bool isReadOnly = false) {
            // The name serves twice: as the row's tag in the test output and as the value of the
            // first column. Values are streamed in the order of the columns above, and Qt Test
            // stores a streamed const char* as a QString, the type that those columns declare.
            QTest::newRow(name) << name << parent << place << QString::fromUtf8(text) << isReadOnly;
        };
        // QRect keeps the position and returns -1 for both width and height here, and layout()
        // takes the negative width as its sign to compare with the size hint.
        const auto autoSized = [](int left, int top) { return QRect(left, top, -1, -1); };
        row("grpSQL", "client", {16, 16, 528, 81}, "功能1：SQL Server 监控");
        row("lblSQLStatus", "grpSQL", autoSized(16, 32), "SQL Server 状态：检测中...");
        row("btnSQLNow", "grpSQL", {416, 24, 100, 25}, "立即检查");
        row("grpExe", "client", {16, 105, 528, 153}, "功能2：EXE 进程与端口监控");
        row("lblExePath", "grpExe", autoSized(16, 28), "EXE 路径：");
        row("lblPort", "grpExe", autoSized(16, 60), "端口号：");
        row("lblExeStatus", "grpExe", autoSized(16, 96), "EXE 状态：未选择");
        row("edtExePath", "grpExe", {72, 24, 357, 21}, "", true);
        row("btnSelectExe", "grpExe", {435, 22, 81, 25}, "选择...");
        row("edtPort", "grpExe", {72, 56, 121, 21}, "8080");
        row("grpSchedule", "client", {16, 264, 528, 121}, "功能3：EXE 定时重启");
        row("lblSchExePath", "grpSchedule", autoSized(16, 28), "EXE 路径：");
        row("lblSchHours", "grpSchedule", autoSized(16, 62), "间隔小时：");
        row("lblSchStatus", "grpSchedule", autoSized(16, 94), "定时重启：未设置");
        row("edtSchExePath", "grpSchedule", {72, 24, 329, 21}, "", true);
        row("btnSchSelectExe", "grpSchedule", {407, 22, 109, 25}, "选择 EXE...");
        row("cboSchHours", "grpSchedule", {72, 58, 121, 21}, "1");
        row("btnSchApply", "grpSchedule", {207, 56, 120, 25}, "应用并启动");
        row("mmoLog", "client", {16, 391, 528, 164}, "", true);
    }
    void layout() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QFETCH(bool, isReadOnly);
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        // The search goes through the whole tree below the window, so a widget is found even in
        // the wrong group box; the comparison of the parent's name is what catches that.
        auto* widget = window.findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(widget->pos(), place.topLeft());
        if (place.width() < 0) {
            // The size in pixels depends on the font, so a label that sizes itself is held to its
            // own size hint instead of to fixed numbers.
            QCOMPARE(widget->size(), widget->sizeHint());
            // The cast is not checked at run time: it relies on autoSized being used for rows that
            // name a QLabel and for nothing else.
            QVERIFY(!static_cast<QLabel*>(widget)->wordWrap());
        } else {
            QCOMPARE(widget->size(), place.size());
        }
        QCOMPARE(textOf(widget), text);
        QCOMPARE(readOnly(widget), isReadOnly);
    }

    void frameFontsAndStatusBar() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Quorvane"));
        QCOMPARE(window.size(), QSize(560, 580));
        // The bar sits at the bottom of the 580 high window: 580 - 19 = 561.
        QCOMPARE(window.StatusBar1->geometry(), QRect(0, 561, 560, 19));
        QVERIFY(window.StatusBar1->isSizeGripEnabled());
        // The panels are told apart only by their order among the status bar's children, so a
        // further QLabel in the bar would break the count and could shift the indexes.
        const auto panels = window.StatusBar1->findChildren<QLabel*>();
        QCOMPARE(panels.size(), 2);
        QCOMPARE(panels.at(0)->width(), 300);
        // The second panel fills what the first leaves, up to the size grip.
        QVERIFY(panels.at(1)->geometry().left() >= 300);
        // After the first panel 560 - 300 = 260 pixels are left; the bound of 200 leaves up to 60
        // for the size grip and the gaps.
        QVERIFY(panels.at(1)->width() >= 200);
        QVERIFY(!panels.at(0)->text().isEmpty());
        QVERIFY(!panels.at(1)->text().isEmpty());

        // QFont::family() returns the name that was asked for, whether or not such a font is
        // installed. QFontInfo, used further down, tells which font is really drawn, so the two
        // checks can name different families for one widget.
        QCOMPARE(window.font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(window.font().pixelSize(), 11);
        QCOMPARE(window.btnSQLNow->font().pixelSize(), 11);
        // Both families render with a font that has the Chinese glyphs.
        QCOMPARE(QFontInfo(window.btnSQLNow->font()).family(),
                 QStringLiteral("WenQuanYi Micro Hei"));
        for (QLabel* status : {window.lblSQLStatus, window.lblExeStatus, window.lblSchStatus}) {
            QCOMPARE(status->font().family(), QStringLiteral("微软雅黑"));
            QCOMPARE(status->font().pixelSize(), 18);
            QVERIFY(status->font().bold());
            QCOMPARE(tarnwick::fontColor(status), tarnwick::clBlack);
            QCOMPARE(QFontInfo(status->font()).family(), QStringLiteral("WenQuanYi Micro Hei"));
        }
        QVERIFY(!window.StatusBar1->font().bold());
    }

    // The state is read without a call to FormCreate here: the check timer is already running at
    // 60000 ms, the 60 seconds that the start line in the log names, while the schedule timer
    // waits for a schedule.
    void timersAsLaidOut() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        QCOMPARE(window.TimerCheck->interval(), 60000);
        QVERIFY(window.TimerCheck->isActive());
        QVERIFY(!window.TimerSchedule->isActive());
    }

    void noDefaultButton() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        for (auto* button : window.findChildren<QPushButton*>()) {
            // Both flags have to be off, because in a dialog a button with either of them can be
            // pressed by Return while the focus is elsewhere.
            QVERIFY2(!button->isDefault() && !button->autoDefault(),
                     qPrintable(button->objectName()));
        }
    }

    void resizingMovesOnlyTheStatusBar() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(900, 800);
        // The bar follows the bottom edge, 800 - 19 = 781, and takes the full width. The new
        // geometry may arrive only with later events, hence the retry; once it holds, the resize
        // has been handled and the other widgets can be compared at once.
        QTRY_COMPARE(window.StatusBar1->geometry(), QRect(0, 781, 900, 19));
        QCOMPARE(window.mmoLog->geometry(), QRect(16, 391, 528, 164));
        QCOMPARE(window.grpSQL->geometry(), QRect(16, 16, 528, 81));
        // Smaller than the layout: the controls are clipped, not moved.
        window.resize(300, 300);
        // Here 300 - 19 = 281, which lies above the bottom of the log (391 + 164 = 555) and even
        // above its top, yet the log must keep its place.
        QTRY_COMPARE(window.StatusBar1->geometry(), QRect(0, 281, 300, 19));
        QCOMPARE(window.btnSchApply->geometry(), QRect(207, 56, 120, 25));
        QCOMPARE(window.mmoLog->geometry(), QRect(16, 391, 528, 164));
    }

    void longStatusTextIsCutAtTheGroupBox() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        // Two hundred wide letters need more than the group box's 528 pixels. The label grows past
        // its parent, and Qt clips a child widget at its parent's edge, so the text is cut there
        // and not wrapped.
        tarnwick::setCaption(window.lblSchStatus, QString(200, QLatin1Char('W')));
        QVERIFY(window.lblSchStatus->width() > window.grpSchedule->width());
        QVERIFY(!window.lblSchStatus->wordWrap());
        // A height equal to the hint of an unwrapped label means the text still stands on one
        // line.
        QCOMPARE(window.lblSchStatus->height(), window.lblSchStatus->sizeHint().height());
    }

    void hoursBoxKeepsTypedTextAndItsEightItems() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        QComboBox* box = window.cboSchHours;
        QVERIFY(box->isEditable());
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items.append(box->itemText(i));
        QCOMPARE(items, QStringList({"1", "2", "3", "4", "6", "8", "12", "24"}));
        QCOMPARE(box->maxVisibleItems(), 8);
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), QStringLiteral("5x"));
        // An editable combo box by default adds the typed text as a new item on Return, so the
        // count of 8 below shows that this is turned off. The text "5x" is no number and must
        // still stay as typed.
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QCOMPARE(box->currentText(), QStringLiteral("5x"));
        QCOMPARE(box->count(), 8);
    }

    // With wrapping at the widget's width no line runs out to the right, so the horizontal bar can
    // stay off; the vertical bar is shown even for an empty log.
    void logBoxSettings() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        QVERIFY(window.mmoLog->isReadOnly());
        QCOMPARE(window.mmoLog->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(window.mmoLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(window.mmoLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!window.mmoLog->accessibleName().isEmpty());
    }

    void tabOrder() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        window.show();
        // Waits for an active window and not just an exposed one, as focusWidget() gives a widget
        // only while a window of the application has the focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.btnSQLNow->setFocus();
        // The list is one full round: it begins with the widget after btnSQLNow and ends with
        // btnSQLNow itself. The log is part of it, so Tab has to leave the log and not be taken as
        // input there.
        const QList<QWidget*> expected{
            window.edtExePath,    window.btnSelectExe,    window.edtPort,
            window.edtSchExePath, window.btnSchSelectExe, window.cboSchHours,
            window.btnSchApply,   window.mmoLog,          window.btnSQLNow,
        };
        for (QWidget* next : expected) {
            // The key goes to whichever widget has the focus now, so each step starts where the
            // last one ended, and a wrong stop fails at its own position in the list.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void logLineFormat_fakeClock() {
        auto clock = std::make_unique<FakeClock>();
        // The raw pointer has to be taken before the move below empties clock. The window under
        // test then owns the clock, and the test still sets the time through this pointer.
        FakeClock* time = clock.get();
        WindowUnderTest wut(std::move(clock));
        TfrmMain& window = *wut.form;
        time->localNow = {23, 59, 59};
        window.AddLog(QStringLiteral("第一行"));
        time->localNow = {0, 0, 0};
        window.AddLog(QStringLiteral("second"));
        time->localNow = {9, 5, 7};
        // With another separator 9:05:07 must become 09.05.07: the parts stay padded to two
        // digits, and an empty message still leaves the two spaces after the stamp.
        time->separator = std::string(1, '.');  // GCC 12 warns wrongly on = "."
        window.AddLog(QString());
        QCOMPARE(logLines(window),
                 QStringList({QStringLiteral("23:59:59  第一行"),
                              QStringLiteral("00:00:00  second"), QStringLiteral("09.05.07  ")}));
    }

    // Each stamp names the second of a precise clock read just before the line was made, also
    // in the first milliseconds after a second boundary, where a coarse clock still names the
    // second before. Three boundaries are crossed with lines logged as fast as they can be.
    void logLineUsesTheRealClock() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        for (int boundary = 0; boundary < 3; ++boundary) {
            // Start shortly before the next second and log until shortly after it.
            const int untilNextSecond = 1000 - QTime::currentTime().msec();
            // At 700 ms into a second 300 ms remain, so it sleeps 270 and starts about 30 ms
            // before the boundary. With 30 ms or less remaining it starts at once. The 60 ms of
            // logging then reach past the boundary.
            if (untilNextSecond > 30) QThread::msleep(untilNextSecond - 30);
            QElapsedTimer span;
            span.start();
            while (span.elapsed() < 60) {
                const QTime before = QTime::currentTime();
                window.AddLog(QStringLiteral("x"));
                const QTime after = QTime::currentTime();
                const QString line = logLines(window).constLast();
                const QTime stamp = QTime::fromString(line.left(8), QStringLiteral("HH:mm:ss"));
                QVERIFY2(stamp.isValid(), qPrintable(line));
                QCOMPARE(line.mid(8), QStringLiteral("  x"));
                if (after < before) continue;  // midnight passed between the two reads
                // The stamp has whole seconds, so the lower bound must lose its milliseconds: a
                // line made at 12:00:05.400 is stamped 12:00:05, which is earlier than the precise
                // reading. The upper bound needs no such cut, since a stamp of the same second is
                // never later than it.
                const QTime beforeSecond(before.hour(), before.minute(), before.second());
                QVERIFY2(stamp >= beforeSecond,
                         qPrintable(line + " before " + before.toString("HH:mm:ss.zzz")));
                QVERIFY2(stamp <= after,
                         qPrintable(line + " after " + after.toString("HH:mm:ss.zzz")));
            }
        }
    }

    void newestLineVisibleAndSelectionDropped_data() {
        QTest::addColumn<int>("caret");  // -1: all selected
        QTest::newRow("everything selected") << -1;
        QTest::newRow("caret at the start") << 0;
        QTest::newRow("caret at the end, view scrolled to the top") << 1;
    }
    void newestLineVisibleAndSelectionDropped() {
        QFETCH(int, caret);
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < 60; ++i) window.AddLog(QStringLiteral("line %1").arg(i));
        // The value 1 matches neither branch, because AddLog has already left the caret at the
        // end.
        if (caret < 0) window.mmoLog->selectAll();
        if (caret == 0) window.mmoLog->moveCursor(QTextCursor::Start);
        QScrollBar* bar = window.mmoLog->verticalScrollBar();
        // Scrolling comes after the caret is placed, since moving the caret can scroll the view.
        // Sixty lines do not fit in the log, so 0 is really away from the end.
        bar->setValue(0);
        window.AddLog(QStringLiteral("newest"));
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(!window.mmoLog->textCursor().hasSelection());
        QVERIFY(window.mmoLog->textCursor().atEnd());
        QVERIFY(window.mmoLog->cursorRect().bottom() <= window.mmoLog->viewport()->height());
    }

    void logKeepsAtMost501WholeEntries() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        window.resize(560, 580);
        // The oldest entry wraps over many rows; it must leave the view whole.
        const QString longEntry = QStringLiteral("很长的一行 ").repeated(200);
        // This is entry 1, 6 x 200 = 1200 characters long. The loop adds entries 2 to 500, and a
        // block count of 500 shows that wrapped rows are not counted as lines.
        window.AddLog(longEntry);
        for (int i = 2; i <= 500; ++i) window.AddLog(QStringLiteral("entry %1").arg(i));
        QCOMPARE(window.mmoLog->blockCount(), 500);
        window.AddLog(QStringLiteral("entry 501"));
        QStringList lines = logLines(window);
        QCOMPARE(lines.size(), 501);
        QVERIFY(lines.first().endsWith(longEntry));
        // The bound is 501, so entry 501 still fits beside the long one, and entry 502 pushes out
        // exactly the oldest, which leaves entry 2 first.
        window.AddLog(QStringLiteral("entry 502"));
        lines = logLines(window);
        QCOMPARE(lines.size(), 501);
        QVERIFY(lines.first().endsWith(QStringLiteral("  entry 2")));
        QVERIFY(lines.last().endsWith(QStringLiteral("  entry 502")));
        // Every line in the view is a whole entry with its time stamp; none is a fragment.
        for (const QString& line : lines)
            QVERIFY2(line.at(2) == QLatin1Char(':'), qPrintable(line));
        // Two line breaks in a row would mean an empty line left where an entry was removed.
        QVERIFY(!window.mmoLog->toPlainText().contains(QStringLiteral("\n\n")));
    }

    void lineBreakInMessageStaysInItsEntry() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        // Covers four kinds of break: LF, CR LF, CR and the Unicode paragraph separator. None may
        // start a new block, because the log's bound counts blocks and would otherwise drop parts
        // of entries.
        window.AddLog(QStringLiteral("a\nb\r\nc\rd") + QChar(QChar::ParagraphSeparator) + "e");
        window.AddLog(QStringLiteral("next"));
        QCOMPARE(window.mmoLog->blockCount(), 2);
        QVERIFY(logLines(window).at(1).endsWith(QStringLiteral("  next")));
    }

    void appendingAtTheBoundStaysCheap() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        window.show();
        // Fills the log to its bound first, so that each timed append also has to remove the
        // oldest line.
        for (int i = 0; i < 501; ++i) window.AddLog(QStringLiteral("warm-up %1").arg(i));
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 2000; ++i) window.AddLog(QStringLiteral("at the bound %1").arg(i));
        // About 0.1 ms a line here (0.2 s in all); re-laying out the whole view each time costs
        // far more. Twenty times the usual cost leaves room for a loaded machine and sanitizers.
        QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(window.mmoLog->blockCount(), 501);
    }

    // Settings lines first, then the start line and the watched service, then the first SQL
    // Server pass (no system bus is reachable here; under Wine the service manager answers, but
    // the test's prefix has no service "MSSQLSERVER"), then the first port pass.
    void startUpLinesInOrder() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        QFile ini(wut.platform.iniPath());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(
            "[ExePort]\nPath=/nonexistent/watched\nPort=1\n"
            "[ExeSchedule]\nPath=/nonexistent/scheduled\nHours=1\n");
        // Closing writes the buffered bytes to the disk before FormCreate reads the file.
        ini.close();
        window.FormCreate();
        const QStringList texts = logTexts(window);
        // Three schedule lines, two start lines, three from the SQL Server pass and three from the
        // port pass make 11. They are read right after FormCreate returns, so both first passes
        // must run inside it. Checking the count first also keeps at(i) below within range.
        QCOMPARE(texts.size(), 11);
        const QStringList expected{
            QStringLiteral("已启用定时重启：/nonexistent/scheduled，每 1 小时"),
            QStringLiteral("EXE 文件不存在：/nonexistent/scheduled"),
            QStringLiteral("已加载定时重启配置：/nonexistent/scheduled，间隔 1 小时"),
            QStringLiteral("程序已启动，端口监控间隔：60 秒"),
#ifdef _WIN32
            QStringLiteral("监视的 SQL Server 服务：MSSQLSERVER"),
#else
            QStringLiteral("监视的 SQL Server 服务：mssql-server.service"),
#endif
            QStringLiteral("检测到 SQL Server 未启动，尝试启动..."),
#ifdef _WIN32
            QStringLiteral("打开 SQL 服务失败（可能服务名不对或无权限），错误码："),
#else
            QStringLiteral("打开服务管理器失败，错误码："),
#endif
            QStringLiteral("SQL Server 启动失败，下一周期将重试"),
            QStringLiteral("检测到端口 1 不通"),
            QStringLiteral("重新启动 EXE 程序..."),
            QStringLiteral("EXE 文件不存在：/nonexistent/watched"),
        };
        for (int i = 0; i < expected.size(); ++i) {
            if (i == 6) {
                QVERIFY2(texts.at(i).startsWith(expected.at(i)), qPrintable(texts.at(i)));
                bool isNumber = false;
                texts.at(i).mid(expected.at(i).size()).toUInt(&isNumber);
                QVERIFY2(isNumber, qPrintable(texts.at(i)));
            } else {
                QCOMPARE(texts.at(i), expected.at(i));
            }
        }
    }

    // The timers are wired to their handlers: a check tick runs the SQL Server pass, then the
    // port pass; a schedule tick runs one restart.
    void timerTicksRunTheirHandlers() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        window.edtExePath->setText(QStringLiteral("/nonexistent/watched"));
        window.edtPort->setText(QStringLiteral("1"));
        // Restarts the timer at 10 ms in place of its minute, so that the wired handler runs soon.
        window.TimerCheck->start(10);
        // One tick writes three lines for SQL Server and three for the port, so six lines are a
        // whole pass and index 3 is the port's first. More ticks may have added lines by then,
        // hence "at least".
        QTRY_VERIFY(logLines(window).size() >= 6);
        window.TimerCheck->stop();
        const QStringList texts = logTexts(window);
        QCOMPARE(texts.at(0), QStringLiteral("检测到 SQL Server 未启动，尝试启动..."));
        QCOMPARE(texts.at(3), QStringLiteral("检测到端口 1 不通"));

        // Emptied so that the first line found afterwards can come only from the schedule's tick.
        window.mmoLog->clear();
        window.edtSchExePath->setText(QStringLiteral("/nonexistent/scheduled"));
        window.TimerSchedule->start(10);
        QTRY_VERIFY(!logLines(window).constFirst().isEmpty());
        window.TimerSchedule->stop();
        QCOMPARE(logTexts(window).constFirst(),
                 QStringLiteral("定时重启触发：重启 /nonexistent/scheduled"));
    }

    void ticksCollapseWhileTheThreadIsBusy() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        int ticks = 0;
        // A second receiver on the same signal counts the ticks; the window's own handler stays
        // connected.
        connect(window.TimerCheck, &QTimer::timeout, this, [&] { ++ticks; });
        window.TimerCheck->start(20);
        QThread::msleep(300);  // a blocking handler: fifteen ticks fall due meanwhile
        // QTimer does not save up missed timeouts: 300 ms at 20 ms make fifteen due, but one round
        // of events delivers a single one.
        QCoreApplication::processEvents();
        QCOMPARE(ticks, 1);
        window.TimerCheck->stop();
    }

    // A settings file that cannot be written makes every save fail, for root too: a folder
    // stands where the file should be.
    void errorInStartUpSkipsTheRestAndHandlerErrorsShowOneBox() {
        WindowUnderTest wut;
        TfrmMain& window = *wut.form;
        QVERIFY(QDir().mkpath(wut.platform.iniPath()));
        QVERIFY_THROWS_EXCEPTION(EIniFileException, window.FormCreate());
        // The save at start-up failed: no start line, no first passes, but the timer runs.
        QVERIFY(!window.mmoLog->toPlainText().contains(QStringLiteral("程序已启动")));
        QVERIFY(window.TimerCheck->isActive());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        int ticksWhileOpen = 0;
        int boxesSeen = 0;
        int mostOpen = 0;
        bool stopped = false;
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Takes away both causes of the range error: the ticks, and the path without which the
        // port pass does nothing with the port.
        const auto stopErrors = [&] {
            window.TimerCheck->stop();
            window.edtExePath->clear();  // the port pass no longer reads the port
        };
        // The box runs its own event loop inside the key click below, which does not return until
        // the box is closed. Only a timer can look at the box and answer it meanwhile.
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            int open = 0;
            for (QWidget* widget : QApplication::topLevelWidgets())
                open += qobject_cast<QMessageBox*>(widget) && widget->isVisible();
            mostOpen = std::max(mostOpen, open);
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            // Counts the looks that found a box, not different boxes: one box open over several
            // looks raises it each time. The first look notes what the box says and sets off
            // further errors.
            if (boxesSeen++ == 0) {
                text = box->text();
                title = box->windowTitle();
                icon = box->icon();
                // While the box is open: the same error again (the port box saves on every
                // change), and a different one on every tick (the port pass meets a port out of
                // range). Neither is stacked on top.
                window.edtExePath->setText(QStringLiteral("/nonexistent/tarnwick-test-program"));
                // Above 65535, the highest port, so each check tick fails on the range; setting
                // the text also triggers the failing save once more.
                window.edtPort->setText(QStringLiteral("70000"));
                connect(window.TimerCheck, &QTimer::timeout, this, [&] { ++ticksWhileOpen; });
                window.TimerCheck->start(10);
                // Leaves the box open, so that the ticks started here fall due while it is on the
                // screen.
                return;
            }
            // Enough ticks with the box open, or a second box: stop raising, answer every box.
            if (!stopped && ticksWhileOpen < 3 && open < 2) return;
            stopped = true;
            stopErrors();
            // Closes the box found on this look; should another follow, a later look answers it
            // the same way.
            box->button(QMessageBox::Ok)->click();
        });
        watcher.start(20);
        // What is not shown goes to standard error.
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable(
                QStringLiteral("tarnwick: Unable to write to %1.").arg(window.GetIniFileName())));
        // Qt Test fails a test when an ignored message never arrives, so these two calls also
        // check that both suppressed errors are written out. They must stand before the key click
        // that causes them.
        QTest::ignoreMessage(QtWarningMsg, "tarnwick: Range check error.");
        window.edtPort->setFocus();
        QTest::keyClick(window.edtPort, Qt::Key_1);  // the port box saves on every change
        watcher.stop();
        // Needed when no box came up, as the watcher then never got to call it.
        stopErrors();

        // Exactly 1 shows both that a box appeared and that neither the repeated error nor the new
        // one opened a second beside it.
        QCOMPARE(mostOpen, 1);
        QVERIFY(boxesSeen > 1);
        QCOMPARE(text, QStringLiteral("Unable to write to %1.").arg(window.GetIniFileName()));
        QCOMPARE(title, tarnwick::applicationTitle(QCoreApplication::applicationFilePath()));
        QCOMPARE(icon, QMessageBox::Critical);
        QVERIFY(ticksWhileOpen >= 3);  // the check cycle goes on while the box is open
        // The typed 1 was replaced from within the box's event loop, and the text set there must
        // still stand after the box closes.
        QCOMPARE(window.edtPort->text(), QStringLiteral("70000"));
    }
};

// The include below brings in moc's output, which a Q_OBJECT class defined in a .cpp file needs;
// it has to come after the class definition.
TARNWICK_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
