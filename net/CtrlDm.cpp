#include "net/CtrlDm.h"

#include "core/SuiteWindows.h"
#include "core/Text.h"
#include "net/ClassroomState.h"
#include "net/ZoairWatch.h"

#include "net/Outbox.h"
#include "net/TcpServer.h"

#include <shared_mutex>

TCtrlDm* CtrlDm = nullptr;

namespace {
// Held shared while a report runs, taken once exclusively by the destructor: the global is
// cleared before the link is destroyed, so reports that start later find none, and the one
// still running ends before the link goes.
std::shared_mutex ControllerReportLock;
} // namespace

void ReportStateToController() {
    std::shared_lock lock(ControllerReportLock);
    if (TCtrlDm* ctrl = CtrlDm) ctrl->SendState();
}

// One controller connection. Reads happen only on the connection's own thread; state
// frames are queued under WriteLock, so they leave in the order the state was read.
class TCtrlConnection : public TQueuedConnection {
public:
    using TQueuedConnection::TQueuedConnection;
    std::mutex WriteLock;
};

struct TCtrlDm::Server {
    explicit Server(TTcpServerOptions options, TTcpServer::TServe serve)
        : Tcp(
              std::move(options),
              [this](int fd, int writeTimeoutMs) {
                  return std::make_shared<TCtrlConnection>(fd, writeTimeoutMs, &Writer);
              },
              std::move(serve)) {}
    TOutboxWriter Writer; // outlives every connection of Tcp
    TTcpServer Tcp;
};

TCtrlDm::TCtrlDm() : TCtrlDm(TCtrlDmOptions{}) {}

TCtrlDm::TCtrlDm(TCtrlDmOptions options) : Opts(std::move(options)) {
    TTcpServerOptions tcp;
    tcp.Port = Opts.Port;
    tcp.ListenAddress = Opts.ListenAddress;
    tcp.MaxConnections = Opts.MaxConnections;
    tcp.OverCap = TOverCap::EndOldest;
    tcp.WriteTimeoutMs = Opts.WriteTimeoutMs;
    tcp.Name = "controller";
    Srv = std::make_unique<Server>(tcp, [this](const std::shared_ptr<TTcpConnection>& c) {
        const auto conn = std::static_pointer_cast<TCtrlConnection>(c);
        try {
            Serve(conn);
        } catch (...) {
            // Out of memory mid-frame, say: this controller is dropped, the link goes on.
            conn->Disconnect();
            ServerDisconnect(conn);
        }
    });
    BoundPort.store(Opts.Port);
    if (Opts.StartWatch) Start();
}

TCtrlDm::~TCtrlDm() {
    // Reports of the device service's threads that are under way finish first; later ones
    // find no link.
    {
        std::unique_lock wait(ControllerReportLock);
        if (CtrlDm == this) CtrlDm = nullptr;
    }
    StopServer();
}

void TCtrlDm::Start() {
    if (WatchThread.joinable()) return;
    WatchRunning.store(true);
    WatchThread = std::jthread([this](std::stop_token stop) { Watch(stop); });
}

void TCtrlDm::StopServer() {
    RunFlag.store(0);
    if (WatchThread.joinable()) {
        WatchThread.request_stop();
        WatchThread.join();
    }
    Deactivate();
}

void TCtrlDm::Watch(std::stop_token stop) {
    TZoairWatch watch;
    watch.ZoairClass = Opts.ZoairClass;
    watch.SearchIntervalMs = Opts.ZoairSearchIntervalMs;
    watch.TickMs = Opts.WatchTickMs;
    watch.Activate = [this] { Activate(); };
    RunZoairWatch(stop, watch);
    Deactivate();
    WatchRunning.store(false);
}

void TCtrlDm::Activate() {
    std::lock_guard serverLock(ServerLock);
    if (IsActive.load()) return;
    Srv->Tcp.Activate();
    BoundPort.store(Srv->Tcp.Port());
    IsActive.store(true);
}

void TCtrlDm::Deactivate() {
    std::lock_guard serverLock(ServerLock);
    Srv->Tcp.Deactivate();
    IsActive.store(false);
}

