// The local server through which a later start reaches the running instance, on Linux with real
// sockets: what it takes as a request, whom it hears (as root, a real second user made by the
// test connects too), how many connections it keeps, and that the event loop is woken and the
// programs this process starts inherit none of it.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>

#include "Privileges.h"
#include "platform/LocalRequest.h"
#include "platform/LocalServer.h"

using tarnwick::platform::LocalServer;
using tarnwick::platform::RequestOutcome;
using tarnwick::platform::sendLocalRequest;

namespace {

// A name of this test process's alone.
std::string freshName() {
    static int made = 0;
    return "tarnwick-test-server-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
           std::to_string(made++);
}

// A client that writes what it is told, as no client of the program does: raw bytes, or none.
class RawClient {
public:
    explicit RawClient(const std::string& name)
        : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        connected_ =
            fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool write(const QByteArray& bytes) {
        return ::send(fd_, bytes.constData(), static_cast<std::size_t>(bytes.size()),
                      MSG_NOSIGNAL) == bytes.size();
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    enum class ServerEnd { Open, Closed, ClosedUnread };
    // Whether the server has closed its end, and whether it read all that was written first:
    // a Unix socket closed with bytes still to read resets the connection.
    ServerEnd serverEnd() const {
        char byte = 0;
        const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
        if (got == 0) return ServerEnd::Closed;
        return got < 0 && errno == ECONNRESET ? ServerEnd::ClosedUnread : ServerEnd::Open;
    }
    bool closedByServer() const { return serverEnd() != ServerEnd::Open; }

private:
    int fd_;
    bool connected_ = false;
};

// Acts with the effective ids of another user while it lives, as a process of theirs would
// connect: the kernel records the connecting process's effective ids.
class ActAs {
public:
    ActAs(uid_t uid, gid_t gid) {
        if (::setegid(gid) != 0 || ::seteuid(uid) != 0) qFatal("cannot act as the second user");
    }
    ~ActAs() {
        if (::seteuid(0) != 0 || ::setegid(0) != 0) qFatal("cannot become root again");
    }
    ActAs(const ActAs&) = delete;
    ActAs& operator=(const ActAs&) = delete;
};

using ServerEnd = RawClient::ServerEnd;

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(ServerEnd)

class TestLocalServer : public QObject {
    Q_OBJECT

private slots:
    // One line per connection, of at most 64 bytes with its line feed, however it is written;
    // what does not end in time is dropped, and the connection closed.
    void oneBoundedLinePerConnectionIsTaken_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<bool>("clientCloses");
        QTest::addColumn<std::vector<std::string>>("taken");
        QTest::addColumn<ServerEnd>("serverEnd");
        using Taken = std::vector<std::string>;
        const QByteArray longest = QByteArray(63, 'a') + '\n';
        QTest::newRow("a request")
            << QByteArrayList{"show\n"} << false << Taken{"show"} << ServerEnd::Closed;
        QTest::newRow("written in pieces")
            << QByteArrayList{"sh", "o", "w\n"} << false << Taken{"show"} << ServerEnd::Closed;
        QTest::newRow("the first line of two")
            << QByteArrayList{"show\nagain\n"} << false << Taken{"show"} << ServerEnd::Closed;
        QTest::newRow("an empty line")
            << QByteArrayList{"\n"} << false << Taken{""} << ServerEnd::Closed;
        QTest::newRow("the longest line")
            << QByteArrayList{longest} << false << Taken{std::string(63, 'a')} << ServerEnd::Closed;
        QTest::newRow("one byte too long") << QByteArrayList{QByteArray(64, 'a') + '\n'} << false
                                           << Taken{} << ServerEnd::ClosedUnread;
        QTest::newRow("too long in pieces, without a line feed")
            << QByteArrayList{QByteArray(40, 'a'), QByteArray(40, 'a')} << false << Taken{}
            << ServerEnd::ClosedUnread;
        QTest::newRow("closed before the line feed")
            << QByteArrayList{"show"} << true << Taken{} << ServerEnd::Closed;
        QTest::newRow("a line not yet ended")
            << QByteArrayList{"sho"} << false << Taken{} << ServerEnd::Open;
    }
    void oneBoundedLinePerConnectionIsTaken() {
        QFETCH(QByteArrayList, pieces);
        QFETCH(bool, clientCloses);
        QFETCH(std::vector<std::string>, taken);
        QFETCH(ServerEnd, serverEnd);
        const std::string name = freshName();
        LocalServer server;
        QVERIFY(server.listen(name));
        RawClient client(name);
        QVERIFY(client.connected());
        // A connect and a write on a local socket are at the server once they return, so each
        // piece is there for the server to read on its own.
        std::vector<std::string> got;
        for (const QByteArray& piece : pieces) {
            QVERIFY(client.write(piece));
            append(got, server.takeRequests());
        }
        if (clientCloses) client.close();
        append(got, server.takeRequests());
        QCOMPARE(got, taken);
        if (!clientCloses) QCOMPARE(client.serverEnd(), serverEnd);
    }

