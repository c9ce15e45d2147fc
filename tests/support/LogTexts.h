#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTextBlock>

#include "app/MainForm.h"

// The log's entries as the view holds them, one block each, time stamps included. An empty view
// holds one empty block.
inline QStringList logLines(const TfrmMain& window) {
    QStringList lines;
    for (QTextBlock block = window.mmoLog->document()->begin(); block.isValid();
         block = block.next())
        lines.append(block.text());
    return lines;
}

// The log's messages: each entry without its time stamp and the two blanks after it. An empty
// view gives none.
inline QStringList logTexts(const TfrmMain& window) {
    QStringList texts;
    for (const QString& line : logLines(window)) {
        if (line.isEmpty()) continue;
        const qsizetype blanks = line.indexOf(QStringLiteral("  "));
        texts.append(blanks < 0 ? line : line.mid(blanks + 2));
    }
    return texts;
}
