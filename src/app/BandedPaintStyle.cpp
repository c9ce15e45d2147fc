#include "app/BandedPaintStyle.h"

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

BandedPaintStyle::BandedPaintStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void BandedPaintStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                     QPainter* painter, const QWidget* widget) const {
    const auto paint = [&](QPainter* target) {
        QProxyStyle::drawPrimitive(element, option, target, widget);
    };
    if (element != PE_FrameGroupBox || !paintInBands(option->rect, painter, paint)) paint(painter);
}

void BandedPaintStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const {
    const auto paint = [&](QPainter* target) {
        QProxyStyle::drawComplexControl(control, option, target, widget);
    };
    if (control != CC_ScrollBar || !paintInBands(option->rect, painter, paint)) paint(painter);
}

// Paints the whole of `area` into an image one band tall, band after band, and copies each into
// place, so that every fill is cut to the band. (Clipping the painter instead is not enough: Qt's
// cosmetic pen strokes do not honour every clip.) Each pixel is composed once onto a transparent
// band and then once onto the target, which gives the same result as painting directly. Returns
// false, painting nothing, where bands are not needed or would not land on whole device pixels.
template <typename Paint>
bool BandedPaintStyle::paintInBands(const QRect& area, QPainter* painter, const Paint& paint) {
    const qreal ratio =
        std::max(painter->device() ? painter->device()->devicePixelRatio() : 1.0, 1.0);
    const int band = std::max(1, static_cast<int>(kMaxBandRows / ratio));
    if (area.height() <= band || !painter->worldTransform().isIdentity() ||
        ratio != std::floor(ratio))
        return false;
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
        paint(&bandPainter);
        bandPainter.end();
        painter->drawImage(QPoint(area.left(), top), image);
    }
    return true;
}

}  // namespace tarnwick
