#pragma once
// The one thread-per-connection TCP server of the classroom network, under the device
// service (port 1235) and the controller link (port 32007). Both ports are open to every
// machine of the classroom, so the server is built to survive hostile clients:
//   - a connection's socket and thread are released the moment it ends (its thread is
//     detached and counted; nobody waits for a later accept to reap it);
//   - accept failures for want of descriptors or memory back off and retry, so the port
//     recovers once descriptors come free;
//   - a connection over the port's cap ends an older one to make room (the port says which:
//     the oldest, or the oldest that has not completed a frame), or, when none may go, is
//     closed at once: silent connections never lock the real peer out;
//   - reads of a frame that has begun must finish by a deadline; idle peers may stay as
//     long as they like, and TCP keep-alive finds the dead ones (and the user time-out
//     those that vanish while sent data waits for its acknowledgement).
// Connections are shared-owned: a thread that writes to a peer holds a shared_ptr, so the
// descriptor it writes to is never closed or reused under it.
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Accept failures for want of descriptors or memory wait this long at first, doubling up to
// the maximum, so a starved process neither spins nor stays deaf for long once it recovers.
// A connection of the same server that ends (giving back its descriptor) cuts the wait short.
constexpr int AcceptBackoffFirstMs = 5;
constexpr int AcceptBackoffMaxMs = 100;
// Connections ended to make room for newcomers whose threads have not left yet, at most:
// the port's cap, but never fewer than this (a small port's newcomers often come faster
// than the threads they ended can leave). Beyond it a newcomer is closed at once.
constexpr std::size_t EndingForRoomMin = 64;
// TCP keep-alive: a silent peer is probed after this idle time, then every interval; after
// the count of unanswered probes the connection fails (about a minute in all).
constexpr int KeepAliveIdleSeconds = 45;
constexpr int KeepAliveIntervalSeconds = 5;
constexpr int KeepAliveProbeCount = 3;
// Sent bytes that stay unacknowledged this long end the connection. The kernel sends no
// keep-alive probe while sent data waits for its acknowledgement, so without this a peer that
// vanished after a frame was sent to it would stay until the retransmissions give up (about a
// quarter of an hour). The same minute as the keep-alive.
constexpr int UnacknowledgedTimeoutMs =
    (KeepAliveIdleSeconds + KeepAliveIntervalSeconds * KeepAliveProbeCount) * 1000;

class TTcpConnection : public std::enable_shared_from_this<TTcpConnection> {
public:
    // Takes over fd (a connected TCP socket).
    TTcpConnection(int fd, int writeTimeoutMs);
    virtual ~TTcpConnection();
    TTcpConnection(const TTcpConnection&) = delete;
    TTcpConnection& operator=(const TTcpConnection&) = delete;

    // The peer's address as dotted IPv4 text ("10.0.0.21") and its port.
    const QString& PeerIp() const { return PeerIpText; }
    std::uint16_t PeerPort() const { return PeerPortValue; }

    // Fills exactly n bytes; false when the peer closes, the socket fails, the connection
    // is shut down or the frame deadline passes first. Connection thread only.
    bool ReadExact(char* buffer, std::size_t n);
    // Frames: after BeginFrame the first byte may take as long as the peer likes (devices
    // and controllers may be quiet between frames); from it on, ReadFrameBytes must have the
    // frame whole within frameTimeoutMs, or it fails with DeadlinePassed() true. EndFrame
    // lets the connection wait for its next frame as long as it likes. Connection thread only.
    void BeginFrame(int frameTimeoutMs);
    // The frame begun has been read whole (from then on CompletedFrame is true).
    void EndFrame();
    bool ReadFrameBytes(char* buffer, std::size_t n);
    // True when the last failed read failed for its deadline.
    bool DeadlinePassed() const { return TimedOut; }

    // Writes every byte (no SIGPIPE). Any thread; callers serialise whole frames. False when
    // the connection is closed or the write failed or made no progress within the write
    // time-out; the connection is then shut down and its reading thread ends it.
    bool WriteAll(const void* data, std::size_t size);
    // True until the connection was shut down (by either side or by the server).
    bool Connected() const { return !ShutDown.load(); }
    // Ends the connection: both directions are shut down, a blocked read returns.
    void Disconnect();
    // The socket (for its options); owned by the connection.
    int Descriptor() const { return Fd; }
    // True once a whole frame has been read on this connection. Any thread.
    bool CompletedFrame() const { return FrameCompleted.load(); }
    // Rises with every connection the server accepts (set before the connection is served),
    // so the connection threads can tell which of two connections came later.
    std::uint64_t AcceptOrder() const { return Order; }

protected:
    const int Fd;

private:
    QString PeerIpText;
    std::uint16_t PeerPortValue = 0;
    std::atomic<bool> ShutDown{false};
    std::atomic<bool> FrameCompleted{false};
    friend class TTcpServer;
    std::uint64_t Order = 0;        // set by the server before the connection is served
    bool HasDeadline = false;       // connection thread only
    bool AwaitingFirstByte = false; // connection thread only
    int FrameTimeoutMs = 0;         // connection thread only
    bool TimedOut = false;          // connection thread only
    std::chrono::steady_clock::time_point Deadline;
};

