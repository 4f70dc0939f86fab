#include "net/TeamDm.h"
#include "core/Suite.h"

#include "core/Files.h"
#include "core/SuiteWindows.h"
#include "core/Text.h"
#include "data/Team.pb.h"
#include "net/CtrlDm.h"
#include "net/Handlers.h"
#include "net/ScreenFormView.h"
#include "platform/MainThread.h"
#include "platform/WindowBus.h"
#include "platform/Worker.h"

#include <google/protobuf/message.h>
#include <limits>
#include <stdexcept>
#include <system_error>

TTeamDm* TeamDm = nullptr;

namespace {

// A reply that cannot be built without breaking the protocol library's rules (a required
// field missing): no reply, the connection is closed.
class TReplyFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ErrorBody(std::int32_t cmd, int type) {
    rud3::STCException error;
    error.set_cmd(cmd);
    // The generated setter accepts only values of the enum; anything else is a system error.
    error.set_type(rud3::ExceptionType_IsValid(type) ? static_cast<rud3::ExceptionType>(type) : rud3::SYSTEM);
    return error.SerializeAsString();
}

} // namespace

TTeamDm::TTeamDm() : TTeamDm(TTeamDmOptions{}) {}

TTeamDm::TTeamDm(TTeamDmOptions options) : Opts(std::move(options)) {
    ReturnLargeBuffersToSystem();
    if (!Opts.Limits.Memory) Opts.Limits.Memory = std::make_shared<TByteBudget>(InFlightMemoryCapBytes);
    if (!Opts.Limits.Spool) Opts.Limits.Spool = std::make_shared<TByteBudget>(SpoolCapBytes);
    // The shell's own spool folder: what an earlier run left there belongs to nobody now.
    if (Opts.Limits.SpoolDir.isEmpty()) RemoveSpoolLeftovers(SpoolFolder());
    // Workers stay once made: pushes come in bursts.
    PoolPtr = std::make_unique<TTaskPool>(PoolMinWorkers, PoolMaxWorkers);
    SchedulerPtr = std::make_unique<TScheduler>();
    if (Opts.RegisterStandardHandlers) {
        OnTeamLogin();
        OnTeamLogout();
        OnGetTeamScreenStatus();
        OnProjectionLogin();
    }
    ServerPtr = std::make_unique<TDeviceServer>(TDeviceServerEvents{
        [this](TDeviceConnection& c) { ServerConnect(c); },
        [this](TDeviceConnection& c) { ServerExecute(c); },
        [this](TDeviceConnection& c) { ServerDisconnect(c); },
        [this](TDeviceConnection& c, std::exception_ptr e) { ServerException(c, e); },
    });
    ServerPtr->SetDefaultPort(Opts.Port);
    ServerPtr->SetWriteTimeoutMs(Opts.WriteTimeoutMs);
    ServerPtr->SetMaxConnections(Opts.MaxConnections);
    if (Opts.StartWatchdog) Start();
}

TTeamDm::~TTeamDm() {
    StopWatchdog();
    // Connections first (their threads post to the scheduler, and pushes blocked on a
    // stalled peer wake when its socket is shut down), then the scheduler, then the pool.

    ServerPtr->Deactivate();
    SchedulerPtr->Stop();
    PoolPtr->WaitForDone();
    Handlers.clear();
}

void TTeamDm::Start() {
    if (WatchdogThread.joinable()) return;
    Phase.store(TWatchdogPhase::WaitingForZoair);
    WatchdogThread = std::jthread([this](std::stop_token stop) { Watchdog(stop); });
}

void TTeamDm::StopWatchdog() {
    RunFlag.store(0);
    Shutdown.request_stop();
    if (WatchdogThread.joinable()) {
        // The watchdog's sleeps and its wait for the main thread both wake on this.
        WatchdogThread.request_stop();
        WatchdogThread.join();
    }
    ServerPtr->Deactivate();
}

bool TTeamDm::ServerActive() const {
    return ServerPtr->Active();
}

std::uint16_t TTeamDm::ServerPort() const {
    return ServerPtr->Port();
}

// ---- Server events ----

void TTeamDm::ServerConnect(TDeviceConnection& conn) {
    conn.Data = nullptr;
}

