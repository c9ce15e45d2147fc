// The report's command: a real program started for each report (argv_writer, which writes the
// arguments it got into its folder), one that is not there, one that never ends.
#include <chrono>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "ArgvWriterRuns.h"
#include "notify/NotificationFailure.h"
#include "notify/Notifications.h"
#include "notify/ReportCommand.h"

using tarnwick::notify::ReportCommand;
using tarnwick::watch::Report;
using tarnwick::watch::ReportKind;
using tarnwick::watch::ReportLevel;
using tarnwick::watch::ReportWatch;
using namespace std::chrono_literals;

namespace {

Report report(ReportKind kind, ReportLevel level, ReportWatch watch, const QString& text) {
    Report made;
    made.kind = kind;
    made.level = level;
    made.watch = watch;
    made.text = text;
    return made;
}

// A copy of argv_writer in a folder of its own, so that the folder holds only what it wrote.
struct Writer {
    Writer() {
        program = folder.filePath(QFileInfo(QStringLiteral(ARGV_WRITER_PATH)).fileName());
        copied = QFile::copy(QStringLiteral(ARGV_WRITER_PATH), program);
    }
    // The arguments of each run, in no particular order.
    QList<QStringList> runs() const { return argvWriterRuns(folder.path()); }
    QTemporaryDir folder;
    QString program;
    bool copied = false;
};

struct Failures {
    tarnwick::watch::ReportListener listener() {
        return [this](const Report& failure) {
            QVERIFY(tarnwick::notify::isNotificationFailureOf(failure,
                                                              tarnwick::notify::Channel::Command));
            texts << failure.text;
        };
    }
    QStringList texts;
};

}  // namespace

