#pragma once
// The device service's data module: the task pool of the pushes, the TCP server of the
// devices, the handler registry, the data-copy sender to the streaming module, and the
// watchdog that activates the server once the streaming module is up and falls back to
// the idle mode when the player window has gone.
#include "core/Suite.h"
#include "net/ClassroomState.h"
#include "net/DeviceServer.h"
#include "net/Dispatch.h"
#include "net/Handlers.h"
#include "net/NetConstants.h"
#include "net/Scheduler.h"
#include "net/TaskPool.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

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
    // Run when the watchdog forces the idle mode. Empty: BroadcastScreenStatus, then the
    // controller's SendState.
    std::function<void()> OnForcedIdle;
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
    // The post-login thread's wait before it may push the screen status (handlers).
    int PostLoginDelayMs = ::PostLoginStatusDelayMs;
    // That wait itself: returns false when stop was requested. Empty: SleepFor.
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

    // ---- Scheduler of deferred work (the steps after each login) ----
    TScheduler& Scheduler() { return *SchedulerPtr; }
    // Pushes the team list to every team and the streaming module soon, on the scheduler.
    // Requests made while one is waiting to be sent are served by that one: the list is
    // read when it is sent, so it names every team online by then (a new team included).
    void RequestTeamList();

    // ---- Device server ----
    TDeviceServer& Server() { return *ServerPtr; }
    bool ServerActive() const;
    // Port bound while active (the configured one otherwise).
    std::uint16_t ServerPort() const;

    // ---- Handler registry ----
    THandlerMap Handlers;
    // Each command number once; a second registration of a number throws std::logic_error.
    void RegisterHandler(std::int32_t cmd, const google::protobuf::Descriptor* requestType,
                         std::shared_ptr<TRecvCallbackNotify> handler);
    // The four registrations, in this order by the constructor. Their bodies live with the
    // handlers.
    void OnTeamLogin();
    void OnTeamLogout();
    void OnGetTeamScreenStatus();
    void OnProjectionLogin();

    // Runs the handler of cmd on conn's thread: HEART_BEAT returns at once; a command
    // without handler raises TRudException(UNKNOW); the request is parsed from the body
    // (a parse failure does not stop it); a returned record is bound to conn.
    void Dispatch(TDeviceConnection& conn, std::int32_t cmd, const char* body, std::int32_t bodyLength,
                  QIODevice* extra, std::unique_ptr<google::protobuf::Message>& response,
                  std::unique_ptr<QStringList>& files);

    // ---- Server events (connection threads) ----
    void ServerConnect(TDeviceConnection& conn);
    void ServerExecute(TDeviceConnection& conn);
    void ServerDisconnect(TDeviceConnection& conn);
    void ServerException(TDeviceConnection& conn, std::exception_ptr error);

    // ---- Pushes and broadcasts (bodies live with the pushes and broadcasts) ----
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

    // ---- Data-copy sender ----
    // Sends text (UTF-16LE, no terminator) as a data-copy message (dwData ZOAIR_COPYDATA_ID,
    // wParam kind) to wnd. A text longer than the copy buffer (CopyBufferSizeBytes) is not
    // sent: false. Otherwise SendCopyData's result (delivered in time), answer in *result.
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
    bool WatchdogSleep(std::stop_token stop, int ms);
    void WatchdogTick();
    // files: paths with the sizes announced in the header.
    void WriteReply(TDeviceConnection& conn, const FrameHeader& header, const std::string& body,
                    const std::vector<std::pair<QString, std::int64_t>>* files);

    TTeamDmOptions Opts;
    std::stop_source Shutdown;
    std::unique_ptr<TTaskPool> PoolPtr;
    std::unique_ptr<TDeviceServer> ServerPtr;
    std::unique_ptr<TScheduler> SchedulerPtr;
    // Team lists: one waits on the scheduler, one is being pushed, one more was asked for
    // meanwhile. Lists never overlap, so one team's list never passes another by.
    void PostTeamListLocked();
    void TeamListPushed();
    std::mutex TeamListLock;
    bool TeamListQueued = false;   // guarded by TeamListLock
    bool TeamListInFlight = false; // guarded by TeamListLock
    bool TeamListAgain = false;    // guarded by TeamListLock

    std::atomic<TWatchdogPhase> Phase{TWatchdogPhase::NotStarted};
    std::atomic<int> Misses{0};
    std::atomic<std::uint64_t> Ticks{0};
    std::jthread WatchdogThread;
};

extern TTeamDm* TeamDm;
