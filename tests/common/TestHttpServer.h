#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of the program's HTTP clients: each path
// has a canned reply (status, content type or none, body, how its end is marked), and a
// reply can be cut short (fewer bytes sent than the reply is made of, then the connection
// closed). It runs on the thread that made it, so the test's event pumping (WaitFor) serves
// it. Requests it saw are kept in order.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <memory>
#include <optional>

namespace testutil {

// How the reply tells where its body ends.
enum class THttpFraming {
    Length,    // a Content-Length header with the whole body's length
    Chunked,   // chunked transfer coding, ended by its last (empty) chunk
    UntilClose // neither: the body runs until the connection closes
};

struct THttpReply {
    int Status = 200;
    std::optional<QByteArray> ContentType; // none: no Content-Type header at all
    QByteArray Body;
    // >= 0: send only this many bytes of the body, then close. Chunked, they go as whole
    // chunks and the last chunk never comes; with a length, the whole length is announced.
    qsizetype CutAfterBytes = -1;
    THttpFraming Framing = THttpFraming::Length;
};

class TTestHttpServer {
public:
    TTestHttpServer() {
        Server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&Server, &QTcpServer::newConnection, &Server, [this] {
            while (QTcpSocket* socket = Server.nextPendingConnection())
                Serve(socket);
        });
    }
    bool Listening() const { return Server.isListening(); }
    // "http://127.0.0.1:<port>"
    QString Origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(Server.serverPort()); }
    // Any other path is answered 404 with an empty body.
    void Route(const QByteArray& path, THttpReply reply) { Routes[path] = std::move(reply); }
    // The paths requested so far, in order.
    QList<QByteArray> Requests() const { return Seen; }

private:
    void Serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (!buffer->contains("\r\n\r\n")) return;
            // "GET /path HTTP/1.1"
            const QList<QByteArray> words = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->clear();
            const QByteArray path = words.size() > 1 ? words[1] : QByteArray();
            Seen << path;
            const auto route = Routes.find(path);
            const THttpReply reply = route != Routes.end() ? route->second : THttpReply{404, {}, {}, -1};
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.Status) + ' ' +
                              (reply.Status == 200 ? "OK" : "Status") + "\r\n";
            if (reply.ContentType) head += "Content-Type: " + *reply.ContentType + "\r\n";
            if (reply.Framing == THttpFraming::Length)
                head += "Content-Length: " + QByteArray::number(reply.Body.size()) + "\r\n";
            if (reply.Framing == THttpFraming::Chunked) head += "Transfer-Encoding: chunked\r\n";
            head += "Connection: close\r\n\r\n";
            socket->write(head);
            const bool cut = reply.CutAfterBytes >= 0;
            const QByteArray sent = cut ? reply.Body.left(reply.CutAfterBytes) : reply.Body;
            socket->write(reply.Framing == THttpFraming::Chunked ? Chunks(sent, !cut) : sent);
            socket->disconnectFromHost();
        });
    }

    // body in chunks of ChunkBytes, and the last (empty) chunk when last.
    static QByteArray Chunks(const QByteArray& body, bool last) {
        constexpr qsizetype ChunkBytes = 4096;
        QByteArray out;
        for (qsizetype at = 0; at < body.size(); at += ChunkBytes) {
            const QByteArray chunk = body.mid(at, ChunkBytes);
            out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        if (last) out += "0\r\n\r\n";
        return out;
    }

    QTcpServer Server;
    std::map<QByteArray, THttpReply> Routes;
    QList<QByteArray> Seen;
};

} // namespace testutil