void TCtrlDm::Serve(const std::shared_ptr<TCtrlConnection>& conn) {
    ServerConnect(conn);
    const TCtrlReadExact readExact = [&conn](char* dst, std::size_t n) {
        return conn->ReadFrameBytes(dst, n);
    };
    for (;;) {
        TCtrlCommand command;
        QString text;
        // Quiet between commands for as long as it likes; a frame it begins must arrive whole
        // in time, or the connection (and its place under the cap) goes.
        conn->BeginFrame(Opts.FrameReadTimeoutMs);
        const TCtrlReadResult read = ReadCtrlCommand(readExact, command, nullptr, &text);
        if (read == TCtrlReadResult::Command || read == TCtrlReadResult::BadCommand) {
            conn->EndFrame();
            TraceFmt(CtrlReceivedTrace, text);
        }
        if (read != TCtrlReadResult::Command) break;
        // The command was checked whole: only now does anything change.
        if (command.Mode != 0) {
            std::lock_guard guard(StateGuard);
            ScreenMode = command.Mode;
            if (command.Mode == smShare)
                SyncScreen = command.SyncScreen;
            else if (command.Mode == smContrast)
                CompareSet = command.CompareSet;
        }
        try {
            RunAfterCommand();
        } catch (...) {
            break;
        }
    }
    conn->Disconnect();
    ServerDisconnect(conn);
}

void TCtrlDm::ServerConnect(const std::shared_ptr<TCtrlConnection>& conn) {
    {
        // Threads start in any order: a newer connection that is served already keeps the
        // state frames (this one was passed over the moment the newer one was accepted).
        std::lock_guard lock(ControllerLock);
        if (conn->AcceptOrder() > NewestController) {
            NewestController = conn->AcceptOrder();
            CurrentController = conn;
        }
    }
    // Every new connection receives the state at once.
    SendStateTo(conn);
}

void TCtrlDm::ServerDisconnect(const std::shared_ptr<TCtrlConnection>& conn) {
    std::lock_guard lock(ControllerLock);
    DropControllerLocked(conn);
}

void TCtrlDm::DropControllerLocked(const std::shared_ptr<TCtrlConnection>& conn) {
    // Only the ending connection that receives the state stops the state frames: an older
    // connection that ends changes nothing for the newest. Nobody takes its place: an older
    // controller was told nothing since it was passed over, so it would miss what changed
    // meanwhile; the next controller to connect is served, with the state at once.
    if (CurrentController == conn) CurrentController = nullptr;
}

void TCtrlDm::RunAfterCommand() {
    if (Opts.AfterCommand) Opts.AfterCommand();
}

void TCtrlDm::SendState() {
    std::shared_ptr<TCtrlConnection> conn;
    {
        std::lock_guard lock(ControllerLock);
        conn = CurrentController;
    }
    if (conn) SendStateTo(conn);
}

void TCtrlDm::SendStateTo(const std::shared_ptr<TCtrlConnection>& conn) {
    bool written = false;
    QString text;
    {
        // The state is read under the write lock, so the last frame queued carries the
        // latest state even when several threads report at once.
        std::lock_guard write(conn->WriteLock);
        const std::vector<std::int32_t> teams = AllTeamNumbers();
        const TScreenModeState mode = ReadScreenMode();
        text = BuildCtrlStateText(teams, mode.Mode, mode.Sync, mode.Compare);
        const QByteArray frame = MakeCtrlFrame(text);
        // Queued: the caller (a login, the watchdog, the teacher's dialog) never waits for a
        // controller that does not read; its queue's writer drops it after the time-out.
        written = conn->SendFrame(frame.toStdString());
    }
    if (!written) {
        // A dead controller, or one too far behind, is dropped here; the caller carries on
        // as if nobody had been connected.
        {
            std::lock_guard lock(ControllerLock);
            DropControllerLocked(conn);
        }
        conn->Disconnect();
        return;
    }
    TraceFmt(CtrlSentTrace, text);
}

std::size_t TCtrlDm::ConnectionCount() const {
    return Srv->Tcp.ConnectionCount();
}

bool TCtrlDm::HasController() const {
    std::lock_guard lock(ControllerLock);
    return CurrentController != nullptr;
}
