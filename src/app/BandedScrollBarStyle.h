#pragma once

#include <QProxyStyle>

namespace tarnwick {

// Paints scroll bars exactly as the application's style does, in bands of at most 64 device
// rows. Qt's raster engine hands a fill of 96 rows or more to its thread pool and waits for it,
// and the pool's threads end 30 s after their last task: the log's scroll bar, repainted at
// every new line, started two threads a minute on an otherwise idle program.
class BandedScrollBarStyle final : public QProxyStyle {
public:
    // A fresh instance of the application's style, by name, does the painting.
    BandedScrollBarStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
};

}  // namespace tarnwick
