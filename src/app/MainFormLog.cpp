#include <QDir>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "app/MainForm.h"
#include "core/TimeStamp.h"

void TfrmMain::AddLog(const QString& text) {
    const tarnwick::platform::LocalTime now = FServices.clock->localTime();
    const std::string stamp = tarnwick::log::formatTimeStamp(now, FServices.clock->timeSeparator());
    QString entry = QStringLiteral("  ") + text;
    // One entry is one block of the view, so the bound counts whole entries; a line break in
    // a message (a path may hold one) stays inside its entry. In the file too, where U+2028 is no
    // line end to the tools that read a log line by line.
    const QString lineBreak(QChar::LineSeparator);
    entry.replace(QStringLiteral("\r\n"), lineBreak)
        .replace(QLatin1Char('\n'), lineBreak)
        .replace(QLatin1Char('\r'), lineBreak)
        .replace(QChar::ParagraphSeparator, lineBreak);
    mmoLog->appendPlainText(QString::fromStdString(stamp) + entry);
    // The newest entry is always visible, as in a log that follows its tail. The caret stays at
    // the end through appends, so moving it (and the layout that costs) is rarely needed.
    if (const QTextCursor caret = mmoLog->textCursor(); !caret.atEnd() || caret.hasSelection())
        mmoLog->moveCursor(QTextCursor::End);
    mmoLog->verticalScrollBar()->setValue(mmoLog->verticalScrollBar()->maximum());
    writeLogFile(tarnwick::log::formatDateTime(now) + entry.toStdString());
}

QString TfrmMain::GetLogFileName() const {
    const QString settings = GetIniFileName();
    return settings.left(settings.size() - QStringLiteral(".ini").size()) + QStringLiteral(".log");
}

void TfrmMain::writeLogFile(std::string_view line) {
    if (FLogFileName.empty()) FLogFileName = GetLogFileName().toStdString();
    const std::uint32_t code = FServices.logFile->append(FLogFileName, line);
    if (code == 0) {
        FLogFileFailureShown = false;
        return;
    }
    if (FLogFileFailureShown) return;
    // Set first: this line goes to the file too, and its failure must not be told again.
    FLogFileFailureShown = true;
    AddLog(QStringLiteral("无法写入日志文件：") + QDir::toNativeSeparators(GetLogFileName()) +
           QStringLiteral("，错误码：") + QString::number(code));
}