void TTeamDm::ServerExecute(TDeviceConnection& conn) {
    conn.BeginFrame(Opts.FrameReadTimeoutMs);
    TRequestFrame frame = ReadRequestFrame(conn.Reader(), Opts.Limits);
    const FrameHeader& request = frame.Header;
    FrameHeader reply;
    reply.cmd = ReplyCommandOf(request.cmd);
    reply.seq = request.seq;
    std::string body;
    std::unique_ptr<QStringList> files;
    std::vector<std::pair<QString, std::int64_t>> sizedFiles;

    if (frame.Kind != TRequestFrame::TKind::Request) {
        reply.code = ReplyCodeException;
        body = ErrorBody(request.cmd, ErrorTypeSystem);
        reply.bodyLength = static_cast<std::int32_t>(body.size());
        WriteReply(conn, reply, body, nullptr);
        if (frame.Kind == TRequestFrame::TKind::Malformed) {
            // A negative length leaves no way to find the next header.
            conn.Disconnect();
            return;
        }
        // The refused frame's bytes still arrive (within the frame's time); the next header
        // follows them.
        DiscardBytes(conn.Reader(), frame.Skip);
        conn.EndFrame();
        return;
    }
    conn.EndFrame();

    try {
        std::unique_ptr<google::protobuf::Message> response;
        TakeSerializedReply(); // nothing left from an earlier request that failed
        Dispatch(conn, request.cmd, frame.Body.data(), request.bodyLength, frame.Extra.get(), response,
                 files);
        if (auto serialized = TakeSerializedReply()) {
            body = *serialized;
        } else if (response) {
            const std::size_t size = response->ByteSizeLong();
            if (size >= 1) {
                if (!response->IsInitialized()) throw TReplyFault("reply lacks a required field");
                if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
                    throw std::length_error("reply body too large");
                body.resize(size);
                if (!response->SerializeToArray(body.data(), static_cast<int>(size)))
                    throw TReplyFault("reply could not be serialised");
            }
        }
        std::int64_t extraLength = 0;
        if (files) {
            for (const QString& path : *files) {
                const std::int64_t size = GetFileSize64(path);
                if (size < 0) throw std::runtime_error("reply file missing");
                sizedFiles.emplace_back(path, size);
                extraLength += size;
                if (extraLength > std::numeric_limits<std::int32_t>::max())
                    throw std::length_error("reply files too large");
            }
        }
        reply.code = ReplyCodeSuccess;
        reply.bodyLength = static_cast<std::int32_t>(body.size());
        reply.extraLength = static_cast<std::int32_t>(extraLength);
    } catch (const TRudException& e) {
        reply.code = ReplyCodeException;
        body = ErrorBody(request.cmd, e.Type);
        reply.bodyLength = static_cast<std::int32_t>(body.size());
        reply.extraLength = 0;
        files.reset();
    } catch (const TReplyFault&) {
        DropDeferredAfterReply();
        throw; // no reply; the connection is closed
    } catch (const std::exception&) {
        reply.code = ReplyCodeException;
        body = ErrorBody(request.cmd, ErrorTypeSystem);
        reply.bodyLength = static_cast<std::int32_t>(body.size());
        reply.extraLength = 0;
        files.reset();
    } catch (...) {
        DropDeferredAfterReply();
        throw; // not an error the protocol can report: the connection is closed
    }
    // The request's bytes and their shares of the budgets go back before the reply is
    // written (a slow reader must not hold them).
    frame.ReleaseExtra();
    std::string().swap(frame.Body);
    frame.MemoryHold.Release();
    try {
        WriteReply(conn, reply, body, reply.extraLength > 0 ? &sizedFiles : nullptr);
    } catch (...) {
        // A login whose reply could not be written still changed who is online: once this
        // connection has ended, the teams hear of it.
        if (DropDeferredAfterReply()) conn.TeamListOnEnd = true;
        throw;
    }
    // What the handler left for after its reply (a login's post-login thread) starts now
    // that the record is bound and the reply has left.
    RunDeferredAfterReply();
}

void TTeamDm::WriteReply(TDeviceConnection& conn, const FrameHeader& header, const std::string& body,
                         const std::vector<std::pair<QString, std::int64_t>>* files) {
    std::string out;
    out.reserve(ReplyHeaderBytes + body.size());
    AppendReplyHeader(out, header);
    out += body;
    // A bound peer may be pushed to from other threads: the whole frame goes under its lock.
    std::unique_lock<std::recursive_mutex> lock;
    if (conn.Data) lock = std::unique_lock(conn.Data->Lock);
    // Queued behind the frames before it; a peer that stops reading holds only its queue.
    if (!conn.SendFrame(std::move(out))) throw TConnectionClosed("reply write failed");
    if (files) {
        // Exactly the sizes the header announced; a file that changed closes the connection.
        for (const auto& [path, size] : *files)
            if (!conn.WriteFile(path, size)) throw TConnectionClosed("reply file write failed");
    }
}

void TTeamDm::ServerDisconnect(TDeviceConnection& conn) {
    TUserBase* user = conn.Data;
    conn.Data = nullptr;
    // A record that moved to a newer connection keeps it.
    if (user) UnbindRecordIfBoundTo(user, &conn);
    if (conn.TeamListOnEnd) RequestTeamList();
}

void TTeamDm::ServerException(TDeviceConnection& conn, std::exception_ptr) {
    Trace(QString::fromUtf8(TcpExceptionTrace));
    if (conn.Connected()) conn.Disconnect();
}

