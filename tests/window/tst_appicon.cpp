// The program's icon: every size looks as Qt makes it from the 256 px original, whether it
// comes from a pre-scaled image or from the original itself.
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "TestMain.h"
#include "app/AppIcon.h"

// Checks the icon from tarnwick::applicationIcon() against a plain QIcon built from the resource,
// which serves as the reference for pixels, disabled look and painting. Both are asked for the
// same size and mode, so a difference points to the application's icon. The size test runs once
// per row of its data function; the others loop over a few sizes themselves.
class TestAppIcon : public QObject {
    Q_OBJECT

private slots:
    void sizeLooksAsTheOriginalScaled_data() {
        QTest::addColumn<int>("size");
        for (const int size : {16, 22, 24, 26, 32, 48})
            QTest::newRow(qPrintable(QStringLiteral("pre-scaled %1 px").arg(size))) << size;
        // 300 lies above the 256 px original: QIcon does not enlarge a pixmap, so both icons must
        // stop at the same smaller size.
        for (const int size : {20, 28, 64, 256, 300})
            QTest::newRow(qPrintable(QStringLiteral("from the original, %1 px").arg(size))) << size;
    }
    void sizeLooksAsTheOriginalScaled() {
        QFETCH(int, size);
        const QIcon original(QStringLiteral(":/tarnwick.png"));
        const QImage expected = original.pixmap(QSize(size, size)).toImage();
        const QIcon icon = tarnwick::applicationIcon();
        QCOMPARE(icon.actualSize(QSize(size, size)), original.actualSize(QSize(size, size)));
        const QImage actual = icon.pixmap(QSize(size, size)).toImage();
        // QImage's equality also compares the pixel format, so the format is matched first.
        QCOMPARE(actual.convertToFormat(expected.format()), expected);
        // Asked twice, as a tray does at every repaint.
        QCOMPARE(icon.pixmap(QSize(size, size)).toImage(), actual);
    }

    void disabledLooksAsTheOriginalDisabled() {
        const QIcon original(QStringLiteral(":/tarnwick.png"));
        for (const int size : {22, 28}) {
            const QImage expected = original.pixmap(QSize(size, size), QIcon::Disabled).toImage();
            const QImage actual =
                tarnwick::applicationIcon().pixmap(QSize(size, size), QIcon::Disabled).toImage();
            QCOMPARE(actual.convertToFormat(expected.format()), expected);
        }
    }

    void paintsAsTheOriginalPaints() {
        const QIcon original(QStringLiteral(":/tarnwick.png"));
        for (const int size : {24, 26, 28}) {
            // The 4 extra pixels leave a white border of 2 on each side: at size 24 the icon
            // covers 2 to 25 of 28, and paint outside it fails the comparison.
            QImage expected(size + 4, size + 4, QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::white);
            QImage actual = expected;
            {
                // The inner scope ends the painter before its image is compared.
                QPainter painter(&expected);
                original.paint(&painter, QRect(2, 2, size, size));
            }
            {
                QPainter painter(&actual);
                tarnwick::applicationIcon().paint(&painter, QRect(2, 2, size, size));
            }
            QCOMPARE(actual, expected);
        }
    }

    void offersThePreScaledSizes() {
        // The list comparison is exact, order included.
        const QList<QSize> expected{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}};
        QCOMPARE(tarnwick::applicationIcon().availableSizes(), expected);
    }
};

TARNWICK_TEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"
