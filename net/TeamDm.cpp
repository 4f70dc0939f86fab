// The device service's data module: its lifecycle, its watchdog, and the members the rest of
// the shell calls, handed to the device service, the broadcaster and the handlers.
#include "net/TeamDm.h"

#include "core/Suite.h"
#include "core/SuiteWindows.h"
#include "core/Text.h"
#include "data/Projection.pb.h"
#include "data/Team.pb.h"
#include "net/ScreenFormView.h"
#include "net/ZoairWatch.h"
#include "platform/WindowBus.h"

#include <google/protobuf/message.h>

// Starts null; nothing in this file assigns it.
TTeamDm* TeamDm = nullptr;

// Delegates so that both constructors share one body; the defaulted options carry the production
// values.
TTeamDm::TTeamDm() : TTeamDm(TTeamDmOptions{}) {}

TTeamDm::TTeamDm(TTeamDmOptions options) : Opts(std::move(options)) {
    ReturnLargeBuffersToSystem();
    // Workers stay once made: pushes come in bursts.
    PoolPtr = std::make_unique<TTaskPool>(PoolMinWorkers, PoolMaxWorkers);
    SchedulerPtr = std::make_unique<TScheduler>();
    // The broadcaster is handed the pool and the scheduler by reference, so both are made before
    // it. Being declared before it, they are also destroyed after it.
    BroadcasterPtr = std::make_unique<TBroadcaster>(
        *PoolPtr, *SchedulerPtr,
        TBroadcasterOptions{Opts.ZoairClass, Opts.StateChanged, Opts.TeamListBroadcast});
    // The context is filled in before any handler is made from it. The handlers created at the
    // registrations below are built from this context, and its Shutdown token stops once
    // StopWatchdog calls request_stop.
    HandlerContext.Broadcaster = BroadcasterPtr.get();
    HandlerContext.Scheduler = SchedulerPtr.get();
    HandlerContext.Shutdown = Shutdown.get_token();
    HandlerContext.ZoairClass = Opts.ZoairClass;
    HandlerContext.LoginKeyTimeoutMs = Opts.LoginKeyTimeoutMs;
    HandlerContext.PostLoginDelayMs = Opts.PostLoginDelayMs;
    HandlerContext.PostLoginSleep = Opts.PostLoginSleep;
    HandlerContext.StateChanged = Opts.StateChanged;
    HandlerContext.MaxTeamNumbers = Opts.MaxTeamNumbers;

    TDeviceServiceOptions service;
    service.Port = Opts.Port;
    service.Limits = Opts.Limits;
    service.WriteTimeoutMs = Opts.WriteTimeoutMs;
    service.FrameReadTimeoutMs = Opts.FrameReadTimeoutMs;
    service.MaxConnections = Opts.MaxConnections;
    // Captures this, so the service can ask for a coalesced team list through the broadcaster. The
    // destructor resets the service before the module's other members go.
    service.RequestTeamList = [this] { RequestTeamList(); };
    ServicePtr = std::make_unique<TDeviceService>(std::move(service));
    // Registration comes after the service exists, because each registration forwards to it, and
    // after HandlerContext is complete.
    if (Opts.RegisterStandardHandlers) {
        OnTeamLogin();
        OnTeamLogout();
        OnGetTeamScreenStatus();
        OnProjectionLogin();
    }
    // The watchdog starts last so that its thread only ever sees a fully built module.
    if (Opts.StartWatchdog) Start();
}

TTeamDm::~TTeamDm() {
    // Stops the token and joins the watchdog first, so no tick and no Activate from the watchdog
    // can run while the rest is torn down.
    StopWatchdog();
    // Connections first (their threads post to the scheduler, and pushes blocked on a
    // stalled peer wake when its socket is shut down), then the scheduler, then the pool.
    ServicePtr->Server().Deactivate();
    SchedulerPtr->Stop();
    PoolPtr->WaitForDone();
    // Reset explicitly once the pool's WaitForDone has returned, rather than left to member
    // destruction.
    ServicePtr.reset();
}

