/*
 * Adapts device connections to the frame reader and file writes, and wraps the TCP server for the
 * device service. The constructor gives the TCP server its options, a factory that gives each
 * connection the server's outgoing writer, and a serve callback. Serve calls OnConnect, then
 * OnExecute while the connection lives, reports an exception once, and always disconnects. The
 * setters, Activate and Deactivate pass through to the TCP server.
 */
#include "net/DeviceServer.h"

#include "net/NetConstants.h"

#include <QFile>

// ---- Connection ----

void TDeviceConnection::TReader::ReadExact(char* buffer, std::size_t n) {
    // A failed read becomes TConnectionClosed, and its message tells a passed frame deadline apart
    // from an ended connection.
    if (!Conn.ReadFrameBytes(buffer, n))
        throw TConnectionClosed(Conn.DeadlinePassed() ? "frame not complete in time" : "connection ended");
}

bool TDeviceConnection::WriteFile(const QString& path, std::int64_t size) {
    // Queued behind its frame like any frame: the caller never waits for the peer.
    return SendFile(QFile::encodeName(path).toStdString(), size);
}

// ---- Server ----

TDeviceServer::TDeviceServer(TDeviceServerEvents events)
    : Events(std::move(events)),
      Tcp(
          [] {
              TTcpServerOptions o;
              o.MaxConnections = MaxDeviceConnections;
              // A device that has completed a frame is a device; one that has not may be
              // anybody, and gives way to a newcomer.
              o.OverCap = TOverCap::EndOldestWithoutFrame;
              o.WriteTimeoutMs = DeviceWriteTimeoutMs;
              o.Name = "device";
              return o;
          }(),
          [this](int fd, int writeTimeoutMs) {
              return std::make_shared<TDeviceConnection>(fd, writeTimeoutMs, &Writer);
          },
          [this](const std::shared_ptr<TTcpConnection>& c) { Serve(static_cast<TDeviceConnection&>(*c)); }) {}

// Deactivating in the body stops the connection threads while Events and Writer, which those
// threads use, still exist.
TDeviceServer::~TDeviceServer() {
    Tcp.Deactivate();
}

void TDeviceServer::Serve(TDeviceConnection& conn) {
    try {
        if (Events.OnConnect) Events.OnConnect(conn);
        while (conn.Connected())
            Events.OnExecute(conn);
    } catch (...) {
        // An exception thrown by the exception handler itself is swallowed, so that disconnecting
        // and OnDisconnect still run.
        try {
            if (Events.OnException) Events.OnException(conn, std::current_exception());
        } catch (...) {
        }
    }
    // Reached after a normal end or an exception, so the socket is closed before OnDisconnect in
    // both cases.
    conn.Disconnect();
    try {
        if (Events.OnDisconnect) Events.OnDisconnect(conn);
    } catch (...) {
    }
}

void TDeviceServer::SetDefaultPort(std::uint16_t port) {
    Tcp.SetPort(port);
}

void TDeviceServer::SetWriteTimeoutMs(int ms) {
    Tcp.SetWriteTimeoutMs(ms);
}

void TDeviceServer::SetMaxConnections(std::size_t n) {
    Tcp.SetMaxConnections(n);
}

void TDeviceServer::Activate() {
    Tcp.Activate();
}

void TDeviceServer::Deactivate() {
    Tcp.Deactivate();
}