    // The program's own client, served through the event loop: the handle wakes it for each
    // request, and two in a row are both taken.
    void requestsOfTheClientWakeTheEventLoop() {
        const std::string name = freshName();
        LocalServer server;
        QVERIFY(server.listen(name));
        QVERIFY(server.handle() >= 0);
        std::vector<std::string> got;
        QSocketNotifier notifier(static_cast<qintptr>(server.handle()), QSocketNotifier::Read);
        connect(&notifier, &QSocketNotifier::activated, this,
                [&] { append(got, server.takeRequests()); });
        QCOMPARE(sendLocalRequest(name, "show\n", 1000), RequestOutcome::Delivered);
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), std::size_t{1}, 5000);
        QCOMPARE(sendLocalRequest(name, "show\n", 1000), RequestOutcome::Delivered);
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), std::size_t{2}, 5000);
        QCOMPARE(got, (std::vector<std::string>{"show", "show"}));
        // Nothing left to do: the handle is no longer readable, or the loop would spin.
        pollfd ready{static_cast<int>(server.handle()), POLLIN, 0};
        QCOMPARE(::poll(&ready, 1, 0), 0);
    }

    // Any user may connect to an abstract address: another user's request is not read, and
    // their connection is closed, while this user's is taken.
    void anotherUsersRequestIsClosedUnread_secondUserAsRoot() {
        if (::geteuid() != 0) QSKIP("another user needs root, to make one");
        const SecondUser other;
        QVERIFY(other.valid());
        const std::string name = freshName();
        LocalServer server;
        QVERIFY(server.listen(name));
        std::optional<RawClient> theirs;
        {
            const ActAs as(other.uid(), other.gid());
            theirs.emplace(name);
        }
        QVERIFY(theirs->connected());
        QVERIFY(theirs->write("show\n"));
        RawClient ours(name);
        QVERIFY(ours.connected());
        QVERIFY(ours.write("mine\n"));
        QCOMPARE(server.takeRequests(), std::vector<std::string>{"mine"});
        QCOMPARE(theirs->serverEnd(), ServerEnd::ClosedUnread);
        // The program's own client, as that user, writes nothing to a server not theirs.
        const ActAs as(other.uid(), other.gid());
        QCOMPARE(sendLocalRequest(name, "show\n", 1000), RequestOutcome::OtherUser);
    }

    // Clients that connect and never write: no more than a few are kept open, the ones open
    // longest are let go, and a later request is taken all the same.
    void silentClientsAreBoundedAndKeepNoRequestOut() {
        const std::string name = freshName();
        LocalServer server;
        QVERIFY(server.listen(name));
        std::vector<std::unique_ptr<RawClient>> silent;
        for (std::size_t i = 0; i < 3 * LocalServer::kMostConnections; ++i) {
            silent.push_back(std::make_unique<RawClient>(name));
            QVERIFY(silent.back()->connected());
            // Some taken in one turn of the event loop, some in turns of their own.
            if (i % 2 == 0) QCOMPARE(server.takeRequests(), std::vector<std::string>{});
        }
        QCOMPARE(server.takeRequests(), std::vector<std::string>{});
        QCOMPARE(sendLocalRequest(name, "show\n", 1000), RequestOutcome::Delivered);
        QCOMPARE(server.takeRequests(), std::vector<std::string>{"show"});
        std::size_t kept = 0;
        for (const auto& client : silent) kept += client->closedByServer() ? 0 : 1;
        QVERIFY2(kept <= LocalServer::kMostConnections, qPrintable(QString::number(kept)));
        // The newest are the ones kept.
        QVERIFY(silent.front()->closedByServer());
        QVERIFY(!silent.back()->closedByServer());
    }

    // Whoever took the name first keeps it, until it closes.
    void aNameTakenFirstMakesListenFail() {
        const std::string name = freshName();
        {
            LocalServer first;
            QVERIFY(first.listen(name));
            LocalServer second;
            QVERIFY(!second.listen(name));
            QCOMPARE(second.handle(), std::intptr_t{-1});
            QCOMPARE(second.takeRequests(), std::vector<std::string>{});
            // Not served by the second one either.
            QCOMPARE(sendLocalRequest(name, "show\n", 1000), RequestOutcome::Delivered);
            QCOMPARE(first.takeRequests(), std::vector<std::string>{"show"});
        }
        LocalServer afterwards;
        QVERIFY(afterwards.listen(name));
    }

    // A program this process starts inherits neither the listener, its set, nor a connection.
    void aStartedProgramInheritsNoneOfIt() {
        const std::string name = freshName();
        LocalServer server;
        QVERIFY(server.listen(name));
        RawClient client(name);
        QVERIFY(client.connected());
        QVERIFY(client.write("sho"));
        QCOMPARE(server.takeRequests(), std::vector<std::string>{});
        QVERIFY(!client.closedByServer());
        // The client's end is this test's own, and close-on-exec too; the server's sockets and
        // the epoll set are what a child could hold.
        QProcess child;
        child.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("ls -l /proc/$$/fd")});
        QVERIFY(child.waitForFinished(10000));
        const QByteArray listing = child.readAllStandardOutput();
        QVERIFY2(listing.contains("/proc/") || listing.contains("->"), listing.constData());
        QVERIFY2(!listing.contains("socket:") && !listing.contains("eventpoll"),
                 listing.constData());
    }
};

QTEST_GUILESS_MAIN(TestLocalServer)
#include "tst_localserver.moc"
