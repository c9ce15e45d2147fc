// The webhook against a real HTTP server on loopback, in plain HTTP and in TLS.
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QTest>

#include "LoopbackHttpServer.h"
#include "notify/NotificationFailure.h"
#include "notify/Webhook.h"
#include "notify/WebhookAddress.h"
#include "notify/WebhookMessage.h"

using tarnwick::notify::Webhook;
using tarnwick::watch::Report;
using tarnwick::watch::ReportKind;
using tarnwick::watch::ReportLevel;
using tarnwick::watch::ReportWatch;
using namespace std::chrono_literals;

// Makes the type known to Qt's meta-object system, so that a whole answer can be a column of test
// data and come back through QFETCH, as "failing" does. The macro belongs at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(LoopbackHttpServer::Answer)

namespace {

// The robot's token in every test address: it must never show in a failure's text.
constexpr char kToken[] = "7d3f9a2e-secret-token";

// Uses the warning level on purpose: reports of this level go to the webhook, while most
// information does not, so each report made here should lead to a request.
Report warning(const QString& text) {
    Report report;
    report.kind = ReportKind::PortDown;
    report.level = ReportLevel::Warning;
    report.watch = ReportWatch::Port;
    report.text = text;
    return report;
}

// The host is the numeric address because the failure texts expected below name it and the test
// certificate is issued for it. The port is whichever one the test server got.
QUrl addressOf(const QString& scheme, quint16 port) {
    return QUrl(scheme + QStringLiteral("://127.0.0.1:") + QString::number(port) +
                QStringLiteral("/cgi-bin/webhook/send?key=") + QLatin1String(kToken));
}

// The failures a webhook told, by their texts.
struct Failures {
    // The listener keeps a pointer to this object, so a Failures must outlive the webhook it is
    // given to; the tests declare it first for that reason. A failed check inside returns from the
    // lambda only: the test is marked as failed and the text is not added to the list.
    tarnwick::watch::ReportListener listener() {
        return [this](const Report& failure) {
            QCOMPARE(failure.kind, ReportKind::NotificationFailed);
            QVERIFY(tarnwick::notify::isNotificationFailureOf(failure,
                                                              tarnwick::notify::Channel::Webhook));
            texts << failure.text;
        };
    }
    QStringList texts;
};

// A test authority and a server certificate for 127.0.0.1 that it signed, made by openssl.
struct TestAuthority {
    // Runs three openssl commands in the temporary folder. Tests must look at "made" before they
    // use the files, since a constructor cannot end a test with QVERIFY.
    TestAuthority() {
        const QString dir = folder.path();
        QFile ext(dir + QStringLiteral("/ext"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        ext.close();
        // True only when the command ended normally with code 0 within 30 s. When openssl is not
        // installed, waitForFinished returns false, so that case also ends as "made" being false.
        const auto run = [&](const QStringList& arguments) {
            QProcess openssl;
            openssl.setWorkingDirectory(dir);
            openssl.start(QStringLiteral("openssl"), arguments);
            return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
                   openssl.exitCode() == 0;
        };
        // Shared by both key-making commands. With -nodes the private keys are written
        // unencrypted, so openssl asks for no passphrase and QSslKey can read the file without
        // one.
        const QStringList ec{
            QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // The order matters: the self-signed authority comes first, then the server's key and
        // signing request, and the last command needs files from both. The && stops at the first
        // command that fails.
        made = run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                   QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj",
                               "/CN=Tarnwick test authority"}) &&
               run(QStringList{QStringLiteral("req")} + ec +
                   QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                               "/CN=127.0.0.1"}) &&
               run({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "ext"});
    }
    // Gives an empty array when the file cannot be opened.
    QByteArray file(const char* name) const {
        QFile in(folder.filePath(QLatin1String(name)));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // Reads the certificate and key when it is called, so the authority's folder must still exist
    // then. The result is handed over as a plain QTcpServer, which lets LoopbackHttpServer take it
    // in place of its own.
    std::unique_ptr<QTcpServer> server() const {
        auto tls = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate(file("server.crt")));
        // QSslKey has to be told the algorithm; it must stay in step with the "ec" asked of
        // openssl above.
        configuration.setPrivateKey(QSslKey(file("server.key"), QSsl::Ec));
        // The server asks the client for no certificate. This has no bearing on the client's check
        // of the server, which is what the TLS tests are about.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->setSslConfiguration(configuration);
        return tls;
    }
    QTemporaryDir folder;
    bool made = false;
};

}  // namespace

