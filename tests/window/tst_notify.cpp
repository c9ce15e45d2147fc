// The window's notifications: [Notify] read at start-up and never written, the webhook and the
// command fed the window's reports, a failure in the window's log and passed to the other
// channel; the webhook's module loaded from the executable's folder only for an address. The
// real window and platform, the real module, a real HTTP server on loopback, a real command.
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPluginLoader>
#include <QSysInfo>
#include <QTest>

#include "ArgvWriterRuns.h"
#include "FakeServiceManager.h"
#include "FileBytes.h"
#include "LogTexts.h"
#include "LoopbackHttpServer.h"
#include "TestMain.h"
#include "TestPlatform.h"
#include "app/MainForm.h"

using tarnwick::watch::Report;
using tarnwick::watch::ReportKind;
using tarnwick::watch::ReportLevel;
using tarnwick::watch::ReportWatch;

namespace {

constexpr char kToken[] = "c0ffee-robot-token-42";

Report portDown() {
    Report report;
    report.kind = ReportKind::PortDown;
    report.level = ReportLevel::Warning;
    report.watch = ReportWatch::Port;
    report.text = QStringLiteral("端口 8080 无响应");
    return report;
}

QString webhookFor(const char* scheme, const LoopbackHttpServer& server) {
    return QLatin1String(scheme) + QStringLiteral("://127.0.0.1:") +
           QString::number(server.port()) + QStringLiteral("/cgi-bin/webhook/send?key=") +
           QLatin1String(kToken);
}

QList<QStringList> runsIn(const QString& folder) { return argvWriterRuns(folder); }

// A service that runs, so that the window's own reports at start are the one that it started
// watching, which goes to the command alone (it is no warning). `service` outlives the window.
void serviceRunning(TestPlatform& platform, ServiceScript& service) {
    service.statuses.push_back(
        tarnwick::platform::ServiceStatus{tarnwick::platform::kServiceRunning, 0});
    platform.serviceManager = std::make_unique<FakeServiceManager>(service);
}

// The webhook's module as the window finds it: beside its executable.
QString moduleBeside(const TestPlatform& platform) {
    return platform.folder.filePath(QFileInfo(QStringLiteral(WEBHOOK_MODULE_PATH)).fileName());
}

bool copyModule(const TestPlatform& platform) {
    return QFile::copy(QStringLiteral(WEBHOOK_MODULE_PATH), moduleBeside(platform));
}

// Whether the process holds the module at `path` loaded: on Linux as the kernel maps it, on
// Windows as Qt's loader holds it (an earlier test's copy in another folder is another file).
bool moduleLoaded(const QString& path) {
#ifdef _WIN32
    return QPluginLoader(path).isLoaded();
#else
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    const QByteArray canonical = QFileInfo(path).canonicalFilePath().toUtf8();
    return !canonical.isEmpty() && maps.readAll().contains(" " + canonical + "\n");
#endif
}

// A command in a folder of its own, where its runs are counted.
QString commandIn(const TestPlatform& platform, QString& folder) {
    folder = platform.folder.filePath(QStringLiteral("cmd"));
    if (!QDir().mkpath(folder)) return QString();
    const QString command = folder + u'/' + QFileInfo(QStringLiteral(ARGV_WRITER_PATH)).fileName();
    return QFile::copy(QStringLiteral(ARGV_WRITER_PATH), command) ? command : QString();
}

}  // namespace

