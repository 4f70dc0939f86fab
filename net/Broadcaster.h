#pragma once
// What the classroom is told and how it reaches everybody: the team list, the screen status
// and the stream list, pushed to every online team (on the pool, never waiting for a team)
// and sent to the streaming module as data-copy messages. Each broadcast reads the register
// once, for what it tells and whom it tells alike. Team lists are coalesced: one waits on the
// scheduler, one is being pushed, one more may be asked for meanwhile; after each, the
// screen-mode dialog, when shown, is refreshed on the main thread (ScreenFormView.h).
#include "net/ClassroomState.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/WinTypes.h"

namespace google::protobuf {
class Message;
}
namespace rud3 {
class TeamScreenStatusPb;
}
class TTaskPool;
class TScheduler;

// "name" of a team in the streaming module's list: the number, a blank and 组.
constexpr const char* TeamNameSuffix = " 组";
// A team's stream: "rtsp://" + its address + ":5000/".
constexpr const char* StreamUrlPrefix = "rtsp://";
constexpr const char* StreamUrlSuffix = ":5000/";
// Keys of the team list's objects.
constexpr const char* TeamListKeyIp = "ip";
constexpr const char* TeamListKeyName = "name";

// The screen status: mode; ids (the compared teams in smContrast, the shared screen in
// smShare); teams (the online ones, in smShare only). The push and the reply to
// GET_TEAM_SCREEN_STATUS are built by this one function.
void FillTeamScreenStatus(rud3::TeamScreenStatusPb& status, const TScreenModeState& mode,
                          const std::vector<TOnlineTeam>& online);
// The same from the mode and the register as they are now.
void FillTeamScreenStatus(rud3::TeamScreenStatusPb& status);

// [{"ip":...,"name":"<n> 组"},...] of the given teams, in their order.
QString TeamListJson(const std::vector<TOnlineTeam>& teams);
// ["rtsp:\/\/<ip>:5000\/",...] of the given teams, in their order.
QString StreamListJson(const std::vector<TOnlineTeam>& teams);

// What the pushes have done since the program started; tests and the benchmark wait on
// these instead of sleeping.
struct TPushCounters {
    std::uint64_t Broadcasts = 0; // broadcasts finished (every task ended)
    std::uint64_t Abandoned = 0;  // broadcasts dropped before sending (a listed file missing)
    std::uint64_t Written = 0;    // frames written whole
    std::uint64_t Skipped = 0;    // teams busy (Lock held) or gone offline
    std::uint64_t Failed = 0;     // frames whose write failed (connection gone)
};
TPushCounters PushCounters();

struct TBroadcasterOptions {
    // The streaming module's window class.
    QString ZoairClass;
    // Told after the stream list has gone out (the controller's state report).
    std::function<void()> StateChanged;
    // Pushes one coalesced team list and runs pushed once it has gone out; when it throws,
    // pushed has not been handed on. Empty: BroadcastTeamList (tests give their own).
    std::function<void(std::function<void()> pushed)> TeamListBroadcast;
};

class TBroadcaster {
public:
    // pool runs the pushes, scheduler the team lists; both outlive the broadcaster.
    TBroadcaster(TTaskPool& pool, TScheduler& scheduler, TBroadcasterOptions options);
    TBroadcaster(const TBroadcaster&) = delete;
    TBroadcaster& operator=(const TBroadcaster&) = delete;

    // Pushes a frame to every team online now: serialised once, then queued on the
    // connection of each team by pool tasks that each take a run of teams (a task per team
    // when files follow the frame). A team whose connection is being written to (its Lock is
    // held) misses the push and keeps its push counter. pushed runs once every team's task has
    // ended (at once when none started); when this throws, pushed was not handed on and never
    // runs.
    void EmitToTeamAll(std::int32_t cmd, std::unique_ptr<google::protobuf::Message> message,
                       std::unique_ptr<QStringList> files, std::function<void()> pushed = {});
    // The online teams to every team and to the streaming module. pushed runs once the teams'
    // pushes have ended; when this throws, pushed was not handed on and never runs.
    void BroadcastTeamList(std::function<void()> pushed = {});
    // The screen status to every team; restarts the watchdog's count.
    void BroadcastScreenStatus();
    // The stream list (or stop) to the streaming module, then StateChanged.
    void SendStreamList();

    // Pushes the team list soon, on the scheduler. Requests made while one is waiting to be
    // sent are served by that one: the list is read when it is sent, so it names every team
    // online by then (a new team included). Lists never overlap, so one team's list never
    // passes another by.
    void RequestTeamList();

    // Sends text (UTF-16LE, no terminator) as a data-copy message (dwData ZOAIR_COPYDATA_ID,
    // wParam kind) to wnd. A text longer than the copy buffer (CopyBufferSizeBytes) is not
    // sent: false. Otherwise SendCopyData's result (delivered in time), answer in *result.
    bool SendCopyText(const HWND& wnd, WPARAM kind, const QString& text, int timeoutMs,
                      LRESULT* result = nullptr);

private:
    void EmitTo(std::vector<TOnlineTeam> teams, std::int32_t cmd,
                std::unique_ptr<google::protobuf::Message> message, std::unique_ptr<QStringList> files,
                std::function<void()> pushed);
    void PostTeamListLocked();
    void TeamListPushed();

    TTaskPool& Pool;
    TScheduler& Scheduler;
    TBroadcasterOptions Opts;
    std::mutex TeamListLock;
    bool TeamListQueued = false;   // guarded by TeamListLock
    bool TeamListInFlight = false; // guarded by TeamListLock
    bool TeamListAgain = false;    // guarded by TeamListLock
};