// The certificates come from the Linux openssl, and Wine's schannel (GnuTLS underneath) has a
// certificate store of its own that says nothing of Windows' store.
#ifdef _WIN32
#define skipTlsUnderWine() QSKIP("TLS is shown on Linux only: no openssl for the test under Wine")
#else
// Empty here, so the TLS tests run. It has to be a macro: QSKIP returns from the function it is
// written in, and inside a helper function it would leave only the helper.
#define skipTlsUnderWine()
#endif

// The QTRY_ macros and qWait keep the event loop running while they wait, which network traffic in
// Qt depends on. Where a test claims that nothing more was told, it waits a moment first, so that
// a late failure still has time to show.
class TestWebhook : public QObject {
    Q_OBJECT

private slots:
    void postsTheReportAsTheRobotsTextMessage() {
        LoopbackHttpServer server;
        Failures failures;
        Webhook webhook(addressOf(QStringLiteral("http"), server.port()), QStringLiteral("db-01"),
                        failures.listener());
        // Quotes, backslashes, a line break and Chinese in one text: each would come back changed
        // if the JSON were put together without proper escaping.
        const QString text =
            QStringLiteral("端口 8080 无响应，已重启 \"C:\\Tools\\a b.exe\"\n第二行");
        webhook.report(warning(text));
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), std::size_t{1}, 10000);
        const LoopbackHttpServer::Request& request = server.requests[0];
        QCOMPARE(request.method, QByteArray("POST"));
        // The token must reach the server in the request, even though failure texts have to leave
        // it out.
        QCOMPARE(request.target, QByteArray("/cgi-bin/webhook/send?key=") + kToken);
        QCOMPARE(request.headers.at("content-type"), QByteArray("application/json; charset=utf-8"));
        QJsonParseError error{};
        // On broken JSON fromJson gives a null document and an empty object, so the parse error is
        // checked by itself to tell that case from a wrong message.
        const QJsonObject body = QJsonDocument::fromJson(request.body, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Compares the whole object, so an additional member would fail the test as well as a
        // missing one.
        QCOMPARE(
            body,
            (QJsonObject{{"msgtype", "text"},
                         {"text", QJsonObject{{"content", QStringLiteral("【db-01】 ") + text}}}}));
        QVERIFY(request.body.contains("【db-01】"));  // UTF-8 as it is, not escaped
        QTest::qWait(100);
        QCOMPARE(failures.texts, QStringList());
    }

    void whatGoesToTheWebhook_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("sent");
        // The enums travel as int and are cast back in the test. An empty channel means that the
        // report carries no "channel" field.
        const auto row = [](const char* name, ReportKind kind, ReportLevel level, bool sent,
                            const QString& channel = {}) {
            QTest::newRow(name) << static_cast<int>(kind) << static_cast<int>(level) << channel
                                << sent;
        };
        row("a warning", ReportKind::PortDown, ReportLevel::Warning, true);
        row("an error", ReportKind::ServiceStartFailed, ReportLevel::Error, true);
        row("information", ReportKind::WatchingStarted, ReportLevel::Information, false);
        row("a scheduled restart done", ReportKind::ScheduledRestartDone, ReportLevel::Information,
            false);
        // Recoveries are sent although their level is information: whoever was told of the trouble
        // also hears that it is over. The level alone therefore does not decide.
        row("the service running again", ReportKind::ServiceRunningAgain, ReportLevel::Information,
            true);
        row("the port answering again", ReportKind::PortAnsweringAgain, ReportLevel::Information,
            true);
        // Same kind and level as the next row; only the channel differs. A webhook that cannot
        // send must not be asked to send word of that, or each failure would bring on another.
        row("the webhook's own failure", ReportKind::NotificationFailed, ReportLevel::Warning,
            false, QStringLiteral("webhook"));
        row("the command's failure", ReportKind::NotificationFailed, ReportLevel::Warning, true,
            QStringLiteral("command"));
    }
    void whatGoesToTheWebhook() {
        QFETCH(int, kind);
        QFETCH(int, level);
        QFETCH(QString, channel);
        QFETCH(bool, sent);
        Report report;
        report.kind = static_cast<ReportKind>(kind);
        report.level = static_cast<ReportLevel>(level);
        if (!channel.isEmpty()) report.fields["channel"] = channel;
        QCOMPARE(tarnwick::notify::goesToWebhook(report), sent);
    }

    // An empty host in a row means that the text must be refused as an address.
    void addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::newRow("https with a token")
            << "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=x"
            << "qyapi.weixin.qq.com";
        // The blanks around the text must be ignored, and the port is not part of the host that is
        // compared.
        QTest::newRow("http with a port") << " http://10.0.0.5:8080/hook "
                                          << "10.0.0.5";
        QTest::newRow("upper-case scheme") << "HTTPS://example.com/x"
                                           << "example.com";
        QTest::newRow("another scheme") << "ftp://example.com/x"
                                        << "";
        QTest::newRow("no scheme") << "example.com/hook?key=x"
                                   << "";
        QTest::newRow("no host") << "https:///hook"
                                 << "";
        QTest::newRow("scheme alone") << "http://"
                                      << "";
        QTest::newRow("a file") << "file:///etc/passwd"
                                << "";
        QTest::newRow("blank in the host") << "http://exa mple.com/"
                                           << "";
    }
    void addresses() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        const std::optional<QUrl> address = tarnwick::notify::webhookAddress(text);
        QCOMPARE(address ? address->host() : QString(), host);
    }

    // Each failure is told once, and again only after a request got through in between; no
    // text names the token.
    void failuresAreToldOnceUntilASuccess_data() {
        QTest::addColumn<LoopbackHttpServer::Answer>("failing");
        QTest::addColumn<QString>("reason");
        QTest::newRow("HTTP 500") << LoopbackHttpServer::Answer{500, "{}"}
                                  << QStringLiteral("HTTP 状态 500");
        // The HTTP status decides first: a 404 is a failure even though its body says errcode 0.
        QTest::newRow("HTTP 404 with a robot's body")
            << LoopbackHttpServer::Answer{404, R"({"errcode":0})"}
            << QStringLiteral("HTTP 状态 404");
        // The reverse case: HTTP 200 is not enough, as the robot's own errcode must be 0 too.
        QTest::newRow("errcode not 0")
            << LoopbackHttpServer::Answer{200,
                                          R"({"errcode":93000,"errmsg":"invalid webhook url"})"}
            << QStringLiteral("errcode 93000：invalid webhook url");
        // The server's message is quoted in the failure, so a token echoed in it has to be cut
        // out: "bad key " followed by the token becomes "bad key …".
        QTest::newRow("errcode whose message echoes the token")
            << LoopbackHttpServer::Answer{200,
                                          QByteArray(R"({"errcode":40008,"errmsg":"bad key )") +
                                              kToken + "\"}"}
            << QStringLiteral("errcode 40008：bad key …");
    }
    void failuresAreToldOnceUntilASuccess() {
        QFETCH(LoopbackHttpServer::Answer, failing);
        QFETCH(QString, reason);
        LoopbackHttpServer server;
        const LoopbackHttpServer::Answer fine;
        // One answer for each of the four reports below. The first failure is told, the second is
        // not, the success ends the silence, and the last failure is told again: two texts from
        // three failures.
        server.answers = {failing, failing, fine, failing};
        Failures failures;
        Webhook webhook(addressOf(QStringLiteral("http"), server.port()), QStringLiteral("db-01"),
                        failures.listener());
        const QString told = QStringLiteral("通知发送失败：127.0.0.1，") + reason;
        webhook.report(warning(QStringLiteral("一")));
        QTRY_COMPARE_WITH_TIMEOUT(failures.texts, QStringList{told}, 10000);
        webhook.report(warning(QStringLiteral("二")));
        // Waiting for each request before the next report ties every report to its intended
        // answer, and shows that the second one was really sent although nothing was told.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), std::size_t{2}, 10000);
        webhook.report(warning(QStringLiteral("三")));
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), std::size_t{3}, 10000);
        QTest::qWait(100);
        QCOMPARE(failures.texts, QStringList{told});
        webhook.report(warning(QStringLiteral("四")));
        QTRY_COMPARE_WITH_TIMEOUT(failures.texts, (QStringList{told, told}), 10000);
        for (const QString& text : failures.texts) QVERIFY(!text.contains(QLatin1String(kToken)));
    }

    void aServerThatIsNotThereIsOneFailure() {
        quint16 port = 0;
        {
            // Takes a free port and gives it up at the end of the block, which leaves a port
            // number where nobody listens and connections are refused.
            LoopbackHttpServer gone;
            port = gone.port();
        }
        Failures failures;
        Webhook webhook(addressOf(QStringLiteral("http"), port), QStringLiteral("db-01"),
                        failures.listener());
        webhook.report(warning(QStringLiteral("一")));
        // Reported without waiting for the first to fail, so two refused connections must still
        // give one text.
        webhook.report(warning(QStringLiteral("二")));
        QTRY_COMPARE_WITH_TIMEOUT(
            failures.texts, QStringList{QStringLiteral("通知发送失败：127.0.0.1，连接被拒绝")},
            10000);
        QTest::qWait(300);
        QCOMPARE(failures.texts.size(), 1);
    }

    // The 10 s time-out is the program's; the test gives a shorter one through Options.
    void aServerThatNeverAnswersTimesOut_shortTimeout() {
        LoopbackHttpServer server;
        server.answers = {LoopbackHttpServer::Answer{200, {}, true}};
        Failures failures;
        // The options are the time-out and the number of reports that may wait.
        Webhook webhook(addressOf(QStringLiteral("http"), server.port()), QStringLiteral("db-01"),
                        failures.listener(), Webhook::Options{300ms, 16});
        webhook.report(warning(QStringLiteral("一")));
        // The request did arrive, so what runs out below is the wait for the answer and not the
        // connecting.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), std::size_t{1}, 10000);
        // The 5 s allowed here are less than the program's own 10 s, so the test would fail if the
        // 300 ms given above were not used.
        QTRY_COMPARE_WITH_TIMEOUT(
            failures.texts, QStringList{QStringLiteral("通知发送失败：127.0.0.1，应答超时")}, 5000);
    }

    // One request at a time; beyond the bound the oldest waiting report goes, and the next
    // message says how many went.
    void reportsWaitWhileOneIsInFlightAndTheOldestAreDropped() {
        LoopbackHttpServer server;
        // Must come before the first report, so that its request stays unanswered while the others
        // pile up.
        server.hold();
        Failures failures;
        // The time-out is long enough that the held request does not fail by it, and at most three
        // reports may wait.
        Webhook webhook(addressOf(QStringLiteral("http"), server.port()), QStringLiteral("h"),
                        failures.listener(), Webhook::Options{10000ms, 3});
        webhook.report(warning(QStringLiteral("r0")));
        // r0 has to be in flight before the others come; otherwise it would count among the
        // waiting ones and could be dropped itself.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), std::size_t{1}, 10000);
        // r1, r2 and r3 fill the three places; r4 pushes out r1 and r5 pushes out r2. With r0 that
        // leaves four requests.
        for (int i = 1; i <= 5; ++i) webhook.report(warning(QStringLiteral("r%1").arg(i)));
        server.release();
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), std::size_t{4}, 10000);
        QStringList contents;
        for (const LoopbackHttpServer::Request& request : server.requests)
            contents << QJsonDocument::fromJson(request.body)["text"]["content"].toString();
        // Only r3, the first message after the loss, carries the count of 2; r4 does not repeat
        // it. Dropping is not told as a failure either, as the last check shows.
        QCOMPARE(contents, (QStringList{QStringLiteral("【h】 r0"),
                                        QStringLiteral("【h】 r3（此前另有 2 条通知因积压未发送）"),
                                        QStringLiteral("【h】 r4"), QStringLiteral("【h】 r5")}));
        QCOMPARE(server.mostOpenAtOnce, 1);
        QCOMPARE(failures.texts, QStringList());
    }

    void goingWhileARequestIsInFlightTellsNothing() {
        LoopbackHttpServer server;
        server.hold();
        Failures failures;
        {
            // Lives in a block of its own, so it is destroyed while the held request is still
            // open. Failures stays alive outside, where a call made during or after the
            // destruction would be seen.
            Webhook webhook(addressOf(QStringLiteral("http"), server.port()),
                            QStringLiteral("db-01"), failures.listener());
            webhook.report(warning(QStringLiteral("一")));
            QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), std::size_t{1}, 10000);
        }
        QTest::qWait(100);
        QCOMPARE(failures.texts, QStringList());
    }

    // Nothing is sent to a server whose certificate the system's store does not vouch for.
    void aCertificateNotTrustedIsRefused() {
        skipTlsUnderWine();
        const TestAuthority authority;
        QVERIFY(authority.made);
        LoopbackHttpServer server(authority.server());
        Failures failures;
        Webhook webhook(addressOf(QStringLiteral("https"), server.port()), QStringLiteral("db-01"),
                        failures.listener());
        webhook.report(warning(QStringLiteral("一")));
        QTRY_COMPARE_WITH_TIMEOUT(
            failures.texts,
            QStringList{
                QStringLiteral("通知发送失败：127.0.0.1，TLS 握手失败（证书不受信任或无效）")},
            10000);
        // Shows that the connection got as far as TLS, so the refusal came from the certificate.
        // With no request received, neither the report nor the token in the address left the
        // client.
        QVERIFY(server.handshakes >= 1);
        QCOMPARE(server.requests.size(), std::size_t{0});
    }

    // The test's authority is added to Qt's default configuration in this process only; the
    // program leaves that configuration (the system's store) as it is.
    void aCertificateOfATrustedAuthorityIsAccepted() {
        skipTlsUnderWine();
        const TestAuthority authority;
        QVERIFY(authority.made);
        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = before;
        trusting.addCaCertificates(QSslCertificate::fromData(authority.file("ca.crt")));
        // Set before the webhook is made, so that its connections start from the configuration
        // that knows the test's authority.
        QSslConfiguration::setDefaultConfiguration(trusting);
        // A failed check returns from the test early, so the old configuration is put back by a
        // guard; otherwise later tests in this process would go on trusting the authority. Being
        // declared before the server and the webhook, it acts after both are gone.
        const auto restore =
            qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });
        LoopbackHttpServer server(authority.server());
        Failures failures;
        Webhook webhook(addressOf(QStringLiteral("https"), server.port()), QStringLiteral("db-01"),
                        failures.listener());
        webhook.report(warning(QStringLiteral("一")));
        QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), std::size_t{1}, 10000);
        QCOMPARE(QJsonDocument::fromJson(server.requests[0].body)["text"]["content"].toString(),
                 QStringLiteral("【db-01】 一"));
        QTest::qWait(100);
        QCOMPARE(failures.texts, QStringList());
    }
};

// Runs the tests with a QCoreApplication: there is an event loop but no need for a display.
QTEST_GUILESS_MAIN(TestWebhook)
#include "tst_webhook.moc"
