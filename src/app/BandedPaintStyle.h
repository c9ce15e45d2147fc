#pragma once

#include <QProxyStyle>

namespace tarnwick {

// Paints exactly as the application's style does, but draws the tall parts of the window (its
// scroll bars and group box frames) in bands of at most 64 device rows. Qt's raster engine hands
// a fill of 96 rows or more to its thread pool and waits for it, and the pool's threads end 30 s
// after their last task: the log's scroll bar, repainted at every new line, started two threads
// a minute on an otherwise idle program, and the group box frames two more at every start.
class BandedPaintStyle final : public QProxyStyle {
public:
    // A fresh instance of the application's style, by name, does the painting.
    BandedPaintStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;

private:
    template <typename Paint>
    static bool paintInBands(const QRect& area, QPainter* painter, const Paint& paint);
};

}  // namespace tarnwick
