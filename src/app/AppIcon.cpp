#include "app/AppIcon.h"

#include <QHash>
#include <QIconEngine>
#include <QList>
#include <QPainter>
#include <QPixmap>

namespace tarnwick {

namespace {

const QString kOriginal = QStringLiteral(":/tarnwick.png");
constexpr int kOriginalSize = 256;
// Made from the original with Qt's own smooth scaling, so they equal what Qt would make of it
// at these sizes (a test compares them).
const QList<int> kPreScaled{16, 22, 24, 32, 48};

QString preScaledFile(int size) { return QStringLiteral(":/icons/tarnwick-%1.png").arg(size); }

class AppIconEngine final : public QIconEngine {
public:
    AppIconEngine() {
        for (const int size : kPreScaled) small_.addFile(preScaledFile(size), QSize(size, size));
    }

    // Sizes are in device pixels here, as QIcon hands them to its engine.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (isPreScaled(size)) return small_.pixmap(size, 1.0, mode, state);
        const QString key = QStringLiteral("%1x%2/%3/%4")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode))
                                .arg(int(state));
        if (const auto found = otherSizes_.constFind(key); found != otherSizes_.constEnd())
            return *found;
        // The 256 px original lives only as long as this temporary icon: a tray of an unusual
        // size asks for one pixmap, and holding the large image for that would cost 256 KB.
        const QPixmap made = QIcon(kOriginal).pixmap(size, 1.0, mode, state);
        otherSizes_.insert(key, made);
        return made;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (isPreScaled(size)) return small_.actualSize(size, mode, state);
        const QSize original(kOriginalSize, kOriginalSize);
        if (size.width() >= kOriginalSize && size.height() >= kOriginalSize) return original;
        return original.scaled(size, Qt::KeepAspectRatio);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return small_.availableSizes(mode, state);
    }

    QIconEngine* clone() const override { return new AppIconEngine(*this); }
    QString key() const override { return QStringLiteral("tarnwick"); }

private:
    static bool isPreScaled(const QSize& size) {
        return size.width() == size.height() && kPreScaled.contains(size.width());
    }

    QIcon small_;
    QHash<QString, QPixmap> otherSizes_;
};

}  // namespace

QIcon applicationIcon() { return QIcon(new AppIconEngine); }

}  // namespace tarnwick
