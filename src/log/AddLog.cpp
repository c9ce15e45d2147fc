#include <QPlainTextEdit>
#include <QScrollBar>

#include "app/MainForm.h"
#include "log/TimeStamp.h"

void TfrmMain::AddLog(const QString& text) {
    const std::string stamp = tarnwick::log::formatTimeStamp(
        FServices.clock->localTime(),
        tarnwick::log::timeSeparatorOf(FServices.clock->timeFormat()));
    QString line = QString::fromStdString(stamp) + QStringLiteral("  ") + text;
    // One entry is one block of the view, so the bound counts whole entries; a line break in
    // a message (a path may hold one) stays inside its entry.
    const QString lineBreak(QChar::LineSeparator);
    line.replace(QStringLiteral("\r\n"), lineBreak)
        .replace(QLatin1Char('\n'), lineBreak)
        .replace(QLatin1Char('\r'), lineBreak)
        .replace(QChar::ParagraphSeparator, lineBreak);
    mmoLog->appendPlainText(line);
    // The newest entry is always visible, as in a log that follows its tail. The caret stays at
    // the end through appends, so moving it (and the layout that costs) is rarely needed.
    if (const QTextCursor caret = mmoLog->textCursor(); !caret.atEnd() || caret.hasSelection())
        mmoLog->moveCursor(QTextCursor::End);
    mmoLog->verticalScrollBar()->setValue(mmoLog->verticalScrollBar()->maximum());
}
