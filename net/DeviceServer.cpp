#include "net/DeviceServer.h"

#include "net/NetConstants.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>
#include <vector>

namespace {
constexpr qint64 FileChunkBytes = 64 * 1024;
} // namespace

// ---- Connection ----

void TDeviceConnection::TReader::ReadExact(char* buffer, std::size_t n) {
    if (n == 0) return;
    if (AwaitingFirstByte) {
        // A device may be quiet between frames for as long as it likes.
        if (!Conn.TTcpConnection::ReadExact(buffer, 1)) throw TConnectionClosed("connection ended");
        AwaitingFirstByte = false;
        Conn.SetFrameDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(FrameTimeoutMs));
        ++buffer;
        --n;
    }
    if (!Conn.TTcpConnection::ReadExact(buffer, n))
        throw TConnectionClosed(Conn.DeadlinePassed() ? "frame not complete in time" : "connection ended");
}

void TDeviceConnection::BeginFrame(int frameTimeoutMs) {
    ClearFrameDeadline();
    ByteReader.AwaitingFirstByte = true;
    ByteReader.FrameTimeoutMs = frameTimeoutMs;
}

void TDeviceConnection::EndFrame() {
    ByteReader.AwaitingFirstByte = false;
    ClearFrameDeadline();
}

bool TDeviceConnection::SendFrame(std::string bytes) {
    return SendFrame(std::move(bytes), nullptr);
}

ssize_t TDeviceConnection::SendSome(const TOutFrame& frame, std::size_t offset) {
    iovec parts[2];
    int count = 0;
    if (offset < frame.Head.size()) {
        parts[count++] = {const_cast<char*>(frame.Head.data()) + offset, frame.Head.size() - offset};
        offset = 0;
    } else {
        offset -= frame.Head.size();
    }
    if (frame.Body && offset < frame.Body->size())
        parts[count++] = {const_cast<char*>(frame.Body->data()) + offset, frame.Body->size() - offset};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
    for (;;) {
        const ssize_t n = ::sendmsg(Descriptor(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

bool TDeviceConnection::SendFrame(std::string head, std::shared_ptr<const std::string> body) {
    TOutFrame frame{std::move(head), std::move(body)};
    const std::size_t size = frame.Size();
    if (!Writer) {
        return WriteAll(frame.Head.data(), frame.Head.size()) &&
               (!frame.Body || WriteAll(frame.Body->data(), frame.Body->size()));
    }
    std::unique_lock guard(OutLock);
    if (!Connected()) return false;
    if (!Out.empty()) {
        // Behind frames still waiting: the writer sends it in turn.
        if (OutBytes + size > OutboxCapBytes) {
            guard.unlock();
            Disconnect();
            return false;
        }
        OutBytes += size;
        Out.push_back(std::move(frame));
        return true;
    }
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = SendSome(frame, sent);
        if (n < 0) {
            guard.unlock();
            Disconnect();
            return false;
        }
        if (n == 0) break; // the socket takes no more now
        sent += static_cast<std::size_t>(n);
    }
    if (sent == size) return true;
    OutOffset = sent;
    OutBytes = size - sent;
    LastProgress = std::chrono::steady_clock::now();
    Out.push_back(std::move(frame));
    guard.unlock();
    Writer->Watch(std::static_pointer_cast<TDeviceConnection>(shared_from_this()));
    return true;
}

TDeviceConnection::TFlush TDeviceConnection::FlushQueued() {
    std::unique_lock guard(OutLock);
    while (!Out.empty()) {
        const TOutFrame& front = Out.front();
        const ssize_t n = SendSome(front, OutOffset);
        if (n > 0) {
            OutOffset += static_cast<std::size_t>(n);
            OutBytes -= static_cast<std::size_t>(n);
            LastProgress = std::chrono::steady_clock::now();
            if (OutOffset == front.Size()) {
                Out.pop_front();
                OutOffset = 0;
            }
        } else if (n == 0) {
            return TFlush::More;
        } else {
            Out.clear();
            OutOffset = OutBytes = 0;
            OutDrained.notify_all();
            guard.unlock();
            Disconnect();
            return TFlush::Failed;
        }
    }
    OutDrained.notify_all();
    return TFlush::Done;
}

bool TDeviceConnection::QueueStalled() const {
    std::lock_guard guard(OutLock);
    return !Out.empty() &&
           std::chrono::steady_clock::now() - LastProgress > std::chrono::milliseconds(WriteTimeoutMs);
}

std::size_t TDeviceConnection::QueuedBytes() const {
    std::lock_guard guard(OutLock);
    return OutBytes;
}

bool TDeviceConnection::WaitQueueEmpty() {
    if (!Writer) return Connected();
    std::unique_lock guard(OutLock);
    // The writer empties the queue, or fails it (it ends a queue that stalls).
    OutDrained.wait(guard, [this] { return Out.empty(); });
    return Connected();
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