// ---- Lifecycle and watchdog ----

void TTeamDm::Start() {
    // While a watchdog thread is joinable, another Start does nothing.
    if (WatchdogThread.joinable()) return;
    // Set before the thread exists, so a caller reading WatchdogPhase right after Start sees
    // WaitingForZoair rather than NotStarted.
    Phase.store(TWatchdogPhase::WaitingForZoair);
    // The jthread hands the lambda its own stop_token; StopWatchdog requests it.
    WatchdogThread = std::jthread([this](std::stop_token stop) { Watchdog(stop); });
}

void TTeamDm::StopWatchdog() {
    RunFlag.store(0);
    // Wakes every handler and thread that was given ShutdownToken().
    Shutdown.request_stop();
    if (WatchdogThread.joinable()) {
        // The watchdog's sleeps and its wait for the main thread both wake on this.
        WatchdogThread.request_stop();
        WatchdogThread.join();
    }
    // Runs even when no watchdog was ever started, so the server is deactivated in every case.
    ServicePtr->Server().Deactivate();
}

void TTeamDm::Watchdog(std::stop_token stop) {
    // The watch is configured entirely from the options; its hooks below call back into this
    // module.
    TZoairWatch watch;
    watch.ZoairClass = Opts.ZoairClass;
    watch.SearchIntervalMs = Opts.ZoairSearchIntervalMs;
    watch.TickMs = Opts.WatchdogTickMs;
    watch.Sleep = Opts.Sleep;
    // Phase 1: the device server listens once the streaming module's window exists.
    watch.Activate = [this] { ServicePtr->Server().Activate(); };
    // Phase 2: fall back to the idle mode when the player window has gone.
    watch.Serving = [this] { Phase.store(TWatchdogPhase::Serving); };
    watch.Tick = [this] { WatchdogTick(); };
    RunZoairWatch(stop, watch);
    // Whatever phase was reached, the server is deactivated and the phase ends as Ended once
    // RunZoairWatch returns.
    ServicePtr->Server().Deactivate();
    Phase.store(TWatchdogPhase::Ended);
}

void TTeamDm::WatchdogTick() {
    // While the screen form exists, the status count restarts and the player is not looked for.
    if (ScreenFormExists()) {
        StatusTicks.store(0);
        Ticks.fetch_add(1);
        return;
    }
    // For example, with StatusTicksBeforePlayerCheck at 3, ticks one to three only count, and the
    // fourth looks for the player.
    const std::int64_t ticks = StatusTicks.fetch_add(1) + 1;
    if (ticks > Opts.StatusTicksBeforePlayerCheck) {
        const TScreenModeState mode = ReadScreenMode();
        // Only the contrast mode, or the share mode with Sync set, looks for the player window.
        if (mode.Mode == smContrast || (mode.Mode == smShare && mode.Sync != 0)) {
            const HWND player = FindWindowRetry(Opts.PlayerClass, Opts.PlayerCaption);
            if (player && IsWindow(player) && IsWindowVisible(player)) {
                Misses.store(0);
            } else {
                // Misses counts the looks since the player was last seen visible. Each miss is
                // traced with its running count.
                const int misses = Misses.fetch_add(1) + 1;
                TraceFmt(PlayerNotFoundTrace, misses);
                // At PlayerMissesForIdle misses, the idle mode is written and the change is
                // announced.
                if (misses >= PlayerMissesForIdle) {
                    WriteScreenMode({smIdle, 0, {}});
                    // A given OnForcedIdle replaces both default steps.
                    if (Opts.OnForcedIdle) {
                        Opts.OnForcedIdle();
                    } else {
                        BroadcastScreenStatus();
                        if (Opts.StateChanged) Opts.StateChanged();
                    }
                }
            }
        }
    }
    // Ticks counts every tick, including those that return early at the screen-form check.
    Ticks.fetch_add(1);
}

// ---- Device service ----

TDeviceServer& TTeamDm::Server() {
    return ServicePtr->Server();
}

bool TTeamDm::ServerActive() const {
    return ServicePtr->Server().Active();
}

