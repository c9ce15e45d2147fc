// The real window's start-up under Wine, watching the service that the settings file names: the
// tests' own service registered with Wine's sc as Express's "MSSQL$SQLEXPRESS", and no
// "MSSQLSERVER" at all, so a pass that opened any other service could not start it.
#include <string>

#include <windows.h>

#include <QDir>
#include <QProcess>
#include <QTest>

#include "FileBytes.h"
#include "LogTexts.h"
#include "SqlWatchdogTexts.h"
#include "TestMain.h"
#include "TestPlatform.h"
#include "app/MainForm.h"

namespace {

using namespace sqltexts;

const wchar_t* const kExpress = L"MSSQL$SQLEXPRESS";

QString openFailed(DWORD code) {
    return QStringLiteral("打开 SQL 服务失败（可能服务名不对或无权限），错误码：") +
           QString::number(code);
}

// Wine's sc with these arguments; its exit code.
int sc(const QStringList& arguments) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    QProcess process;
    process.start(QString::fromWCharArray(system) + QStringLiteral("\\sc.exe"), arguments);
    if (!process.waitForFinished(60000)) return -1;
    return process.exitCode();
}

// The service's state as the manager reports it, through handles of the test's own; 0 when it
// is not registered.
DWORD stateOf(const wchar_t* name) {
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    const SC_HANDLE service = manager ? OpenServiceW(manager, name, SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS status{};
    const bool read = service && QueryServiceStatus(service, &status);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    return read ? status.dwCurrentState : 0;
}

}  // namespace

class TestSqlServiceWine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Every mode of the test service stops when this is set.
        stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, L"Global\\TarnwickTestServiceStop");
        QVERIFY(stopEvent_);
    }

    // Express's service, registered afresh and stopped, before each case.
    void init() {
        unregister();
        QCOMPARE(sc({QStringLiteral("create"), QString::fromWCharArray(kExpress),
                     QStringLiteral("binPath="),
                     QDir::toNativeSeparators(QStringLiteral(TEST_SERVICE_PATH)) +
                         QStringLiteral(" starts"),
                     QStringLiteral("start="), QStringLiteral("demand")}),
                 0);
        QCOMPARE(stateOf(kExpress), static_cast<DWORD>(SERVICE_STOPPED));
        QCOMPARE(stateOf(L"MSSQLSERVER"), 0ul);
    }

    void cleanupTestCase() {
        unregister();
        CloseHandle(stopEvent_);
    }

    void settingsFileNamesTheService_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<DWORD>("expressAfter");
        QTest::newRow("Express's service named: that one is started")
            << QByteArray("[SQLServer]\nService=MSSQL$SQLEXPRESS\n")
            << QStringList{watched(QStringLiteral("MSSQL$SQLEXPRESS")), kDetected, kSent, kStarted}
            << static_cast<DWORD>(SERVICE_RUNNING);
        QTest::newRow("no key: the default instance, which is not there")
            << QByteArray()
            << QStringList{watched(QStringLiteral("MSSQLSERVER")), kDetected,
                           openFailed(ERROR_SERVICE_DOES_NOT_EXIST), kFailed}
            << static_cast<DWORD>(SERVICE_STOPPED);
        // A backslash is in no service's name: the manager is not even asked.
        QTest::newRow("a name no service may have")
            << QByteArray("[SQLServer]\nService=MSSQL\\SQLEXPRESS\n")
            << QStringList{invalidName(QStringLiteral("MSSQL\\SQLEXPRESS"))}
            << static_cast<DWORD>(SERVICE_STOPPED);
    }

    void settingsFileNamesTheService() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, lines);
        QFETCH(DWORD, expressAfter);
        TestPlatform platform;
        if (!settings.isEmpty()) writeBytes(platform.iniPath(), settings);
        TfrmMain window(platform.services());

        window.FormCreate();
        QTRY_VERIFY_WITH_TIMEOUT(!window.sqlWatch().starting(), 30000);

        const QStringList messages = logTexts(window);
        QCOMPARE(messages.value(0), QStringLiteral("程序已启动，端口监控间隔：60 秒"));
        QCOMPARE(messages.mid(1), lines);
        QCOMPARE(stateOf(kExpress), expressAfter);
        QCOMPARE(stateOf(L"MSSQLSERVER"), 0ul);
        // The start-up save keeps the line as the user wrote it, and adds none.
        const QByteArray saved = readBytes(platform.iniPath());
        if (settings.isEmpty())
            QVERIFY2(!saved.contains("SQLServer"), saved.constData());
        else
            QVERIFY2(saved.startsWith(settings), saved.constData());
    }

private:
    // Stops a started test service and removes the registration.
    void unregister() {
        SetEvent(stopEvent_);
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(kExpress) == 0 || stateOf(kExpress) == SERVICE_STOPPED,
                                 30000);
        sc({QStringLiteral("delete"), QString::fromWCharArray(kExpress)});
        ResetEvent(stopEvent_);
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(kExpress), 0ul, 30000);
    }

    HANDLE stopEvent_ = nullptr;
};

TARNWICK_TEST_MAIN(TestSqlServiceWine)
#include "tst_sqlservice_wine.moc"
