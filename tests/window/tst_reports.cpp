// What the real window reports to the system's log while its service watch runs against a
// scripted manager (a real systemd cannot be made to refuse ten starts and then run on cue):
// each change once, in order, and nothing of it in what the window shows.
#include <deque>
#include <memory>
#include <optional>

#include <QDir>
#include <QLabel>
#include <QTest>

#include "FakeClock.h"
#include "FakeServiceManager.h"
#include "LogTexts.h"
#include "TestMain.h"
#include "TestPlatform.h"
#include "app/Application.h"
#include "app/MainForm.h"

namespace {

namespace platform = tarnwick::platform;
constexpr platform::ServiceStatus kStopped{platform::kServiceStopped, 0};
constexpr platform::ServiceStatus kRunning{platform::kServiceRunning, 0};

enum class Record { Kept, None, Refused };

// A window whose service is down and cannot be started for ten passes, then runs again ten
// minutes later.
struct DownForTenPasses {
    explicit DownForTenPasses(Record record) {
        script.startAccepted = false;
        script.failureCode = 1058;
        for (int i = 0; i < 10; ++i) script.statuses.push_back(kStopped);
        script.statuses.push_back(kRunning);
        platform.serviceManager = std::make_unique<FakeServiceManager>(script);
        auto fakeClock = std::make_unique<FakeClock>();
        clock = fakeClock.get();
        platform.clock = std::move(fakeClock);
        if (record == Record::None) platform.systemLog.reset();
        if (record == Record::Refused) platform.systemLogRecord->refuse = true;
        window = std::make_unique<TfrmMain>(platform.services());
    }
    void run() {
        window->FormCreate();  // the first pass
        for (int i = 1; i < 10; ++i) {
            clock->pass(std::chrono::seconds(60));
            window->TimerCheckTimer();
        }
        clock->pass(std::chrono::seconds(60));
        window->TimerCheckTimer();  // running again
    }
    QStringList events() const {
        QStringList all;
        for (const auto& entry : platform.systemLogRecord->entries)
            all << QString::number(entry.event);
        return all;
    }
    QString field(std::size_t entry, const std::string& name) const {
        for (const auto& [key, value] : platform.systemLogRecord->entries.at(entry).fields)
            if (key == name) return QString::fromStdString(value);
        return QStringLiteral("(none)");
    }

    ServiceScript script;
    TestPlatform platform;
    FakeClock* clock = nullptr;
    std::unique_ptr<TfrmMain> window;
};

}  // namespace

class TestReports : public QObject {
    Q_OBJECT

private slots:
    void eachChangeIsReportedOnce_fakeManager() {
        DownForTenPasses run(Record::Kept);
        run.run();
        run.window->MenuExitClick();
        run.window->runDestruction();

        QCOMPARE(run.events(), (QStringList{"1000", "1100", "1102", "1101", "1001"}));
        const auto& entries = run.platform.systemLogRecord->entries;
        QCOMPARE(entries[0].level, platform::SystemLogLevel::Information);
        QCOMPARE(run.field(0, "TARNWICK_SETTINGS"),
                 QDir::toNativeSeparators(run.platform.iniPath()));
        QCOMPARE(entries[1].level, platform::SystemLogLevel::Warning);
        QCOMPARE(entries[2].level, platform::SystemLogLevel::Error);
        QCOMPARE(run.field(2, "TARNWICK_CODE"), QStringLiteral("1058"));
        QCOMPARE(run.field(2, "TARNWICK_WATCH"), QStringLiteral("service"));
        // Down from the first pass to the eleventh, ten minutes on the monotonic clock.
        QCOMPARE(run.field(3, "TARNWICK_DOWN_SECONDS"), QStringLiteral("600"));
        QVERIFY(QString::fromStdString(entries[3].text).endsWith(QStringLiteral("10 分 0 秒")));
        QCOMPARE(run.field(4, "TARNWICK_REASON"), QStringLiteral("user"));
    }

    // The window's log and status are the same with a system log, without one, and with one
    // that refuses every entry.
    void theWindowShowsNothingOfIt_fakeManager() {
        DownForTenPasses without(Record::None);
        without.run();
        DownForTenPasses kept(Record::Kept);
        kept.run();
        DownForTenPasses refused(Record::Refused);
        refused.run();
        QVERIFY(logTexts(*without.window).size() > 10);
        QCOMPARE(logTexts(*kept.window), logTexts(*without.window));
        QCOMPARE(logTexts(*refused.window), logTexts(*without.window));
        QCOMPARE(refused.window->lblSQLStatus->text(), without.window->lblSQLStatus->text());
        QVERIFY(refused.platform.systemLogRecord->entries.empty());
    }

    void theSessionsEndIsTheReason_fakeManager() {
        DownForTenPasses run(Record::Kept);
        run.window->FormCreate();
        emit static_cast<tarnwick::Application*>(QCoreApplication::instance())->sessionEnding();
        QCOMPARE(run.events().last(), QStringLiteral("1001"));
        QCOMPARE(run.field(run.platform.systemLogRecord->entries.size() - 1, "TARNWICK_REASON"),
                 QStringLiteral("session"));
        // Once: the destruction after the event loop does not report it again.
        const auto count = run.platform.systemLogRecord->entries.size();
        run.window->runDestruction();
        QCOMPARE(run.platform.systemLogRecord->entries.size(), count);
    }
};

TARNWICK_TEST_MAIN(TestReports)
#include "tst_reports.moc"