void TTeamDm::RequestTeamList() {
    std::lock_guard guard(TeamListLock);
    if (TeamListQueued) return; // the waiting one reads the list later
    if (TeamListInFlight) {
        TeamListAgain = true;
        return;
    }
    PostTeamListLocked();
}

void TTeamDm::PostTeamListLocked() {
    TeamListQueued = true;
    SchedulerPtr->PostNow([this](std::stop_token stop) {
        {
            // From here on a login bound later asks for another list.
            std::lock_guard guard(TeamListLock);
            TeamListQueued = false;
            TeamListInFlight = true;
        }
        // The list in flight ends exactly once, also when the broadcast throws before it
        // handed the end on: otherwise no team list would ever be sent again.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        const std::function<void()> pushed = [this, ended] {
            if (!ended->exchange(true)) TeamListPushed();
        };
        try {
            if (Opts.TeamListBroadcast)
                Opts.TeamListBroadcast(pushed);
            else
                BroadcastTeamList(pushed);
        } catch (...) {
            pushed();
        }
        if (stop.stop_requested()) return;
        try {
            RefreshScreenFormIfShown(stop);
        } catch (...) {
            // A refresh that fails leaves the dialog as it was.
        }
    });
}

void TTeamDm::TeamListPushed() {
    std::lock_guard guard(TeamListLock);
    TeamListInFlight = false;
    if (TeamListAgain) {
        TeamListAgain = false;
        PostTeamListLocked();
    }
}

// ---- Data-copy sender ----

bool TTeamDm::SendCopyText(const HWND& wnd, WPARAM kind, const QString& text, int timeoutMs,
                           LRESULT* result) {
    const qsizetype bytes = text.size() * qsizetype(sizeof(char16_t));
    if (bytes > CopyBufferSizeBytes) return false;
    // Each sender builds its own payload, so senders on different threads never share a
    // buffer and no lock is held across the bus call.
    return SendCopyData(wnd, kind, ZOAIR_COPYDATA_ID, Utf16LeBytes(text), timeoutMs, result);
}

// ---- Watchdog ----

bool TTeamDm::WatchdogSleep(std::stop_token stop, int ms) {
    if (Opts.Sleep) return Opts.Sleep(stop, ms);
    return SleepFor(stop, ms);
}

void TTeamDm::Watchdog(std::stop_token stop) {
    bool serving = false;
    // Phase 1: the device server listens once the streaming module's window exists.
    for (;;) {
        if (FindWindowRetry(Opts.ZoairClass, QString())) {
            try {
                // On the main thread, after start-up has made the controller link; cancelled
                // when shutdown begins before it ran.
                serving = RunOnMainThread([this] { ServerPtr->Activate(); }, stop);
            } catch (...) {
                // The port cannot be had: the service stays inactive, quietly.
                serving = false;
            }
            break;
        }
        if (RunFlag.load() != 1 || stop.stop_requested()) break;
        if (!WatchdogSleep(stop, Opts.ZoairSearchIntervalMs)) break;
    }
    if (serving) {
        Phase.store(TWatchdogPhase::Serving);
        // Phase 2: fall back to the idle mode when the player window has gone.
        while (RunFlag.load() == 1 && !stop.stop_requested()) {
            if (!WatchdogSleep(stop, Opts.WatchdogTickMs)) break;
            if (RunFlag.load() != 1) break;
            try {
                WatchdogTick();
            } catch (...) {
                // A tick that fails (out of memory, say) is skipped; the next one tries again.
            }
        }
    }
    ServerPtr->Deactivate();
    Phase.store(TWatchdogPhase::Ended);
}

void TTeamDm::WatchdogTick() {
    if (ScreenFormExists()) {
        StatusTicks.store(0);
        Ticks.fetch_add(1);
        return;
    }
    const std::int64_t ticks = StatusTicks.fetch_add(1) + 1;
    if (ticks > Opts.StatusTicksBeforePlayerCheck) {
        const TScreenModeState mode = ReadScreenMode();
        if (mode.Mode == smContrast || (mode.Mode == smShare && mode.Sync != 0)) {
            const HWND player = FindWindowRetry(Opts.PlayerClass, Opts.PlayerCaption);
            if (player && IsWindow(player) && IsWindowVisible(player)) {
                Misses.store(0);
            } else {
                const int misses = Misses.fetch_add(1) + 1;
                TraceFmt(PlayerNotFoundTrace, misses);
                if (misses >= PlayerMissesForIdle) {
                    WriteScreenMode({smIdle, 0, {}});
                    if (Opts.OnForcedIdle) {
                        Opts.OnForcedIdle();
                    } else {
                        BroadcastScreenStatus();
                        ReportStateToController();
                    }
                }
            }
        }
    }
    Ticks.fetch_add(1);
}
