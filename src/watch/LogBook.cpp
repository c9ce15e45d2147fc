#include "watch/LogBook.h"

#include <utility>

#include "core/TimeStamp.h"

namespace tarnwick::watch {

LogBook::LogBook(platform::Clock& clock, std::vector<std::unique_ptr<LogSink>> sinks)
    : clock_(clock), sinks_(std::move(sinks)) {}

void LogBook::add(const QString& text) {
    LogLine line;
    line.time = clock_.localTime();
    line.stamp = QString::fromStdString(log::formatTimeStamp(line.time, clock_.timeSeparator()));
    // One entry is one block of the view, so the view's bound counts whole entries; a line break
    // in a message (a path may hold one) stays inside its entry. In the file too, where U+2028 is
    // no line end to the tools that read a log line by line.
    const QString lineBreak(QChar::LineSeparator);
    line.text = text;
    line.text.replace(QStringLiteral("\r\n"), lineBreak)
        .replace(QLatin1Char('\n'), lineBreak)
        .replace(QLatin1Char('\r'), lineBreak)
        .replace(QChar::ParagraphSeparator, lineBreak);
    // What the sinks answer goes out once every sink has had this line, so that each shows the
    // line before what became of it.
    std::vector<QString> answers;
    for (const std::unique_ptr<LogSink>& sink : sinks_)
        if (std::optional<QString> answer = sink->take(line)) answers.push_back(std::move(*answer));
    for (const QString& answer : answers) add(answer);
}

}  // namespace tarnwick::watch