class TestReportCommand : public QObject {
    Q_OBJECT

private slots:
    // Four arguments, each whole, however it is quoted on the command line; the program runs in
    // its own folder (where it writes).
    void theReportArrivesAsFourArguments_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain Chinese") << QStringLiteral("SQL Server 服务已停止");
        QTest::newRow("blanks and quotes")
            << QStringLiteral("已重启 \"C:\\Program Files\\a b.exe\" 和 'x'");
        QTest::newRow("backslashes before a quote") << QStringLiteral("a\\\\\"b\\\" c\\");
        QTest::newRow("a trailing backslash after a blank") << QStringLiteral("C:\\Tools\\ x\\");
        QTest::newRow("shell's characters") << QStringLiteral("$HOME `id` & | ; < > %PATH% ^");
        QTest::newRow("a line break") << QStringLiteral("一\n二\t三");
    }
    void theReportArrivesAsFourArguments() {
        QFETCH(QString, text);
        Writer writer;
        QVERIFY(writer.copied);
        Failures failures;
        ReportCommand command(writer.program, failures.listener());
        command.report(report(ReportKind::PortDown, ReportLevel::Warning, ReportWatch::Port, text));
        const QList<QStringList> expected{
            {QStringLiteral("1200"), QStringLiteral("warning"), QStringLiteral("port"), text}};
        QTRY_COMPARE_WITH_TIMEOUT(writer.runs(), expected, 10000);
        QCOMPARE(failures.texts, QStringList());
    }

    void levelsAndWatchesByName_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("watch");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("information, program")
            << int(ReportLevel::Information) << int(ReportWatch::Program)
            << QStringList{"1000", "information", "program", "t"};
        QTest::newRow("error, service") << int(ReportLevel::Error) << int(ReportWatch::Service)
                                        << QStringList{"1000", "error", "service", "t"};
        QTest::newRow("warning, schedule")
            << int(ReportLevel::Warning) << int(ReportWatch::Schedule)
            << QStringList{"1000", "warning", "schedule", "t"};
    }
    void levelsAndWatchesByName() {
        QFETCH(int, level);
        QFETCH(int, watch);
        QFETCH(QStringList, arguments);
        QCOMPARE(tarnwick::notify::commandArguments(
                     report(ReportKind::WatchingStarted, static_cast<ReportLevel>(level),
                            static_cast<ReportWatch>(watch), QStringLiteral("t"))),
                 arguments);
    }

    // Told once while it cannot start; once it starts again, a new failure is told again.
    void aCommandThatIsNotThereIsOneFailureUntilItRuns() {
        Writer writer;
        QVERIFY(writer.copied);
        const QString missing = writer.folder.filePath(QStringLiteral("not-there.exe"));
        Failures failures;
        ReportCommand command(missing, failures.listener());
        const Report down =
            report(ReportKind::ServiceDown, ReportLevel::Error, ReportWatch::Service, "停");
        command.report(down);
        QTRY_COMPARE_WITH_TIMEOUT(failures.texts.size(), 1, 10000);
        QVERIFY2(
            failures.texts[0].startsWith(QStringLiteral("通知命令无法启动：") +
                                         QDir::toNativeSeparators(missing) + QStringLiteral("，")),
            qPrintable(failures.texts[0]));
        command.report(down);
        QTest::qWait(300);
        QCOMPARE(failures.texts.size(), 1);

        QVERIFY(QFile::copy(writer.program, missing));
        command.report(down);
        QTRY_COMPARE_WITH_TIMEOUT(writer.runs().size(), 1, 10000);
        QVERIFY(QFile::remove(missing));
        command.report(down);
        QTRY_COMPARE_WITH_TIMEOUT(failures.texts.size(), 2, 10000);
    }

    // The 60 s limit is the program's; the test gives a shorter one through Options. The run is
    // not waited for, and the next report's run starts once the killed one is gone.
    void aCommandThatNeverEndsIsKilledAtTheLimit_shortLimit() {
        Writer writer;
        QVERIFY(writer.copied);
        Failures failures;
        ReportCommand command(writer.program, failures.listener(),
                              ReportCommand::Options{400ms, 1, 16});
        qputenv("ARGV_WRITER_STAY", "1");
        QElapsedTimer took;
        took.start();
        command.report(report(ReportKind::PortDown, ReportLevel::Warning, ReportWatch::Port, "a"));
        QVERIFY(took.elapsed() < 400);
        QTRY_COMPARE_WITH_TIMEOUT(writer.runs().size(), 1, 10000);
        qunsetenv("ARGV_WRITER_STAY");
        // Waits for a free run: the first one holds the only one until it is killed.
        command.report(report(ReportKind::PortDown, ReportLevel::Warning, ReportWatch::Port, "b"));
        QTRY_COMPARE_WITH_TIMEOUT(failures.texts,
                                  QStringList{QStringLiteral("通知命令运行超过 0.4 秒，已结束：") +
                                              QDir::toNativeSeparators(writer.program)},
                                  10000);
        QTRY_COMPARE_WITH_TIMEOUT(writer.runs().size(), 2, 10000);
    }

    // A batch file would be run by cmd.exe, which reads "&" in a report's text (a path such as
    // C:\R&D\server.exe) as the start of another command: on Windows none is a command.
    void batchFilesRunThroughTheCommandInterpreter_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("onWindows");
        QTest::newRow(".bat") << "C:/Tools/notify.bat" << true;
        QTest::newRow(".CMD") << "C:/Tools/NOTIFY.CMD" << true;
        QTest::newRow("trailing dot and blank") << "C:/Tools/notify.bat. " << true;
        QTest::newRow(".exe") << "C:/Tools/notify.exe" << false;
        QTest::newRow(".batch") << "C:/Tools/notify.batch" << false;
        QTest::newRow("folder named .bat") << "C:/x.bat/notify.exe" << false;
    }
    void batchFilesRunThroughTheCommandInterpreter() {
        QFETCH(QString, program);
        QFETCH(bool, onWindows);
#ifdef _WIN32
        QCOMPARE(tarnwick::notify::runsThroughCommandInterpreter(program), onWindows);
#else
        Q_UNUSED(onWindows);
        QVERIFY(!tarnwick::notify::runsThroughCommandInterpreter(program));
#endif
    }

    // The real batch file (a shell script on Linux, where its name means nothing): on Windows it
    // is never started, and the start-up line says why; on Linux it runs as any program.
    void aBatchFileIsNotRunOnWindows() {
        QTemporaryDir folder;
        const QString marker = folder.filePath(QStringLiteral("ran"));
        const QString program = folder.filePath(QStringLiteral("notify.bat"));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
#ifdef _WIN32
        script.write("@echo ran> \"" + QDir::toNativeSeparators(marker).toLocal8Bit() + "\"\r\n");
#else
        script.write("#!/bin/sh\necho ran > '" + marker.toLocal8Bit() + "'\n");
#endif
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        QStringList lines;
        tarnwick::notify::Notifications notifications(
            {QString(), program}, QStringLiteral("host"), folder.path(),
            {[&](const QString& line) { lines << line; }, nullptr});
        notifications.report(
            report(ReportKind::PortDown, ReportLevel::Warning, ReportWatch::Port, "a & b"));
#ifdef _WIN32
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("通知命令不能是批处理文件")),
                 qPrintable(lines[0]));
        QVERIFY(lines[0].endsWith(QDir::toNativeSeparators(program)));
        QTest::qWait(1500);
        QVERIFY(!QFile::exists(marker));
#else
        QCOMPARE(lines, QStringList{QStringLiteral("已启用通知命令：") + program});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
#endif
    }

    void whereTheCommandIsFound_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("program");
#ifdef _WIN32
        QTest::newRow("absolute") << "C:\\Tools\\notify.exe"
                                  << "C:/Tools/notify.exe";
        QTest::newRow("relative with a folder") << "tools\\..\\bin\\notify.exe"
                                                << "C:/base/bin/notify.exe";
#else
        QTest::newRow("absolute") << "/opt/tools/notify"
                                  << "/opt/tools/notify";
        QTest::newRow("relative with a folder") << "tools/../bin/notify"
                                                << "C:/base/bin/notify";
#endif
        QTest::newRow("a name not on the search path") << "tarnwick-no-such-program"
                                                       << "tarnwick-no-such-program";
    }
    void whereTheCommandIsFound() {
        QFETCH(QString, command);
        QFETCH(QString, program);
        QCOMPARE(tarnwick::notify::commandProgram(command, QStringLiteral("C:/base")), program);
    }
};

QTEST_GUILESS_MAIN(TestReportCommand)
#include "tst_reportcommand.moc"
