// The log's scroll bar: painted as the application's style paints it, and without waiting on
// Qt's thread pool (whose threads would otherwise start and end once a minute at rest).
#include <QApplication>
#include <QElapsedTimer>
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

// How long the pool's only thread is held while a scroll bar is painted: a paint that hands a
// fill to the pool cannot finish before it is let go.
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

void fillLog(TfrmMain& window, int lines) {
    for (int i = 0; i < lines; ++i) window.AddLog(QStringLiteral("第 %1 行").arg(i));
}

}  // namespace

class TestLogScrollBar : public QObject {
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
        TfrmMain window(platform.platform());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        fillLog(window, lines);
        QScrollBar* bar = window.mmoLog->verticalScrollBar();
        if (position >= 0) bar->setValue(position);
        QCoreApplication::processEvents();
        QVERIFY(bar->height() > 96);

        const QImage banded = bar->grab().toImage();
        QStyle* own = bar->style();
        QStyle* plain = QStyleFactory::create(QApplication::style()->name());
        bar->setStyle(plain);
        const QImage whole = bar->grab().toImage();
        bar->setStyle(own);
        delete plain;
        QCOMPARE(banded, whole);
    }

    void paintsWithoutThePool() {
        TestPlatform platform;
        TfrmMain window(platform.platform());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        fillLog(window, 600);
        QScrollBar* bar = window.mmoLog->verticalScrollBar();

        QStyle* own = bar->style();
        QStyle* plain = QStyleFactory::create(QApplication::style()->name());
        bar->setStyle(plain);
        const qint64 plainMs = paintWithPoolHeld(bar);
        bar->setStyle(own);
        delete plain;
        if (plainMs < kHoldMs - 100)
            QSKIP("this Qt paints the scroll bar without its global thread pool");

        QVERIFY2(paintWithPoolHeld(bar) < kHoldMs / 2,
                 "painting the log's scroll bar waited on the thread pool");
    }
};

TARNWICK_TEST_MAIN(TestLogScrollBar)
#include "tst_logscrollbar.moc"
