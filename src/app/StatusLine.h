#pragma once

#include <QColor>
#include <QString>

class QLabel;

namespace tarnwick {

// Font colours of the status lines.
inline const QColor clLime{0x00, 0xFF, 0x00};
inline const QColor clRed{0xFF, 0x00, 0x00};
inline const QColor clGray{0x80, 0x80, 0x80};
inline const QColor clBlack{0x00, 0x00, 0x00};

// Captions that more than one part of the window sets: the layout shows them first, and the
// watchdogs return to them.
inline const QString kExeNotChosen = QStringLiteral("EXE 状态：未选择");
inline const QString kScheduleNotSet = QStringLiteral("定时重启：未设置");

// A label's caption; the label sizes itself to the text and never wraps.
void setCaption(QLabel* label, const QString& caption);
void setFontColor(QLabel* label, const QColor& color);
QColor fontColor(const QLabel* label);
// A status line's new state: caption first, then colour.
void showStatus(QLabel* label, const QString& caption, const QColor& color);

}  // namespace tarnwick