std::uint16_t TTeamDm::ServerPort() const {
    return ServicePtr->Server().Port();
}

THandlerMap& TTeamDm::Handlers() {
    return ServicePtr->Handlers;
}

void TTeamDm::RegisterHandler(std::int32_t cmd, const google::protobuf::Descriptor* requestType,
                              std::shared_ptr<TRecvCallbackNotify> handler) {
    ServicePtr->RegisterHandler(cmd, requestType, std::move(handler));
}

void TTeamDm::OnTeamLogin() {
    RegisterHandler(CmdTeamLogin, rud3::TeamLoginReq::descriptor(), MakeTeamLoginHandler(HandlerContext));
}

void TTeamDm::OnTeamLogout() {
    RegisterHandler(CmdTeamLogout, rud3::TeamLogoutReq::descriptor(), MakeTeamLogoutHandler(HandlerContext));
}

void TTeamDm::OnGetTeamScreenStatus() {
    RegisterHandler(CmdGetTeamScreenStatus, rud3::TeamScreenStatusReq::descriptor(),
                    MakeGetTeamScreenStatusHandler());
}

void TTeamDm::OnProjectionLogin() {
    RegisterHandler(CmdProjectionLogin, projection::LoginReq::descriptor(),
                    MakeProjectionLoginHandler(HandlerContext));
}

THandlerOutcome TTeamDm::Dispatch(TDeviceConnection& conn, std::int32_t cmd, const char* body,
                                  std::int32_t bodyLength, QIODevice* extra,
                                  std::unique_ptr<google::protobuf::Message>& response,
                                  std::unique_ptr<QStringList>& files) {
    // Forwards as it stands; response and files are the service's out-parameters.
    return ServicePtr->Dispatch(conn, cmd, body, bodyLength, extra, response, files);
}

void TTeamDm::ServerConnect(TDeviceConnection& conn) {
    // Each of these server events forwards to the service on the connection's thread.
    ServicePtr->Connect(conn);
}

void TTeamDm::ServerExecute(TDeviceConnection& conn) {
    ServicePtr->Execute(conn);
}

void TTeamDm::ServerDisconnect(TDeviceConnection& conn) {
    ServicePtr->Disconnect(conn);
}

void TTeamDm::ServerException(TDeviceConnection& conn, std::exception_ptr error) {
    ServicePtr->Exception(conn, std::move(error));
}

// ---- Pushes and broadcasts ----

void TTeamDm::RequestTeamList() {
    // Coalescing is the broadcaster's; several requests may lead to one push.
    BroadcasterPtr->RequestTeamList();
}

void TTeamDm::EmitToTeamAll(std::int32_t cmd, std::unique_ptr<google::protobuf::Message> message,
                            std::unique_ptr<QStringList> files) {
    BroadcasterPtr->EmitToTeamAll(cmd, std::move(message), std::move(files));
}

void TTeamDm::EmitToTeamAll(std::int32_t cmd, std::unique_ptr<google::protobuf::Message> message,
                            std::unique_ptr<QStringList> files, std::function<void()> pushed) {
    // pushed is moved on unchanged; when it runs is the broadcaster's affair.
    BroadcasterPtr->EmitToTeamAll(cmd, std::move(message), std::move(files), std::move(pushed));
}

void TTeamDm::BroadcastTeamList() {
    BroadcasterPtr->BroadcastTeamList();
}

void TTeamDm::BroadcastTeamList(std::function<void()> pushed) {
    BroadcasterPtr->BroadcastTeamList(std::move(pushed));
}

void TTeamDm::BroadcastScreenStatus() {
    BroadcasterPtr->BroadcastScreenStatus();
}

void TTeamDm::SendStreamList() {
    BroadcasterPtr->SendStreamList();
}

bool TTeamDm::SendCopyText(const HWND& wnd, WPARAM kind, const QString& text, int timeoutMs,
                           LRESULT* result) {
    // result may be null (the header defaults it) and is passed through as given.
    return BroadcasterPtr->SendCopyText(wnd, kind, text, timeoutMs, result);
}
