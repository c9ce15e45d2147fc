#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

// A real HTTP/1.1 server on 127.0.0.1, in the test's own thread, for the webhook's requests: it
// keeps each request it read whole and answers it with the next of `answers` (then the last
// one again). An answer that is held is sent only on release(); one that never comes leaves the
// connection open and silent. Over a QSslServer it speaks TLS.
class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        // Names in lower case.
        std::map<QByteArray, QByteArray> headers;
        QByteArray body;
    };
    struct Answer {
        int status = 200;
        QByteArray body = R"({"errcode":0,"errmsg":"ok"})";
        bool never = false;
    };

    explicit LoopbackHttpServer(std::unique_ptr<QTcpServer> server = std::make_unique<QTcpServer>())
        : server_(std::move(server)) {
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(),
                         [this] { accept(); });
        if (auto* tls = qobject_cast<QSslServer*>(server_.get())) {
            QObject::connect(tls, &QSslServer::startedEncryptionHandshake, tls,
                             [this] { ++handshakes; });
        }
        server_->listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return server_->serverPort(); }
    QTcpServer& server() { return *server_; }

    // Answers the requests read so far that wait for a release.
    void release() {
        held_ = false;
        for (const QPointer<QTcpSocket>& socket : std::exchange(waiting_, {}))
            if (socket) answer(*socket);
    }
    void hold() { held_ = true; }

    std::deque<Answer> answers;
    std::vector<Request> requests;
    // Requests read and not yet answered, at most at once.
    int mostOpenAtOnce = 0;
    // TLS: handshakes begun, whether or not they ended well.
    int handshakes = 0;

private:
    void accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket] { read(*socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                buffers_.erase(socket);
                socket->deleteLater();
            });
            read(*socket);
        }
    }

    void read(QTcpSocket& socket) {
        QByteArray& buffer = buffers_[&socket];
        buffer += socket.readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        Request request;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] =
                    lines[i].mid(colon + 1).trimmed();
        }
        const qsizetype length = request.headers["content-length"].toLongLong();
        if (buffer.size() < headEnd + 4 + length) return;
        request.body = buffer.mid(headEnd + 4, length);
        buffers_.erase(&socket);
        requests.push_back(std::move(request));
        ++open_;
        mostOpenAtOnce = std::max(mostOpenAtOnce, open_);
        if (held_)
            waiting_.emplace_back(&socket);
        else
            answer(socket);
    }

    void answer(QTcpSocket& socket) {
        const Answer reply = answers.empty() ? Answer{} : answers.front();
        if (answers.size() > 1) answers.pop_front();
        if (reply.never) return;
        --open_;
        socket.write("HTTP/1.1 " + QByteArray::number(reply.status) +
                     " Answer\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                     reply.body);
        socket.disconnectFromHost();
    }

    std::unique_ptr<QTcpServer> server_;
    std::map<QTcpSocket*, QByteArray> buffers_;
    std::vector<QPointer<QTcpSocket>> waiting_;
    bool held_ = false;
    int open_ = 0;
};
