#pragma once
// The device service's data module, as the rest of the shell knows it: it owns the task pool
// of the pushes, the scheduler of deferred work (a login's follow-up, the coalesced team
// lists), the device service (server, framing and handler registry: DeviceService.h), the
// broadcaster (team list, screen status, stream list: Broadcaster.h), and the watchdog that
// starts the server once the streaming module is up and falls back to the idle mode when the
// player window has gone. The four handlers' bodies are in Handlers.cpp; every member of
// TTeamDm is defined in TeamDm.cpp, most of them as short forwarders to those units.
//
// It knows nothing of the controller link: whoever builds both (the application) tells it
// through StateChanged whom to tell when the classroom changes.
#include "core/Suite.h"
#include "net/Broadcaster.h"
#include "net/ClassroomState.h"
#include "net/DeviceService.h"
#include "net/Dispatch.h"
#include "net/Handlers.h"
#include "net/NetConstants.h"
#include "net/Scheduler.h"
#include "net/TaskPool.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace google::protobuf {
class Message;
}

// What tests change; the defaults are the production values.
struct TTeamDmOptions {
    // Port of the device server; 0 picks a free one (read back with ServerPort()).
    std::uint16_t Port = DevicePort;
    // Register the four standard handlers in the constructor.
    bool RegisterStandardHandlers = true;
    // Start the watchdog as the constructor's last step.
    bool StartWatchdog = true;
    int ZoairSearchIntervalMs = ::ZoairSearchIntervalMs;
    int WatchdogTickMs = ::WatchdogTickMs;
    std::int64_t StatusTicksBeforePlayerCheck = ::StatusTicksBeforePlayerCheck;
    // The watchdog's sleep: returns false when stop was requested. Empty: SleepFor.
    std::function<bool(std::stop_token, int ms)> Sleep;
    // Run when the watchdog forces the idle mode. Empty: BroadcastScreenStatus, then
    // StateChanged.
    std::function<void()> OnForcedIdle;
    // Told when the classroom may have changed (a login, a logout, a stream list sent, the
    // idle mode forced): the controller's state report. Empty: nobody is told.
    std::function<void()> StateChanged;
    // Frame limits and the folder of spooled extra parts.
    TFrameLimits Limits;
    // A write to a device that makes no progress for this long ends its connection.
    int WriteTimeoutMs = DeviceWriteTimeoutMs;
    // A frame that has begun must be read whole within this time.
    int FrameReadTimeoutMs = ::FrameReadTimeoutMs;
    // Device connections open at once.
    std::size_t MaxConnections = MaxDeviceConnections;
    // Distinct team numbers a login may register.
    std::size_t MaxTeamNumbers = ::MaxTeamNumbers;
    // Windows the watchdog looks for (tests give names of their own, so that parallel test
    // programs on one bus do not see each other's windows).
    QString ZoairClass = QString::fromUtf8(ZoairFormClass);
    QString PlayerClass = QString::fromUtf8(PlayerWindowClass);
    QString PlayerCaption = QString::fromUtf8(PlayerWindowCaption);
    // How long a projection device's login waits for the module to judge its key.
    int LoginKeyTimeoutMs = ZoairLoginKeyTimeoutMs;
    // The wait after a login before its screen status may be pushed (handlers).
    int PostLoginDelayMs = ::PostLoginStatusDelayMs;
    // That wait itself, run on the scheduler: returns false when stop was requested. Empty:
    // a job due after the delay.
    std::function<bool(std::stop_token, int ms)> PostLoginSleep;
    // Pushes one team list (see RequestTeamList) and runs pushed once when it has gone out;
    // when it throws, pushed has not been handed on. Empty: BroadcastTeamList.
    std::function<void(std::function<void()> pushed)> TeamListBroadcast;
};

class TTeamDm {
public:
    TTeamDm();
    explicit TTeamDm(TTeamDmOptions options);
    ~TTeamDm();
    TTeamDm(const TTeamDm&) = delete;
    TTeamDm& operator=(const TTeamDm&) = delete;

    // ---- Lifecycle ----
    // Starts the watchdog (the constructor does, unless told not to).
    void Start();
    // RunFlag = 0, stops and joins the watchdog, deactivates the server.
    void StopWatchdog();

