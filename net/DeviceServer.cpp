#include "net/DeviceServer.h"

#include "net/NetConstants.h"

#include <QFile>
#include <algorithm>
#include <vector>

namespace {
constexpr qint64 FileChunkBytes = 64 * 1024;
} // namespace

// ---- Connection ----

void TDeviceConnection::TReader::ReadExact(char* buffer, std::size_t n) {
    if (!Conn.ReadFrameBytes(buffer, n))
        throw TConnectionClosed(Conn.DeadlinePassed() ? "frame not complete in time" : "connection ended");
}

bool TDeviceConnection::WriteFile(const QString& path, std::int64_t size) {
    // A file follows its frame's queued header and body, written here directly.
    if (!WaitQueueEmpty()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Disconnect();
        return false;
    }
    std::vector<char> chunk(FileChunkBytes);
    std::int64_t left = size;
    while (left > 0) {
        const qint64 n = file.read(chunk.data(), std::min<std::int64_t>(left, FileChunkBytes));
        if (n <= 0) {
            // Shrunk since its size was announced, or unreadable.
            Disconnect();
            return false;
        }
        if (!WriteAll(chunk.data(), static_cast<std::size_t>(n))) return false;
        left -= n;
    }
    char probe = 0;
    if (file.read(&probe, 1) != 0) {
        // Grown since its size was announced: the bytes told were sent, but the file is not
        // what the header described.
        Disconnect();
        return false;
    }
    return true;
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

TDeviceServer::~TDeviceServer() {
    Tcp.Deactivate();
}

void TDeviceServer::Serve(TDeviceConnection& conn) {
    try {
        if (Events.OnConnect) Events.OnConnect(conn);
        while (conn.Connected())
            Events.OnExecute(conn);
    } catch (...) {
        try {
            if (Events.OnException) Events.OnException(conn, std::current_exception());
        } catch (...) {
        }
    }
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
