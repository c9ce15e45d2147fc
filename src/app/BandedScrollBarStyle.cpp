#include "app/BandedScrollBarStyle.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace tarnwick {

namespace {

// Below the 96 rows from which the raster engine splits a fill across threads.
constexpr int kMaxBandRows = 64;

}  // namespace

BandedScrollBarStyle::BandedScrollBarStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void BandedScrollBarStyle::drawComplexControl(ComplexControl control,
                                              const QStyleOptionComplex* option, QPainter* painter,
                                              const QWidget* widget) const {
    const qreal ratio =
        std::max(painter->device() ? painter->device()->devicePixelRatio() : 1.0, 1.0);
    const int band = std::max(1, static_cast<int>(kMaxBandRows / ratio));
    const QRect area = option->rect;
    // Only an untransformed scroll bar taller than a band is painted in bands, and only at a
    // whole-number scale, where each band lands on whole device pixels.
    if (control != CC_ScrollBar || area.height() <= band ||
        !painter->worldTransform().isIdentity() || ratio != std::floor(ratio)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // Each band is the whole scroll bar painted into an image only a band tall, so that every
    // fill is cut to the band, then copied into place. (Clipping the painter instead is not
    // enough: Qt's cosmetic pen strokes do not honour every clip.)
    for (int top = area.top(); top <= area.bottom(); top += band) {
        const int rows = std::min(band, area.bottom() + 1 - top);
        QImage image(static_cast<int>(std::ceil(area.width() * ratio)),
                     static_cast<int>(std::ceil(rows * ratio)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter bandPainter(&image);
        bandPainter.setRenderHints(painter->renderHints());
        bandPainter.setPen(painter->pen());
        bandPainter.setBrush(painter->brush());
        bandPainter.setFont(painter->font());
        bandPainter.setLayoutDirection(painter->layoutDirection());
        bandPainter.translate(-area.left(), -top);
        bandPainter.setBrushOrigin(painter->brushOrigin());
        QProxyStyle::drawComplexControl(control, option, &bandPainter, widget);
        bandPainter.end();
        painter->drawImage(QPoint(area.left(), top), image);
    }
}

}  // namespace tarnwick
