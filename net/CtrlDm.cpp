#include "net/CtrlDm.h"

#include "core/SuiteWindows.h"
#include "core/Text.h"
#include "net/ClassroomState.h"
#include "net/TeamDm.h"
#include "platform/MainThread.h"
#include "platform/Worker.h"

#include <asio.hpp>
#include <cerrno>
#include <list>
#include <shared_mutex>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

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

namespace {
// A failed accept that is not the server's own stop (say, out of descriptors) is retried
// after this pause rather than in a tight loop.
constexpr int AcceptRetryPauseMs = 10;
} // namespace

// One controller connection. It owns its socket descriptor until it is destroyed, so any
// thread that holds it may shut it down or write to it without meeting a reused
// descriptor. Reads happen only on the connection's own thread; whole frames are written
// under WriteLock.
class TCtrlConnection {
public:
    TCtrlConnection(int fd, int writeTimeoutMs) : Fd(fd) {
        timeval timeout{};
        timeout.tv_sec = writeTimeoutMs / 1000;
        timeout.tv_usec = (writeTimeoutMs % 1000) * 1000;
        ::setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    }
    ~TCtrlConnection() { ::close(Fd); }
    TCtrlConnection(const TCtrlConnection&) = delete;
    TCtrlConnection& operator=(const TCtrlConnection&) = delete;

