// The window's controls: places and sizes in pixels at 96 DPI (Qt scales them), texts, fonts,
// tab order and the handler bound to each control's event.
#include <limits>
#include <utility>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

#include "app/BandedPaintStyle.h"
#include "app/MainForm.h"
#include "app/ProgramConstants.h"
#include "app/StatusLine.h"

namespace {

QFont statusLineFont() {
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(18);
    font.setBold(true);
    return font;
}

QLabel* makeLabel(QWidget* parent, int left, int top, const QString& caption) {
    auto* label = new QLabel(parent);
    label->move(left, top);
    label->setWordWrap(false);
    tarnwick::setCaption(label, caption);
    return label;
}

// The large bold font is set before the caption, so that anything that measures the text measures
// it in that font and not in the window's smaller one.
QLabel* makeStatusLine(QWidget* parent, int left, int top, const QString& caption) {
    auto* label = new QLabel(parent);
    label->setFont(statusLineFont());
    label->move(left, top);
    tarnwick::setFontColor(label, tarnwick::clBlack);
    tarnwick::setCaption(label, caption);
    return label;
}

// Both default flags are off, so Enter pressed in an edit does not click a button.
QPushButton* makeButton(QWidget* parent, const QRect& place, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(place);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLineEdit* makeEdit(QWidget* parent, const QRect& place, const QString& text, bool readOnly) {
    auto* edit = new QLineEdit(text, parent);
    edit->setGeometry(place);
    edit->setReadOnly(readOnly);
    return edit;
}

// Children are placed from the group's own top left corner: btnSQLNow at (416, 24) in grpSQL at
// (16, 16) stands at (432, 40) in the client area.
QGroupBox* makeGroup(QWidget* parent, const QRect& place, const QString& title) {
    auto* group = new QGroupBox(title, parent);
    group->setGeometry(place);
    return group;
}

// A status bar panel of a set width that gives way when the window is narrower, so that the
// window has no minimum size and its controls are simply clipped.
class StatusPanel final : public QLabel {
public:
    StatusPanel(const QString& text, int width) : QLabel(text), width_(width) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    QSize sizeHint() const override { return {width_, QLabel::sizeHint().height()}; }
    // A plain QLabel asks for at least the width of its text, which the bar's layout would pass on
    // to the window.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

private:
    // Preferred width in pixels, not a minimum: the panel may be squeezed to nothing.
    int width_;
};

}  // namespace

// Must run before bindEvents, which connects to the objects made here. Every widget gets a parent,
// directly or when it is added to the status bar, so Qt deletes it with the window.
void TfrmMain::buildLayout() {
    setWindowTitle(tarnwick::kWindowTitle);
    QFont windowFont(QStringLiteral("Tahoma"));
    windowFont.setPixelSize(11);
    setFont(windowFont);

    setObjectName(QStringLiteral("frmMain"));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    // The groups and the log share the left edge 16 and the width 528 and are stacked by hand: the
    // first group ends at 16 + 81 = 97 and the next begins at 105. No layout moves them, so a
    // taller group means shifting what stands below it.
    grpSQL = makeGroup(client, {16, 16, 528, 81}, QStringLiteral("功能1：SQL Server 监控"));
    lblSQLStatus = makeStatusLine(grpSQL, 16, 32, QStringLiteral("SQL Server 状态：检测中..."));
    btnSQLNow = makeButton(grpSQL, {416, 24, 100, 25}, QStringLiteral("立即检查"));

    grpExe = makeGroup(client, {16, 105, 528, 153}, QStringLiteral("功能2：EXE 进程与端口监控"));
    lblExePath = makeLabel(grpExe, 16, 28, QStringLiteral("EXE 路径："));
    lblPort = makeLabel(grpExe, 16, 60, QStringLiteral("端口号："));
    lblExeStatus = makeStatusLine(grpExe, 16, 96, tarnwick::kExeNotChosen);
    // Read-only stops typing but not setText, so the path comes from the file chooser or from
    // code. 72 + 357 = 429 leaves 6 pixels before the button at 435.
    edtExePath = makeEdit(grpExe, {72, 24, 357, 21}, QString(), true);
    btnSelectExe = makeButton(grpExe, {435, 22, 81, 25}, QStringLiteral("选择..."));
    // The box has no validator, so text that is no port can stand in it; reportWatchingStarted,
    // for one, reads anything outside 1 to 65535 as 0.
    edtPort = makeEdit(grpExe, {72, 56, 121, 21}, QStringLiteral("8080"), false);
    // The port box takes text of any length (QLineEdit stops at 32767 characters by default).
    edtPort->setMaxLength(std::numeric_limits<int>::max());

    grpSchedule = makeGroup(client, {16, 264, 528, 121}, QStringLiteral("功能3：EXE 定时重启"));
    lblSchExePath = makeLabel(grpSchedule, 16, 28, QStringLiteral("EXE 路径："));
    lblSchHours = makeLabel(grpSchedule, 16, 62, QStringLiteral("间隔小时："));
    lblSchStatus = makeStatusLine(grpSchedule, 16, 94, tarnwick::kScheduleNotSet);
    edtSchExePath = makeEdit(grpSchedule, {72, 24, 329, 21}, QString(), true);
    btnSchSelectExe = makeButton(grpSchedule, {407, 22, 109, 25}, QStringLiteral("选择 EXE..."));
    cboSchHours = new QComboBox(grpSchedule);
    cboSchHours->setGeometry(72, 58, 121, 21);
    // ApplySchedule reads the text and not the index, so a typed value such as 5 is passed on
    // although the list lacks it.
    cboSchHours->setEditable(true);
    // Typed hours stay in the box; the list keeps its eight items.
    cboSchHours->setInsertPolicy(QComboBox::NoInsert);
    cboSchHours->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                           QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("8"),
                           QStringLiteral("12"), QStringLiteral("24")});
    cboSchHours->setMaxVisibleItems(8);
    cboSchHours->setCurrentIndex(0);
    btnSchApply = makeButton(grpSchedule, {207, 56, 120, 25}, QStringLiteral("应用并启动"));

    mmoLog = new QPlainTextEdit(client);
    mmoLog->setGeometry(16, 391, 528, 164);
    mmoLog->setReadOnly(true);
    // This must follow setReadOnly, which resets the interaction flags. The keyboard flag lets the
    // text be selected and copied without a mouse.
    mmoLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mmoLog->setFocusPolicy(Qt::StrongFocus);
    mmoLog->setTabChangesFocus(true);
    mmoLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaking anywhere is the fallback for long paths without spaces: with the horizontal bar
    // off, their ends would be hard to reach otherwise.
    mmoLog->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    mmoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // At most 501 entries stand in the view: adding the 502nd drops the oldest whole entry.
    mmoLog->setMaximumBlockCount(tarnwick::kLogEntryBound);

    // Screen readers get a name for each control that no label names.
    lblExePath->setBuddy(edtExePath);
    lblPort->setBuddy(edtPort);
    lblSchExePath->setBuddy(edtSchExePath);
    lblSchHours->setBuddy(cboSchHours);
    edtExePath->setAccessibleName(lblExePath->text());
    edtPort->setAccessibleName(lblPort->text());
    edtSchExePath->setAccessibleName(lblSchExePath->text());
    cboSchHours->setAccessibleName(lblSchHours->text());
    mmoLog->setAccessibleName(QStringLiteral("运行日志"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setFont(QFont());
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(true);
    auto* panel1 = new StatusPanel(tarnwick::kVersionCaption, 300);
    auto* panel2 = new StatusPanel(QStringLiteral("守护中"), 50);
    StatusBar1->addWidget(panel1);
    // The stretch factor 1 gives this panel the width left over, while the first stays at its 300
    // pixels; 50 is only the preferred width.
    StatusBar1->addWidget(panel2, 1);
    setStatusBar(StatusBar1);

    // The timer runs from here, but a timeout is delivered only by the event loop, so none is lost
    // if bindEvents is called before control returns to it.
    TimerCheck = new QTimer(this);
    TimerCheck->setInterval(tarnwick::kCheckIntervalMs);
    TimerCheck->start();
    // This is the timer FSchedule works with, not a second one. It gets its interval here but is
    // not started.
    TimerSchedule = FSchedule.timer();
    TimerSchedule->setInterval(1000);

    // Names for tests, style sheets and accessibility tools.
    const std::pair<QObject*, const char*> names[] = {
        {grpSQL, "grpSQL"},
        {lblSQLStatus, "lblSQLStatus"},
        {btnSQLNow, "btnSQLNow"},
        {grpExe, "grpExe"},
        {lblExePath, "lblExePath"},
        {lblPort, "lblPort"},
        {lblExeStatus, "lblExeStatus"},
        {edtExePath, "edtExePath"},
        {btnSelectExe, "btnSelectExe"},
        {edtPort, "edtPort"},
        {grpSchedule, "grpSchedule"},
        {lblSchExePath, "lblSchExePath"},
        {lblSchHours, "lblSchHours"},
        {lblSchStatus, "lblSchStatus"},
        {edtSchExePath, "edtSchExePath"},
        {btnSchSelectExe, "btnSchSelectExe"},
        {cboSchHours, "cboSchHours"},
        {btnSchApply, "btnSchApply"},
        {mmoLog, "mmoLog"},
        {StatusBar1, "StatusBar1"},
        {TimerCheck, "TimerCheck"},
        {TimerSchedule, "TimerSchedule"},
    };
    for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));

    setTabOrder(btnSQLNow, edtExePath);
    setTabOrder(edtExePath, btnSelectExe);
    setTabOrder(btnSelectExe, edtPort);
    setTabOrder(edtPort, edtSchExePath);
    setTabOrder(edtSchExePath, btnSchSelectExe);
    setTabOrder(btnSchSelectExe, cboSchHours);
    setTabOrder(cboSchHours, btnSchApply);
    setTabOrder(btnSchApply, mmoLog);

    // Keeps the painting of the window's tall parts on this thread (the log's scroll bar is
    // repainted with every line, also at rest). A child of the window made after the client
    // area, so it is destroyed after the widgets that use it.
    auto* style = new tarnwick::BandedPaintStyle;
    // QWidget::setStyle takes no ownership, so the parent is what deletes the style.
    style->setParent(this);
    // A widget's style is not passed on to its children, so the scroll bar is listed itself rather
    // than the log.
    for (QWidget* tall :
         {static_cast<QWidget*>(grpSQL), static_cast<QWidget*>(grpExe),
          static_cast<QWidget*>(grpSchedule), static_cast<QWidget*>(mmoLog->verticalScrollBar())})
        tall->setStyle(style);

    resize(tarnwick::kWindowSize);
}

void TfrmMain::bindEvents() {
    bindHandler(btnSQLNow, &QPushButton::clicked, &TfrmMain::btnSQLNowClick);
    bindHandler(btnSelectExe, &QPushButton::clicked, &TfrmMain::btnSelectExeClick);
    // textChanged fires for setText from code as well as for typing, so edtPortChange also runs
    // when code fills the box with a different text.
    bindHandler(edtPort, &QLineEdit::textChanged, &TfrmMain::edtPortChange);
    bindHandler(btnSchSelectExe, &QPushButton::clicked, &TfrmMain::btnSchSelectExeClick);
    bindHandler(btnSchApply, &QPushButton::clicked, &TfrmMain::btnSchApplyClick);
    bindHandler(TimerCheck, &QTimer::timeout, &TfrmMain::TimerCheckTimer);
    bindHandler(TimerSchedule, &QTimer::timeout, &TfrmMain::TimerScheduleTimer);
}
