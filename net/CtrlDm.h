#pragma once
// The controller link's data module: a TCP server for the remote controller. The
// controller sends JSON commands that switch the classroom screen mode and receives the
// classroom's state back (SendState). The server listens once the streaming module's main
// window exists, and until shutdown.
//
// Threads: a watch thread (waits for the streaming module, activates the server on the main
// thread, deactivates it when RunFlag drops), and the network's TCP server (TcpServer.h):
// an acceptor thread, one thread per controller connection and the writer of their outgoing
// queues (Outbox.h). Only the most recent controller receives state
// frames; every controller's commands are carried out.
#include "core/Suite.h"
#include "net/CtrlFrame.h"
#include "net/NetConstants.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

class TCtrlConnection;

// The watch thread's poll of RunFlag once the server is up.
constexpr int CtrlWatchTickMs = 100;
// A controller whose queued state frames make no progress within this time is dropped.
constexpr int CtrlWriteTimeoutMs = 5000;
// A controller frame (at most MaxCtrlFrameBytes) that has begun must arrive whole within
// this time, or its connection ends.
constexpr int CtrlFrameReadTimeoutMs = 60'000;
// Controller connections open at once: a handful of controllers, with room to spare. One
// more ends the oldest connection and is served (it receives the state at once), so silent
// connections never keep the real controller out.
constexpr std::size_t MaxControllerConnections = 16;

// What tests change; the defaults are the production values.
struct TCtrlDmOptions {
    // 0 picks a free port (read back with Port()).
    std::uint16_t Port = ControllerPort;
    // IPv4 address to listen on; the controller is a device of the classroom.
    std::string ListenAddress = "0.0.0.0";
    // Start the watch thread in the constructor.
    bool StartWatch = true;
    int ZoairSearchIntervalMs = ::ZoairSearchIntervalMs;
    // The streaming module's window class (tests give one of their own, so that parallel
    // test programs on one bus do not see each other's windows).
    QString ZoairClass = QString::fromUtf8(ZoairFormClass);
    int WatchTickMs = CtrlWatchTickMs;
    int WriteTimeoutMs = CtrlWriteTimeoutMs;
    int FrameReadTimeoutMs = CtrlFrameReadTimeoutMs;
    // Controller connections open at once.
    std::size_t MaxConnections = MaxControllerConnections;
    // Run after every command that was applied: whoever builds the link gives the device
    // service's BroadcastScreenStatus, then its SendStreamList (which reports the state back).
    // Empty: nothing.
    std::function<void()> AfterCommand;
};

class TCtrlDm {
public:
    TCtrlDm();
    explicit TCtrlDm(TCtrlDmOptions options);
    // RunFlag = 0, the watch thread stopped and joined, every connection ended.
    ~TCtrlDm();
    TCtrlDm(const TCtrlDm&) = delete;
    TCtrlDm& operator=(const TCtrlDm&) = delete;

    // Starts the watch thread (the constructor does, unless told not to).
    void Start();
    // RunFlag = 0; stops the watch thread and the server and waits for them.
    void StopServer();

    // Queues one state frame to the current controller; nothing without one. It never waits
    // for the controller to read. A failed write drops that controller and returns: it never
    // reaches the caller. Any thread.
    void SendState();

    // Binds the listener and starts accepting. Throws std::system_error when the port cannot
    // be had. The watch thread calls it on the main thread.
    void Activate();
    // Stops accepting, ends every connection and waits for their threads. Never from a
    // connection thread of this server.
    void Deactivate();
    bool Active() const { return IsActive.load(); }
    // The port bound while active (the configured one otherwise).
    std::uint16_t Port() const { return BoundPort.load(); }
    // Controller connections open now.
    std::size_t ConnectionCount() const;
    // True while a controller receives state frames.
    bool HasController() const;
    // True while the watch thread runs.
    bool Watching() const { return WatchRunning.load(); }

    const TCtrlDmOptions& Options() const { return Opts; }

    struct Server;

private:
    void Watch(std::stop_token stop);
    void Serve(const std::shared_ptr<TCtrlConnection>& conn);
    void ServerConnect(const std::shared_ptr<TCtrlConnection>& conn);
    // Queues one state frame to conn; a failed write drops it.
    void SendStateTo(const std::shared_ptr<TCtrlConnection>& conn);
    void ServerDisconnect(const std::shared_ptr<TCtrlConnection>& conn);
    void RunAfterCommand();

    TCtrlDmOptions Opts;
    std::atomic<bool> IsActive{false};
    std::atomic<std::uint16_t> BoundPort{0};
    std::atomic<bool> WatchRunning{false};

    // The connection state frames go to: set by every new connection, cleared when that
    // connection ends (or a write to it fails); no other connection ending changes it.
    mutable std::mutex ControllerLock;
    std::shared_ptr<TCtrlConnection> CurrentController; // guarded by ControllerLock
    // The accept order of the newest connection that became current; guarded by
    // ControllerLock. A connection whose thread starts after a newer one's does not pass it.
    std::uint64_t NewestController = 0;
    void DropControllerLocked(const std::shared_ptr<TCtrlConnection>& conn);

    std::mutex ServerLock; // serialises Activate and Deactivate
    std::unique_ptr<Server> Srv;
    std::jthread WatchThread;
};

extern TCtrlDm* CtrlDm;

// SendState of the global CtrlDm when there is one: what the application gives the device
// service as its StateChanged. Its threads report through this, never through CtrlDm
// directly: the link's destructor waits for a report in progress, so none can reach a link
// that is being torn down.
void ReportStateToController();
