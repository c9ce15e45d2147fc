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

// A label's caption; the label sizes itself to the text and never wraps.
void setCaption(QLabel* label, const QString& caption);
void setFontColor(QLabel* label, const QColor& color);
QColor fontColor(const QLabel* label);

}  // namespace tarnwick