    bool ReadExact(char* dst, std::size_t n) {
        while (n > 0) {
            const ssize_t got = ::recv(Fd, dst, n, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            dst += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Builds the frame and writes it whole while no other frame can be written, so the
    // frames leave in the order of the states they carry. Caller holds WriteLock.
    bool WriteAllLocked(const QByteArray& frame) {
        const char* p = frame.constData();
        std::size_t left = static_cast<std::size_t>(frame.size());
        while (left > 0) {
            const ssize_t sent = ::send(Fd, p, left, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            p += sent;
            left -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    // Both directions shut: a blocked read returns, later writes fail.
    void Shutdown() { ::shutdown(Fd, SHUT_RDWR); }

    std::mutex WriteLock;

private:
    const int Fd;
};

struct TCtrlDm::Server {
    asio::io_context Io;
    asio::ip::tcp::acceptor Acceptor{Io};
    int AcceptorFd = -1;
    std::thread AcceptThread;

    struct TServed {
        std::shared_ptr<TCtrlConnection> Conn;
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    mutable std::mutex Lock;
    bool Stopping = false;          // guarded by Lock
    std::list<TServed> Connections; // guarded by Lock

    // Joins the threads of connections that have ended. Caller holds Lock.
    void ReapLocked() {
        for (auto it = Connections.begin(); it != Connections.end();) {
            if (it->Done->load()) {
                it->Thread.join();
                it = Connections.erase(it);
            } else {
                ++it;
            }
        }
    }
};

TCtrlDm::TCtrlDm() : TCtrlDm(TCtrlDmOptions{}) {}

TCtrlDm::TCtrlDm(TCtrlDmOptions options) : Opts(std::move(options)), Srv(std::make_unique<Server>()) {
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
    bool found = false;
    for (;;) {
        if (FindWindowRetry(Opts.ZoairClass, QString())) {
            found = true;
            break;
        }
        if (RunFlag.load() != 1 || stop.stop_requested() || !SleepFor(stop, Opts.ZoairSearchIntervalMs))
            break;
    }
    if (found && RunFlag.load() == 1) {
        bool activated = false;
        try {
            activated = RunOnMainThread([this] { Activate(); }, stop);
        } catch (...) {
            // The port cannot be had: the link stays inactive.
            activated = false;
        }
        if (activated) {
            while (RunFlag.load() == 1 && SleepFor(stop, Opts.WatchTickMs)) {
            }
        }
    }
    Deactivate();
    WatchRunning.store(false);
}

void TCtrlDm::Activate() {
    std::lock_guard serverLock(ServerLock);
    if (IsActive.load()) return;
    Server& s = *Srv;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4(Opts.ListenAddress), Opts.Port);
    asio::ip::tcp::acceptor acceptor(s.Io);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    BoundPort.store(acceptor.local_endpoint().port());
    s.Acceptor = std::move(acceptor);
    s.AcceptorFd = s.Acceptor.native_handle();
    {
        std::lock_guard lock(s.Lock);
        s.Stopping = false;
    }
    s.AcceptThread = std::thread([this] { AcceptLoop(); });
    IsActive.store(true);
}

void TCtrlDm::Deactivate() {
    std::lock_guard serverLock(ServerLock);
    Server& s = *Srv;
    {
        std::lock_guard lock(s.Lock);
        s.Stopping = true;
    }
    if (s.AcceptThread.joinable()) {
        // Wakes the blocked accept; the acceptor itself is closed once its thread is gone.
        ::shutdown(s.AcceptorFd, SHUT_RDWR);
        s.AcceptThread.join();
        asio::error_code ignored;
        s.Acceptor.close(ignored);
        s.AcceptorFd = -1;
    }
    std::list<Server::TServed> served;
    {
        std::lock_guard lock(s.Lock);
        served.swap(s.Connections);
    }
    for (auto& entry : served)
        entry.Conn->Shutdown();
    for (auto& entry : served)
        entry.Thread.join();
    IsActive.store(false);
}

void TCtrlDm::AcceptLoop() {
    Server& s = *Srv;
    for (;;) {
        asio::ip::tcp::socket socket(s.Io);
        asio::error_code ec;
        s.Acceptor.accept(socket, ec);
        {
            std::lock_guard lock(s.Lock);
            if (s.Stopping) return;
        }
        if (ec) {
            std::this_thread::sleep_for(std::chrono::milliseconds(AcceptRetryPauseMs));
            continue;
        }
        const int fd = socket.release(ec);
        if (ec) continue;
        auto conn = std::make_shared<TCtrlConnection>(fd, Opts.WriteTimeoutMs);
        std::lock_guard lock(s.Lock);
        if (s.Stopping) {
            conn->Shutdown();
            return;
        }
        s.ReapLocked();
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread;
        try {
            thread = std::thread([this, conn, done] {
                try {
                    Serve(conn);
                } catch (...) {
                    // Out of memory mid-frame, say: this controller is dropped, the link goes on.
                    conn->Shutdown();
                    ServerDisconnect(conn);
                }
                done->store(true);
            });
        } catch (const std::system_error&) {
            // No thread to be had: this controller is turned away, the link keeps listening.
            conn->Shutdown();
            continue;
        }
        s.Connections.push_back({conn, std::move(thread), done});
    }
}

void TCtrlDm::Serve(const std::shared_ptr<TCtrlConnection>& conn) {
    ServerConnect(conn);
    const TCtrlReadExact readExact = [&conn](char* dst, std::size_t n) { return conn->ReadExact(dst, n); };
    for (;;) {
        TCtrlCommand command;
        if (ReadCtrlCommand(readExact, command) != TCtrlReadResult::Command) break;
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
    conn->Shutdown();
    ServerDisconnect(conn);
}

void TCtrlDm::ServerConnect(const std::shared_ptr<TCtrlConnection>& conn) {
    {
        std::lock_guard lock(ControllerLock);
        CurrentController = conn;
    }
    SendState();
}

void TCtrlDm::ServerDisconnect(const std::shared_ptr<TCtrlConnection>&) {
    // Any ending controller connection stops the state frames until the next one connects.
    std::lock_guard lock(ControllerLock);
    CurrentController.reset();
}

void TCtrlDm::RunAfterCommand() {
    if (Opts.AfterCommand) {
        Opts.AfterCommand();
        return;
    }
    if (TTeamDm* teamDm = TeamDm) {
        teamDm->BroadcastScreenStatus();
        teamDm->SendStreamList();
    }
}

void TCtrlDm::SendState() {
    std::shared_ptr<TCtrlConnection> conn;
    {
        std::lock_guard lock(ControllerLock);
        conn = CurrentController;
    }
    if (!conn) return;
    bool written = false;
    QString text;
    {
        // The state is read under the write lock, so the last frame written carries the
        // latest state even when several threads report at once.
        std::lock_guard write(conn->WriteLock);
        const std::vector<std::int32_t> teams = AllTeamNumbers();
        const TScreenModeState mode = ReadScreenMode();
        text = BuildCtrlStateText(teams, mode.Mode, mode.Sync, mode.Compare);
        written = conn->WriteAllLocked(MakeCtrlFrame(text));
    }
    if (!written) {
        // A dead controller is dropped here; the caller (a login, the watchdog, the
        // dialog) carries on as if nobody had been connected.
        {
            std::lock_guard lock(ControllerLock);
            if (CurrentController == conn) CurrentController.reset();
        }
        conn->Shutdown();
        return;
    }
    TraceFmt(CtrlSentTrace, text);
}

std::size_t TCtrlDm::ConnectionCount() const {
    std::lock_guard lock(Srv->Lock);
    std::size_t open = 0;
    for (const auto& entry : Srv->Connections)
        open += entry.Done->load() ? 0 : 1;
    return open;
}

bool TCtrlDm::HasController() const {
    std::lock_guard lock(ControllerLock);
    return CurrentController != nullptr;
}
