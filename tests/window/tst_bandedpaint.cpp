// The window's client area is painted as the application's style paints it, and its tall parts
// (the log's scroll bar, the group box frames) without waiting on Qt's thread pool, whose threads
// would otherwise start and end at every start and once a minute at rest.
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSemaphore>
#include <QStyle>
#include <QStyleFactory>
#include <QThreadPool>

#include "TestMain.h"
#include "TestPlatform.h"
#include "app/MainForm.h"

namespace {

// How long the pool's only thread is held while a widget is painted: a paint that hands a fill
// to the pool cannot finish before it is let go.
constexpr int kHoldMs = 3000;

// Milliseconds that painting the widget takes while the global pool's only thread is busy.
qint64 paintWithPoolHeld(QWidget* widget) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore started, release;
    pool->start([&] {
        started.release();
        release.tryAcquire(1, kHoldMs);
    });
    started.acquire();
    QElapsedTimer timer;
    timer.start();
    widget->grab();
    const qint64 spent = timer.elapsed();
    release.release();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    return spent;
}

// The widgets that paint in bands.
QList<QWidget*> tallParts(const TfrmMain& window) {
    return {window.grpSQL, window.grpExe, window.grpSchedule, window.mmoLog->verticalScrollBar()};
}

// Paints with a plain instance of the application's style in place of the window's own.
template <typename Paint>
auto withPlainStyle(const TfrmMain& window, const Paint& paint) {
    const QList<QWidget*> parts = tallParts(window);
    QStyle* own = parts.constFirst()->style();
    QStyle* plain = QStyleFactory::create(QApplication::style()->name());
    for (QWidget* part : parts) part->setStyle(plain);
    const auto result = paint();
    for (QWidget* part : parts) part->setStyle(own);
    delete plain;
    return result;
}

void fillLog(TfrmMain& window, int lines) {
    for (int i = 0; i < lines; ++i) window.AddLog(QStringLiteral("第 %1 行").arg(i));
}

}  // namespace

class TestBandedPaint : public QObject {
    Q_OBJECT

private slots:
    void looksAsTheApplicationStylePaintsIt_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("position");  // -1: the end, where AddLog leaves it
        QTest::newRow("empty log") << 0 << -1;
        QTest::newRow("at the end of a full log") << 600 << -1;
        QTest::newRow("at the top of a full log") << 600 << 0;
        QTest::newRow("in the middle of a full log") << 600 << 250;
    }
    void looksAsTheApplicationStylePaintsIt() {
        QFETCH(int, lines);
        QFETCH(int, position);
        TestPlatform platform;
        TfrmMain window(platform.services());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        fillLog(window, lines);
        QScrollBar* bar = window.mmoLog->verticalScrollBar();
        if (position >= 0) bar->setValue(position);
        QCoreApplication::processEvents();
        QVERIFY(bar->height() > 96);
        QVERIFY(window.grpExe->height() > 96);
        // Without the window's own style nothing here would be banded.
        for (QWidget* part : tallParts(window)) QVERIFY(part->style() != QApplication::style());

        QWidget* client = window.centralWidget();
        const QImage banded = client->grab().toImage();
        const QImage whole = withPlainStyle(window, [&] { return client->grab().toImage(); });
        QCOMPARE(banded, whole);
        // The scroll bar on its own as well, where nothing lies under it.
        const QImage bandedBar = bar->grab().toImage();
        QCOMPARE(bandedBar, withPlainStyle(window, [&] { return bar->grab().toImage(); }));
    }

    void paintsWithoutThePool_data() {
        QTest::addColumn<QString>("part");
        QTest::newRow("the log's scroll bar") << QStringLiteral("scroll bar");
        QTest::newRow("a group box") << QStringLiteral("group box");
    }
    void paintsWithoutThePool() {
        QFETCH(QString, part);
        TestPlatform platform;
        TfrmMain window(platform.services());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        fillLog(window, 600);
        QWidget* widget = part == QStringLiteral("scroll bar")
                              ? static_cast<QWidget*>(window.mmoLog->verticalScrollBar())
                              : window.grpExe;

        const qint64 plainMs = withPlainStyle(window, [&] { return paintWithPoolHeld(widget); });
        if (plainMs < kHoldMs - 100) QSKIP("this Qt paints it without its global thread pool");

        QVERIFY2(paintWithPoolHeld(widget) < kHoldMs / 2, "painting waited on the thread pool");
    }
};

TARNWICK_TEST_MAIN(TestBandedPaint)
#include "tst_bandedpaint.moc"
