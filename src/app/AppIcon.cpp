#include "app/AppIcon.h"

#include <QIconEngine>
#include <QList>
#include <QPainter>
#include <QPixmap>

namespace tarnwick {

namespace {

const QString kOriginal = QStringLiteral(":/tarnwick.png");
// Made from the original with Qt's own smooth scaling, so they equal what Qt would make of it
// at these sizes (a test compares them).
const QList<int> kPreScaled{16, 22, 24, 32, 48};

QString preScaledFile(int size) { return QStringLiteral(":/icons/tarnwick-%1.png").arg(size); }

class AppIconEngine final : public QIconEngine {
public:
    AppIconEngine() {
        for (const int size : kPreScaled) small_.addFile(preScaledFile(size), QSize(size, size));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return iconFor(size).pixmap(size, mode, state);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const QSize pixels = rect.size() * ratio;
        iconFor(pixels).paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return iconFor(size).actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return small_.availableSizes(mode, state);
    }

    QIconEngine* clone() const override { return new AppIconEngine(*this); }
    QString key() const override { return QStringLiteral("tarnwick"); }

private:
    const QIcon& iconFor(const QSize& size) {
        if (size.width() == size.height() && kPreScaled.contains(size.width())) return small_;
        if (original_.isNull()) original_ = QIcon(kOriginal);
        return original_;
    }

    QIcon small_;
    QIcon original_;
};

}  // namespace

QIcon applicationIcon() { return QIcon(new AppIconEngine); }

}  // namespace tarnwick
