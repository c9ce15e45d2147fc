// The start grace as the window reads it from the settings file, and the log lines of a program
// still starting and of one that keeps crashing. Time is the fake clock's, since a grace of
// minutes and passes a minute apart cannot be waited for; the processes and the probe are
// scripted, as the program's run is only the clock's. Real programs and ports are the
// integration test's.
#include <chrono>
#include <memory>

#include <QLineEdit>
#include <QTest>

#include "FakeClock.h"
#include "FileBytes.h"
#include "LogTexts.h"
#include "ScriptedProcessControl.h"
#include "TestMain.h"
#include "TestPlatform.h"
#include "app/MainForm.h"
#include "platform/PortProbe.h"

namespace {

class ClosedPortProbe final : public tarnwick::platform::PortProbe {
public:
    bool answers = false;
    bool connects(const std::string&, std::uint16_t) override { return answers; }
};

const QString kPortClosed = QStringLiteral("检测到端口 8080 不通");

// A real window over scripted processes, a scripted probe and the fake clock, its settings
// file holding the program, port 8080 and `extra` in [ExePort], read as the start-up reads it.
struct Rig {
    explicit Rig(const QByteArray& extra) {
        auto scripted = std::make_unique<FakeProcessControl>(journal);
        processes = scripted.get();
        platform.processes = std::move(scripted);
        auto probe = std::make_unique<ClosedPortProbe>();
        ports = probe.get();
        platform.ports = std::move(probe);
        auto fakeClock = std::make_unique<FakeClock>();
        clock = fakeClock.get();
        platform.clock = std::move(fakeClock);
        program = platform.folder.filePath(QStringLiteral("server"));
        writeBytes(platform.iniPath(),
                   "[ExePort]\nPath=" + program.toUtf8() + "\nPort=8080\n" + extra);
        window = std::make_unique<TfrmMain>(platform.services());
        window->LoadConfig();
    }

    // The log's new messages after a pass this long after the last.
    QStringList passAfter(std::chrono::seconds time) {
        clock->pass(time);
        window->CheckExe();
        const QStringList all = logTexts(*window);
        const QStringList fresh = all.mid(seen);
        seen = static_cast<int>(all.size());
        return fresh;
    }

    Journal journal;
    TestPlatform platform;
    FakeProcessControl* processes = nullptr;
    ClosedPortProbe* ports = nullptr;
    FakeClock* clock = nullptr;
    QString program;
    std::unique_ptr<TfrmMain> window;
    int seen = 0;
};

}  // namespace

class TestStartGraceFake : public QObject {
    Q_OBJECT

private slots:
    void graceAsTheSettingsFileGivesIt_fakeProcessesAndProbe_data() {
        QTest::addColumn<QByteArray>("line");  // in [ExePort]; empty: no key at all
        QTest::addColumn<QString>("secondPass");
        const QString starting = QStringLiteral("EXE 端口尚未就绪，已启动 35 秒（宽限 120 秒）");
        QTest::newRow("120 seconds") << QByteArray("StartGrace=120\n") << starting;
        QTest::newRow("hexadecimal, as the other numbers")
            << QByteArray("StartGrace=0x78\n") << starting;
        QTest::newRow("more than a day is a day")
            << QByteArray("StartGrace=100000\n")
            << QStringLiteral("EXE 端口尚未就绪，已启动 35 秒（宽限 86400 秒）");
        QTest::newRow("no key") << QByteArray() << kPortClosed;
        QTest::newRow("empty") << QByteArray("StartGrace=\n") << kPortClosed;
        QTest::newRow("zero") << QByteArray("StartGrace=0\n") << kPortClosed;
        QTest::newRow("no number") << QByteArray("StartGrace=2min\n") << kPortClosed;
        QTest::newRow("negative") << QByteArray("StartGrace=-120\n") << kPortClosed;
    }

    void graceAsTheSettingsFileGivesIt_fakeProcessesAndProbe() {
        QFETCH(QByteArray, line);
        QFETCH(QString, secondPass);
        Rig rig(line);
        const QStringList first = rig.passAfter(std::chrono::seconds(0));
        QCOMPARE(first.first(), kPortClosed);
        QCOMPARE(rig.window->exe2Pid(), 100u);
        QCOMPARE(rig.passAfter(std::chrono::seconds(35)).first(), secondPass);
        // Left running within the grace, restarted without one.
        QCOMPARE(rig.window->exe2Pid(), secondPass == kPortClosed ? 101u : 100u);

        // The program never writes the key: a file without it stays without it, one with it
        // keeps it as it was.
        rig.window->SaveConfig();
        const QByteArray saved = readBytes(rig.platform.iniPath());
        if (line.isEmpty())
            QVERIFY2(!saved.contains("StartGrace"), saved.constData());
        else
            QVERIFY2(saved.contains(line), saved.constData());
    }

    // The loop is said once, with the restarts and the time of the first; each restart is still
    // logged as before; after an answer a new loop is said again.
    void crashLoopIsSaidOnce_fakeProcessesAndProbe() {
        Rig rig("");
        rig.processes->running = false;  // ends at once after every start
        rig.clock->localNow = {3, 0, 7, 2026, 12, 18};
        const QString restart = QStringLiteral("重新启动 EXE 程序...");
        const auto started = [&rig](int pid) {
            return QStringLiteral("已启动 EXE：%1  (PID=%2)").arg(rig.program).arg(pid);
        };
        QCOMPARE(rig.passAfter(std::chrono::seconds(0)),
                 (QStringList{kPortClosed, restart, started(100)}));
        rig.clock->localNow.minute = 1;
        QCOMPARE(rig.passAfter(std::chrono::seconds(60)),
                 (QStringList{kPortClosed, restart, started(101)}));
        rig.clock->localNow.minute = 2;
        const QString loop =
            QStringLiteral("EXE 反复重启：自 03:00:07 起已连续重启 3 次，端口始终不通");
        QCOMPARE(rig.passAfter(std::chrono::seconds(60)),
                 (QStringList{kPortClosed, restart, started(102), loop}));
        QCOMPARE(rig.passAfter(std::chrono::seconds(60)),
                 (QStringList{kPortClosed, restart, started(103)}));

        rig.ports->answers = true;
        QCOMPARE(rig.passAfter(std::chrono::seconds(60)), QStringList{});
        rig.ports->answers = false;
        rig.passAfter(std::chrono::seconds(60));
        rig.passAfter(std::chrono::seconds(60));
        QCOMPARE(rig.passAfter(std::chrono::seconds(60)).filter(QStringLiteral("反复重启")),
                 QStringList{
                     QStringLiteral("EXE 反复重启：自 03:02:07 起已连续重启 3 次，端口始终不通")});
    }
};

TARNWICK_TEST_MAIN(TestStartGraceFake)
#include "tst_startgrace_fake.moc"