class TestNotify : public QObject {
    Q_OBJECT

private slots:
    void theKeysAreReadNeverWrittenAndEachReportIsPassedOn() {
        TestPlatform platform;
        QVERIFY(copyModule(platform));
        LoopbackHttpServer server;
        server.answers = {LoopbackHttpServer::Answer{500, "{}"}};
        const QString commandFolder = platform.folder.filePath(QStringLiteral("cmd"));
        QVERIFY(QDir().mkpath(commandFolder));
        const QString command =
            commandFolder + u'/' + QFileInfo(QStringLiteral(ARGV_WRITER_PATH)).fileName();
        QVERIFY(QFile::copy(QStringLiteral(ARGV_WRITER_PATH), command));
        const QByteArray notify = "[Notify]\nWebhook=" + webhookFor("http", server).toUtf8() +
                                  "\nCommand=" + QDir::toNativeSeparators(command).toUtf8() + "\n";
        writeBytes(platform.iniPath(), notify);

        // A service that runs, so that the window's own reports at start are the one that it
        // started watching, which goes to the command alone (it is no warning).
        ServiceScript service;
        service.statuses.push_back(
            tarnwick::platform::ServiceStatus{tarnwick::platform::kServiceRunning, 0});
        platform.serviceManager = std::make_unique<FakeServiceManager>(service);

        TfrmMain window(platform.services());
        window.FormCreate();
        const QStringList atStart = logTexts(window);
        QVERIFY(atStart.contains(QStringLiteral("已启用通知地址：127.0.0.1")));
        QVERIFY(atStart.contains(QStringLiteral("已启用通知命令：") +
                                 QDir::toNativeSeparators(command)));
        // The start-up save wrote the four settings after the section, which kept its bytes.
        QVERIFY(readBytes(platform.iniPath()).startsWith(notify));
        QCOMPARE(readBytes(platform.iniPath()).count("Notify"), 1);

        window.NotifyReport(portDown());
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), std::size_t{1}, 10000);
        QCOMPARE(QJsonDocument::fromJson(server.requests[0].body)["text"]["content"].toString(),
                 QStringLiteral("【") + QSysInfo::machineHostName() +
                     QStringLiteral("】 端口 8080 无响应"));
        const QString failure = QStringLiteral("通知发送失败：127.0.0.1，HTTP 状态 500");
        QTRY_VERIFY_WITH_TIMEOUT(logTexts(window).contains(failure), 10000);
        // The command gets the window's own report that it started watching, the report given
        // and the webhook's failure; the webhook got the warning alone.
        QTRY_COMPARE_WITH_TIMEOUT(runsIn(commandFolder).size(), 3, 10000);
        QList<QStringList> runs = runsIn(commandFolder);
        std::sort(runs.begin(), runs.end());
        QCOMPARE(runs[0].size(), 4);
        QCOMPARE(runs[0].mid(0, 3),
                 (QStringList{QStringLiteral("1000"), QStringLiteral("information"),
                              QStringLiteral("program")}));
        const QList<QStringList> expected{
            {QStringLiteral("1200"), QStringLiteral("warning"), QStringLiteral("port"),
             QStringLiteral("端口 8080 无响应")},
            {QStringLiteral("1400"), QStringLiteral("warning"), QStringLiteral("program"),
             failure}};
        QCOMPARE(runs.mid(1), expected);
        QCOMPARE(server.requests.size(), std::size_t{1});

        // A second failure is no new line.
        window.NotifyReport(portDown());
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), std::size_t{2}, 10000);
        QTest::qWait(200);
        QCOMPARE(logTexts(window).count(failure), 1);
        for (const QString& line : logTexts(window)) QVERIFY(!line.contains(QLatin1String(kToken)));
        QVERIFY(!readBytes(platform.logPath()).contains(kToken));
    }

    void anAddressThatIsNotHttpIsOneLineAndNothingIsSent() {
        TestPlatform platform;
        LoopbackHttpServer server;
        writeBytes(platform.iniPath(),
                   "[Notify]\nWebhook=" + webhookFor("ftp", server).toUtf8() + "\n");
        TfrmMain window(platform.services());
        window.FormCreate();
        QCOMPARE(logTexts(window).filter(QStringLiteral("通知")),
                 QStringList{QStringLiteral(
                     "通知地址无效，须为含主机名的 http:// 或 https:// 地址，不发送通知")});
        window.NotifyReport(portDown());
        QTest::qWait(300);
        QCOMPARE(server.requests.size(), std::size_t{0});
        QVERIFY(!readBytes(platform.logPath()).contains(kToken));
    }

    // Qt Network and what it brings are loaded for a valid address alone: a command, or an
    // address that is not taken, loads nothing.
    void theModuleIsLoadedOnlyForAnAddress_data() {
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<bool>("withAddress");
        QTest::newRow("command alone") << QByteArray() << false;
        QTest::newRow("an address that is not http") << QByteArray("ftp") << false;
        QTest::newRow("address and command") << QByteArray("http") << true;
    }
    void theModuleIsLoadedOnlyForAnAddress() {
        QFETCH(QByteArray, scheme);
        QFETCH(bool, withAddress);
        TestPlatform platform;
        QVERIFY(copyModule(platform));
        LoopbackHttpServer server;
        QString commandFolder;
        const QString command = commandIn(platform, commandFolder);
        QVERIFY(!command.isEmpty());
        QByteArray notify =
            "[Notify]\nCommand=" + QDir::toNativeSeparators(command).toUtf8() + "\n";
        if (!scheme.isEmpty())
            notify += "Webhook=" + webhookFor(scheme.constData(), server).toUtf8() + "\n";
        writeBytes(platform.iniPath(), notify);
        ServiceScript service;
        serviceRunning(platform, service);

        TfrmMain window(platform.services());
        window.FormCreate();
        window.NotifyReport(portDown());
        // The command's runs: the start's report and the one given.
        QTRY_COMPARE_WITH_TIMEOUT(runsIn(commandFolder).size(), 2, 10000);
        QCOMPARE(moduleLoaded(moduleBeside(platform)), withAddress);
        if (withAddress) {
            QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), std::size_t{1}, 10000);
            QCOMPARE(QJsonDocument::fromJson(server.requests[0].body)["text"]["content"].toString(),
                     QStringLiteral("【") + QSysInfo::machineHostName() +
                         QStringLiteral("】 端口 8080 无响应"));
        } else {
            QVERIFY(!logTexts(window).contains(QStringLiteral("已启用通知地址：127.0.0.1")));
            QTest::qWait(200);
            QCOMPARE(server.requests.size(), std::size_t{0});
        }
    }

    // A module that is not there, or not one, costs the webhook alone: one line, and the
    // command goes on.
    void aModuleThatCannotBeLoadedIsOneLineAndTheCommandRuns_data() {
        QTest::addColumn<QByteArray>("moduleBytes");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a module") << QByteArray("not a library\n");
    }
    void aModuleThatCannotBeLoadedIsOneLineAndTheCommandRuns() {
        QFETCH(QByteArray, moduleBytes);
        TestPlatform platform;
        if (!moduleBytes.isEmpty()) writeBytes(moduleBeside(platform), moduleBytes);
        LoopbackHttpServer server;
        QString commandFolder;
        const QString command = commandIn(platform, commandFolder);
        QVERIFY(!command.isEmpty());
        writeBytes(platform.iniPath(),
                   "[Notify]\nWebhook=" + webhookFor("http", server).toUtf8() +
                       "\nCommand=" + QDir::toNativeSeparators(command).toUtf8() + "\n");
        ServiceScript service;
        serviceRunning(platform, service);

        TfrmMain window(platform.services());
        window.FormCreate();
        const QString lead = QStringLiteral("无法加载通知模块：") +
                             QDir::toNativeSeparators(moduleBeside(platform)) +
                             QStringLiteral("，");
        const QStringList lines = logTexts(window).filter(QStringLiteral("通知"));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(lead) && lines[0].endsWith(QStringLiteral("，不发送通知")) &&
                     lines[0].size() > lead.size() + 6,
                 qPrintable(lines[0]));
        QCOMPARE(lines[1], QStringLiteral("已启用通知命令：") + QDir::toNativeSeparators(command));
        QVERIFY(!lines[0].contains(QLatin1String(kToken)));

        window.NotifyReport(portDown());
        QTRY_COMPARE_WITH_TIMEOUT(runsIn(commandFolder).size(), 2, 10000);
        QTest::qWait(200);
        QCOMPARE(server.requests.size(), std::size_t{0});
        QCOMPARE(logTexts(window).count(lines[0]), 1);
    }
};

TARNWICK_TEST_MAIN(TestNotify)
#include "tst_notify.moc"
