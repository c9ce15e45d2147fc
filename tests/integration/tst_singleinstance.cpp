// The one-instance guard as the program takes it, in this process and with real processes: a
// first start runs, a second one with the same settings file asks the first for its window, a
// start whose holder cannot be reached is refused with the text of its box, and one where no
// lock file can be made runs all the same. Other users, another network namespace and the box
// on a desktop are the end-to-end test's (tests/e2e/single_instance.sh).
#include <optional>

#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "TestMain.h"
#include "app/SingleInstance.h"

using tarnwick::SingleInstance;
using Claim = SingleInstance::Claim;

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void init() {
        folder_.emplace();
        QVERIFY(folder_->isValid());
        settings_ = folder_->filePath(QStringLiteral("tarnwick.ini"));
    }

    void cleanup() { folder_.reset(); }

    // The second start's request reaches the first one, which is asked for its window; the
    // second start does not wait for the hand-over time to pass.
    void secondStartAsksTheFirstForItsWindow() {
        SingleInstance first(settings_);
        QCOMPARE(first.claim(), Claim::Run);
        QSignalSpy asked(&first, &SingleInstance::showRequested);

        SingleInstance second(settings_);
        QElapsedTimer took;
        took.start();
        QCOMPARE(second.claim(), Claim::Shown);
        QVERIFY(took.elapsed() < 1000);

        QVERIFY(asked.wait(5000));
        QCOMPARE(asked.size(), 1);
        // Another settings file is another guard.
        SingleInstance elsewhere(folder_->filePath(QStringLiteral("other.ini")));
        QCOMPARE(elsewhere.claim(), Claim::Run);
    }

    // Held by a program that does not answer (as an instance that hangs): refused once the
    // hand-over time has passed, with a box that names the settings file; freed, it runs.
    void heldWithoutAnAnswerIsRefusedWithTheSettingsFileNamed() {
        QProcess holder;
        holder.start(QStringLiteral(LOCK_HOLDER),
                     {settings_ + QStringLiteral(".lock"), QStringLiteral("write")});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

        SingleInstance start(settings_);
        QElapsedTimer took;
        took.start();
        QCOMPARE(start.claim(), Claim::Refused);
        QVERIFY2(took.elapsed() >= 2900 && took.elapsed() < 6000,
                 qPrintable(QString::number(took.elapsed())));
        QVERIFY2(start.refusal().contains(QDir::toNativeSeparators(settings_)),
                 qPrintable(start.refusal()));
        QVERIFY2(start.refusal().contains(QStringLiteral("没有响应")), qPrintable(start.refusal()));

        ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
        QVERIFY(holder.waitForFinished(10000));
        SingleInstance afterwards(settings_);
        QCOMPARE(afterwards.claim(), Claim::Run);
    }

    // Where no lock file can be made the system cannot tell, and the start runs at once.
    void noLockFileCanBeMadeRunsAllTheSame() {
        SingleInstance start(folder_->filePath(QStringLiteral("missing/tarnwick.ini")));
        QElapsedTimer took;
        took.start();
        QCOMPARE(start.claim(), Claim::Run);
        QVERIFY(took.elapsed() < 1000);
    }

private:
    std::optional<QTemporaryDir> folder_;
    QString settings_;
};

TARNWICK_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