// What a connection accepted while the port is at its cap does.
enum class TOverCap {
    Refuse,                // it is closed at once
    EndOldest,             // the oldest connection ends and it is served
    EndOldestWithoutFrame, // the oldest that has not completed a frame ends and it is
                           // served; closed at once when every connection has
};

struct TTcpServerOptions {
    std::uint16_t Port = 0; // 0: any free port (read back with Port())
    std::string ListenAddress = "0.0.0.0";
    // Connections open at once; what one more does is OverCap's.
    std::size_t MaxConnections = 64;
    TOverCap OverCap = TOverCap::Refuse;
    // Passed to every new connection (see TTcpConnection::WriteAll).
    int WriteTimeoutMs = 5000;
    // Names the port in traces.
    const char* Name = "tcp";
};

class TTcpServer {
public:
    // Makes the connection object of an accepted socket (it owns fd from then on).
    using TMake = std::function<std::shared_ptr<TTcpConnection>(int fd, int writeTimeoutMs)>;
    // Serves a connection to its end, on the connection's own thread. The server shuts the
    // connection down afterwards; an exception that escapes is swallowed.
    using TServe = std::function<void(const std::shared_ptr<TTcpConnection>&)>;

    TTcpServer(TTcpServerOptions options, TMake make, TServe serve);
    ~TTcpServer(); // deactivates
    TTcpServer(const TTcpServer&) = delete;
    TTcpServer& operator=(const TTcpServer&) = delete;

    void SetPort(std::uint16_t port);
    void SetWriteTimeoutMs(int ms);
    void SetMaxConnections(std::size_t n);
    // Binds with SO_REUSEADDR and starts accepting. Throws std::system_error when the port
    // cannot be had. Activating an active server does nothing.
    void Activate();
    // Stops accepting, ends every connection and waits until their threads are done with
    // the server. Any thread except a connection thread of this server.
    void Deactivate();
    bool Active() const;
    // The port bound while active (the configured one otherwise).
    std::uint16_t Port() const;
    // Connections open now (their threads still serving).
    std::size_t ConnectionCount() const;
    // Connections closed at once for being over the cap, since the server was made.
    std::uint64_t RefusedOverCap() const { return OverCap.load(); }
    // Connections ended to make room for a newer one over the cap, since the server was made.
    std::uint64_t EndedForNewcomers() const { return EndedForRoom.load(); }
    // Accepts that failed for want of descriptors or memory, since the server was made.
    std::uint64_t AcceptFailures() const { return AcceptErrors.load(); }

private:
    struct TEntry;
    void AcceptLoop();
    void Serve(TEntry* entry);
    // The connection to end for a newcomer over the cap, as OverCap says; null: none may go.
    TEntry* OldestToEndLocked();
    // Waits ms, or until stopping or until a connection ended; false when stopping.
    bool BackOff(int ms);

    TMake Make;
    TServe ServeFn;
    std::mutex StopLock;     // serialises Activate and Deactivate; never taken by served threads
    mutable std::mutex Lock; // guards everything below
    std::condition_variable Changed;
    TTcpServerOptions Opts;
    int ListenFd = -1;
    std::uint16_t BoundPort = 0;
    bool Stopping = false;
    std::uint64_t Ended = 0;    // connections that have left the list
    std::size_t Ending = 0;     // entries ended to make room that have not left the list yet
    std::uint64_t Accepted = 0; // connections accepted (the last AcceptOrder given)
    std::thread AcceptThread;
    struct TEntryList;
    std::unique_ptr<TEntryList> Entries; // the connections still served
    std::atomic<std::uint64_t> OverCap{0};
    std::atomic<std::uint64_t> EndedForRoom{0};
    std::atomic<std::uint64_t> AcceptErrors{0};
};

// Raises the soft limit of open descriptors to the hard limit (start-up of the shell): a
// classroom's connections must not run the process out of descriptors at 1024.
void RaiseDescriptorLimit();
