#include "app/AppIcon.h"

#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QPainter>
#include <QPixmap>

namespace tarnwick {

namespace {

const QString kOriginal = QStringLiteral(":/tarnwick.png");
constexpr int kOriginalSize = 256;
// Made from the original with Qt's own smooth scaling, so they equal what Qt would make of it
// at these sizes (a test compares them). The offered ones go to the window manager; the others
// are sizes a notification area asks for (26 px in a 28 px tray such as jwm's), which would
// otherwise cost a decode of the original at every start.
const QList<int> kOffered{16, 22, 24, 32, 48};
const QList<int> kPreScaled{16, 22, 24, 26, 32, 48};

QString preScaledFile(int size) { return QStringLiteral(":/icons/tarnwick-%1.png").arg(size); }

// A PNG of the resources, read by Qt's built-in decoder. Without a stated format Qt asks every
// image-format plugin whether it reads the file, loading each of them at start.
QPixmap readPng(const QString& file) {
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

class AppIconEngine final : public QIconEngine {
public:
    AppIconEngine() {
        for (const int size : kPreScaled) small_.addPixmap(readPng(preScaledFile(size)));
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
        QIcon original;
        original.addPixmap(readPng(kOriginal));
        const QPixmap made = original.pixmap(size, 1.0, mode, state);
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
        QList<QSize> sizes = small_.availableSizes(mode, state);
        sizes.removeIf([](const QSize& size) { return !kOffered.contains(size.width()); });
        return sizes;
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
