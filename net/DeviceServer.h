#pragma once
// The device service's connections and server, on the classroom network's one TCP server
// (TcpServer.h): a device connection adds the bound peer record, the reading side of the
// frame reader (with the time limit of a frame that has begun) and exact file writes. Its
// frames and files leave through its outgoing queue, which the server's writer drains
// (Outbox.h).
#include "net/DeviceFrames.h"
#include "net/Outbox.h"
#include "net/TcpServer.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class TUserBase;

class TDeviceConnection : public TQueuedConnection {
public:
    // writer: sends what the socket did not take at once (null: frames are written blocking).
    // Frames of one connection are serialised by the bound record's Lock.
    TDeviceConnection(int fd, int writeTimeoutMs, TOutboxWriter* writer = nullptr)
        : TQueuedConnection(fd, writeTimeoutMs, writer), ByteReader(*this) {}

    // Sends exactly size bytes of a file (the size announced in the frame's header), queued
    // behind the frame (TQueuedConnection::SendFile): the caller never waits for the peer,
    // so a peer record's lock held around the frame is never held for the peer's sake. A
    // file that is shorter, longer or cannot be read would break the stream's framing: the
    // connection is ended (and false returned when that is known at once).
    bool WriteFile(const QString& path, std::int64_t size);

    // The peer record bound to this connection, or null. Only the connection's own thread
    // reads or writes it.
    TUserBase* Data = nullptr;
    // A login on this connection changed the register but its reply was not written: the
    // team list goes out once the connection has ended. Connection thread only.
    bool TeamListOnEnd = false;

    // The reading side (connection thread only): reads within the frame begun with
    // BeginFrame (see TTcpConnection); a read that fails throws TConnectionClosed.
    TByteSource& Reader() { return ByteReader; }

private:
    class TReader : public TByteSource {
    public:
        explicit TReader(TDeviceConnection& c) : Conn(c) {}
        void ReadExact(char* buffer, std::size_t n) override;

    private:
        TDeviceConnection& Conn;
    };
    TReader ByteReader;
};

// What the server calls, each on the connection's own thread.
struct TDeviceServerEvents {
    std::function<void(TDeviceConnection&)> OnConnect;
    // Handles at most one request; called again and again while the connection lives. An
    // exception ends the connection (OnException, then OnDisconnect).
    std::function<void(TDeviceConnection&)> OnExecute;
    std::function<void(TDeviceConnection&)> OnDisconnect;
    std::function<void(TDeviceConnection&, std::exception_ptr)> OnException;
};

class TDeviceServer {
public:
    explicit TDeviceServer(TDeviceServerEvents events);
    ~TDeviceServer(); // deactivates
    TDeviceServer(const TDeviceServer&) = delete;
    TDeviceServer& operator=(const TDeviceServer&) = delete;

    // Port to listen on when activated (0: any free port, read back with Port()).
    void SetDefaultPort(std::uint16_t port);
    // How long a write to a connection accepted from now on may make no progress before it
    // fails (DeviceWriteTimeoutMs unless set).
    void SetWriteTimeoutMs(int ms);
    // Connections open at once (MaxDeviceConnections unless set).
    void SetMaxConnections(std::size_t n);
    // Binds 0.0.0.0:port with SO_REUSEADDR and starts accepting. Throws std::system_error
    // when the port cannot be had. Activating an active server does nothing.
    void Activate();
    // Stops accepting, ends every connection and waits for their threads. Any thread except
    // a connection thread of this server.
    void Deactivate();
    bool Active() const { return Tcp.Active(); }
    // The port actually bound while active.
    std::uint16_t Port() const { return Tcp.Port(); }
    // Connections currently open.
    std::size_t ConnectionCount() const { return Tcp.ConnectionCount(); }
    // The TCP server underneath (its counters).
    TTcpServer& TcpServer() { return Tcp; }

private:
    void Serve(TDeviceConnection& conn);
    TDeviceServerEvents Events;
    TOutboxWriter Writer; // outlives every connection of Tcp
    TTcpServer Tcp;
};
