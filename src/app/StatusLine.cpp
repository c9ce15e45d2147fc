/*
 * Sets and reads a label's text and its text colour, the colour being kept in the label's own
 * palette under WindowText.
 */
#include "app/StatusLine.h"

#include <QLabel>
#include <QPalette>

namespace tarnwick {

void setCaption(QLabel* label, const QString& caption) {
    label->setText(caption);
    label->adjustSize();
}

void setFontColor(QLabel* label, const QColor& color) {
    // Changing a copy leaves the palette's other colours as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QColor fontColor(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

void showStatus(QLabel* label, const QString& caption, const QColor& color) {
    setCaption(label, caption);
    setFontColor(label, color);
}

}  // namespace tarnwick
