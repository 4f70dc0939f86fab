#pragma once
// The device service's connections and server, on the classroom network's one TCP server
// (TcpServer.h): a device connection adds the bound peer record, the reading side of the
// frame reader (with the time limit of a frame that has begun) and exact file writes.
#include "net/DeviceFrames.h"
#include "net/Outbox.h"
#include "net/TcpServer.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

class TUserBase;

class TDeviceConnection : public TTcpConnection {
public:
    // writer: sends what the socket did not take at once (null: frames are written blocking).
    TDeviceConnection(int fd, int writeTimeoutMs, TOutboxWriter* writer = nullptr)
        : TTcpConnection(fd, writeTimeoutMs), ByteReader(*this), Writer(writer),
          WriteTimeoutMs(writeTimeoutMs) {}

    // Queues a whole frame behind the ones before it; it leaves as the peer reads, and the
    // caller never waits for a peer that does not. Callers serialise whole frames (the
    // bound record's Lock). False, with the connection ended, when it is closed or its queue
    // would pass OutboxCapBytes. Any thread.
    bool SendFrame(std::string bytes);
    // The same for a frame of its own head and a body shared with other connections (a push
    // to every team): the body is never copied per connection, also while it waits.
    bool SendFrame(std::string head, std::shared_ptr<const std::string> body);
    // The writer's side.
    enum class TFlush { Done, More, Failed };
    TFlush FlushQueued();
    bool QueueStalled() const;
    // Bytes queued and not yet sent (tests).
    std::size_t QueuedBytes() const;

    // Writes exactly size bytes of a file (the size announced in the frame's header). A file
    // that is shorter, longer or cannot be read would break the stream's framing: the
    // connection is ended and false returned, as for a failed write.
    bool WriteFile(const QString& path, std::int64_t size);

    // The peer record bound to this connection, or null. Only the connection's own thread
    // reads or writes it.
    TUserBase* Data = nullptr;
    // A login on this connection changed the register but its reply was not written: the
    // team list goes out once the connection has ended. Connection thread only.
    bool TeamListOnEnd = false;

    // The reading side (connection thread only). After BeginFrame the first byte may take
    // as long as the peer likes; from it on the frame must be read whole within
    // frameTimeoutMs, or the read fails (TConnectionClosed).
    TByteSource& Reader() { return ByteReader; }
    void BeginFrame(int frameTimeoutMs);
    void EndFrame();

private:
    class TReader : public TByteSource {
    public:
        explicit TReader(TDeviceConnection& c) : Conn(c) {}
        void ReadExact(char* buffer, std::size_t n) override;
        bool AwaitingFirstByte = false;
        int FrameTimeoutMs = 0;

    private:
        TDeviceConnection& Conn;
    };
    TReader ByteReader;
    // Waits until every queued frame has left; false when the connection failed first.
    bool WaitQueueEmpty();
    TOutboxWriter* const Writer;
    const int WriteTimeoutMs;
    mutable std::mutex OutLock;
    std::condition_variable OutDrained;
    // A queued frame: its own head, then a body that may be shared.
    struct TOutFrame {
        std::string Head;
        std::shared_ptr<const std::string> Body;
        std::size_t Size() const { return Head.size() + (Body ? Body->size() : 0); }
    };
    // Sends what is left of frame from offset without waiting; the bytes sent, or -1 when
    // the socket failed. OutLock held.
    ssize_t SendSome(const TOutFrame& frame, std::size_t offset);
    std::deque<TOutFrame> Out;                          // guarded by OutLock
    std::size_t OutOffset = 0;                          // guarded by OutLock: sent of Out.front()
    std::size_t OutBytes = 0;                           // guarded by OutLock
    std::chrono::steady_clock::time_point LastProgress; // guarded by OutLock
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
    TTcpServer& Sockets() { return Tcp; }

private:
    void Serve(TDeviceConnection& conn);
    TDeviceServerEvents Events;
    TOutboxWriter Writer; // outlives every connection of Tcp
    TTcpServer Tcp;
};
