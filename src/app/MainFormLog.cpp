#include <QDir>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "app/MainForm.h"
#include "watch/LogFileSink.h"
#include "watch/LogViewSink.h"

using namespace tarnwick::watch;

void TfrmMain::AddLog(const QString& text) { FLogBook.add(text); }

QString TfrmMain::GetLogFileName() const {
    const QString settings = GetIniFileName();
    return settings.left(settings.size() - QStringLiteral(".ini").size()) + QStringLiteral(".log");
}

std::vector<std::unique_ptr<LogSink>> TfrmMain::logSinks() {
    std::vector<std::unique_ptr<LogSink>> sinks;
    sinks.push_back(
        std::make_unique<LogViewSink>([this](const QString& entry) { showLogEntry(entry); }));
    sinks.push_back(std::make_unique<LogFileSink>(
        *FServices.logFile, [this] { return GetLogFileName(); },
        [](const LogFileFailure& failure) {
            return QStringLiteral("无法写入日志文件：") + QDir::toNativeSeparators(failure.path) +
                   QStringLiteral("，错误码：") + QString::number(failure.code);
        }));
    return sinks;
}

void TfrmMain::showLogEntry(const QString& entry) {
    mmoLog->appendPlainText(entry);
    // The newest entry is always visible, as in a log that follows its tail. The caret stays at
    // the end through appends, so moving it (and the layout that costs) is rarely needed.
    if (const QTextCursor caret = mmoLog->textCursor(); !caret.atEnd() || caret.hasSelection())
        mmoLog->moveCursor(QTextCursor::End);
    mmoLog->verticalScrollBar()->setValue(mmoLog->verticalScrollBar()->maximum());
}
