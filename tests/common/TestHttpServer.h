#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of the program's HTTP clients: each path
// has a canned reply (status, content type or none, body), and a reply can be cut short
// (the full length announced, fewer bytes sent, then the connection closed). It runs on the
// thread that made it, so the test's event pumping (WaitFor) serves it. Requests it saw are
// kept in order.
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

struct THttpReply {
    int Status = 200;
    std::optional<QByteArray> ContentType; // none: no Content-Type header at all
    QByteArray Body;
    // >= 0: announce the whole body but send only this many bytes, then close.
    qsizetype CutAfterBytes = -1;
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
            head +=
                "Content-Length: " + QByteArray::number(reply.Body.size()) + "\r\nConnection: close\r\n\r\n";
            socket->write(head);
            socket->write(reply.CutAfterBytes >= 0 ? reply.Body.left(reply.CutAfterBytes) : reply.Body);
            socket->disconnectFromHost();
        });
    }

    QTcpServer Server;
    std::map<QByteArray, THttpReply> Routes;
    QList<QByteArray> Seen;
};

} // namespace testutil