    // Stopped when the data module begins to shut down: pass it to RunOnMainThread and
    // SleepFor from handlers and threads of the service so shutdown never waits on them.
    std::stop_token ShutdownToken() const { return Shutdown.get_token(); }

    // ---- Task pool (2 to 10 workers) ----
    // Never run a task that waits for other tasks of this pool on it.
    TTaskPool* Pool() const { return PoolPtr.get(); }

    // ---- Scheduler of deferred work (a login's follow-up, the team lists) ----
    TScheduler& Scheduler() { return *SchedulerPtr; }
    // Pushes the team list to every team and the streaming module soon (coalesced; see
    // TBroadcaster::RequestTeamList).
    void RequestTeamList();

    // ---- Device service ----
    TDeviceServer& Server();
    bool ServerActive() const;
    // Port bound while active (the configured one otherwise).
    std::uint16_t ServerPort() const;

    // ---- Handler registry (the device service's) ----
    THandlerMap& Handlers();
    // Each command number once; a second registration of a number throws std::logic_error.
    void RegisterHandler(std::int32_t cmd, const google::protobuf::Descriptor* requestType,
                         std::shared_ptr<TRecvCallbackNotify> handler);
    // The four registrations, in this order by the constructor (bodies: Handlers.cpp).
    void OnTeamLogin();
    void OnTeamLogout();
    void OnGetTeamScreenStatus();
    void OnProjectionLogin();
    // See TDeviceService::Dispatch.
    THandlerOutcome Dispatch(TDeviceConnection& conn, std::int32_t cmd, const char* body,
                             std::int32_t bodyLength, QIODevice* extra,
                             std::unique_ptr<google::protobuf::Message>& response,
                             std::unique_ptr<QStringList>& files);

    // ---- Server events (connection threads; see TDeviceService) ----
    void ServerConnect(TDeviceConnection& conn);
    void ServerExecute(TDeviceConnection& conn);
    void ServerDisconnect(TDeviceConnection& conn);
    void ServerException(TDeviceConnection& conn, std::exception_ptr error);

    // ---- Pushes and broadcasts (see TBroadcaster) ----
    void EmitToTeamAll(std::int32_t cmd, std::unique_ptr<google::protobuf::Message> message,
                       std::unique_ptr<QStringList> files);
    // The same; pushed runs once every team's task has ended (at once when none started).
    // When this throws, pushed was not handed on and never runs.
    void EmitToTeamAll(std::int32_t cmd, std::unique_ptr<google::protobuf::Message> message,
                       std::unique_ptr<QStringList> files, std::function<void()> pushed);
    void BroadcastTeamList();
    // pushed runs once the teams' pushes have ended; when this throws, pushed was not
    // handed on and never runs.
    void BroadcastTeamList(std::function<void()> pushed);
    void BroadcastScreenStatus();
    void SendStreamList();
    bool SendCopyText(const HWND& wnd, WPARAM kind, const QString& text, int timeoutMs,
                      LRESULT* result = nullptr);

    // ---- Watchdog state (tests) ----
    enum class TWatchdogPhase { NotStarted, WaitingForZoair, Serving, Ended };
    TWatchdogPhase WatchdogPhase() const { return Phase.load(); }
    // Checks of the player window since it was last seen visible.
    int PlayerMisses() const { return Misses.load(); }
    // Ticks of phase 2 run so far.
    std::uint64_t WatchdogTicks() const { return Ticks.load(); }

    const TTeamDmOptions& Options() const { return Opts; }

private:
    void Watchdog(std::stop_token stop);
    void WatchdogTick();

    TTeamDmOptions Opts;
    std::stop_source Shutdown;
    std::unique_ptr<TTaskPool> PoolPtr;
    std::unique_ptr<TScheduler> SchedulerPtr;
    std::unique_ptr<TBroadcaster> BroadcasterPtr;
    // What the handlers use of the service (they refer to it).
    THandlerContext HandlerContext;
    // Last: its connections end first.
    std::unique_ptr<TDeviceService> ServicePtr;

    std::atomic<TWatchdogPhase> Phase{TWatchdogPhase::NotStarted};
    std::atomic<int> Misses{0};
    std::atomic<std::uint64_t> Ticks{0};
    std::jthread WatchdogThread;
};

extern TTeamDm* TeamDm;
