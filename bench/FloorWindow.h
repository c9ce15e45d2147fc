#pragma once

// What the floors share with the program's window, so that they measure the same size, font and
// log view.

#include <QFont>
#include <QPlainTextEdit>
#include <QWidget>

#include "app/ProgramConstants.h"

// The program's font, so that a floor shapes the same glyphs from the same font file.
inline QFont floorFont() {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(11);
    return font;
}

// Gives `window` the program's size and font and a bare QPlainTextEdit at the log's place and
// size, bounded as the log is.
inline QPlainTextEdit* addBareLog(QWidget& window) {
    window.resize(tarnwick::kWindowSize);
    window.setFont(floorFont());
    auto* log = new QPlainTextEdit(&window);
    log->setGeometry(16, 391, 528, 164);
    log->setMaximumBlockCount(tarnwick::kLogEntryBound);
    return log;
}
