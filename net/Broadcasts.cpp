// The team list, the screen status and the stream list.
#include "net/Broadcasts.h"

#include "core/Suite.h"
#include "core/SuiteWindows.h"
#include "data/Team.pb.h"
#include "net/CtrlDm.h"
#include "net/JsonWriter.h"
#include "net/TeamDm.h"
#include "platform/WindowBus.h"

#include <mutex>

void FillTeamScreenStatus(rud3::TeamScreenStatusPb& status, const TScreenModeState& mode,
                          const std::vector<TOnlineTeam>& online) {
    status.set_mode(mode.Mode);
    if (mode.Mode == smContrast) {
        for (const std::int32_t num : mode.Compare)
            status.add_ids(num);
    } else if (mode.Mode == smShare) {
        status.add_ids(mode.Sync);
        for (const TOnlineTeam& team : online) {
            rud3::TeamPb* pb = status.add_teams();
            pb->set_num(team.Num);
            pb->set_ip(team.Ip.toStdString());
        }
    }
}

void FillTeamScreenStatus(rud3::TeamScreenStatusPb& status) {
    const TScreenModeState mode = ReadScreenMode();
    FillTeamScreenStatus(status, mode, mode.Mode == smShare ? OnlineTeams() : std::vector<TOnlineTeam>{});
}

std::shared_ptr<const std::string> TeamScreenStatusReplyBytes() {
    static std::mutex cacheLock;
    static bool cached = false;                            // guarded by cacheLock
    static std::uint64_t cachedGeneration = 0;             // guarded by cacheLock
    static TScreenModeState cachedMode;                    // guarded by cacheLock
    static std::shared_ptr<const std::string> cachedBytes; // guarded by cacheLock
    std::uint64_t generation = 0;
    const TScreenModeState mode = ReadScreenMode(generation);
    {
        std::lock_guard guard(cacheLock);
        if (cached && generation == cachedGeneration && mode == cachedMode) return cachedBytes;
    }
    // Built from a register read after the generation: if it changed meanwhile, the next
    // request finds a newer generation and builds again.
    rud3::TeamScreenStatusRes reply;
    FillTeamScreenStatus(*reply.mutable_status(), mode,
                         mode.Mode == smShare ? OnlineTeams() : std::vector<TOnlineTeam>{});
    auto bytes = std::make_shared<const std::string>(reply.SerializeAsString());
    std::lock_guard guard(cacheLock);
    cached = true;
    cachedGeneration = generation;
    cachedMode = mode;
    cachedBytes = bytes;
    return bytes;
}

QString TeamListJson(const std::vector<TOnlineTeam>& teams) {
    TJsonArray array;
    for (const TOnlineTeam& team : teams)
        array.Add(TJsonObject()
                      .AddPair(QLatin1String(TeamListKeyIp), team.Ip)
                      .AddPair(QLatin1String(TeamListKeyName),
                               QString::number(team.Num) + QString::fromUtf8(TeamNameSuffix)));
    return array.ToString();
}

QString StreamListJson(const std::vector<TOnlineTeam>& teams) {
    TJsonArray array;
    for (const TOnlineTeam& team : teams)
        array.Add(QLatin1String(StreamUrlPrefix) + team.Ip + QLatin1String(StreamUrlSuffix));
    return array.ToString();
}

void TTeamDm::BroadcastTeamList() {
    BroadcastTeamList({});
}

void TTeamDm::BroadcastTeamList(std::function<void()> pushed) {
    const std::vector<TOnlineTeam> online = OnlineTeams();
    auto push = std::make_unique<rud3::PushTeamScreen>();
    for (const TOnlineTeam& team : online) {
        rud3::TeamPb* pb = push->add_teams();
        pb->set_num(team.Num);
        pb->set_ip(team.Ip.toStdString());
    }
    EmitToTeamAll(CmdPushTeamScreen, std::move(push), nullptr, std::move(pushed));

    // pushed is handed on: from here on nothing may throw to the caller, who would end the
    // list a second time.
    try {
        const HWND zoair = FindWindowRetry(Opts.ZoairClass, QString());
        if (!zoair) return;
        // A list too long for the module's buffer is not sent at all (never a cut text).
        SendCopyText(zoair, ZOAIR_TEAM_LIST, TeamListJson(online), ZoairTeamListTimeoutMs);
    } catch (...) {
        // The module misses this list as it misses one while it is not there.
    }
}

void TTeamDm::BroadcastScreenStatus() {
    auto push = std::make_unique<rud3::PushTeamScreenStatus>();
    FillTeamScreenStatus(*push->mutable_status());
    StatusTicks.store(0);
    EmitToTeamAll(CmdPushTeamScreenStatus, std::move(push), nullptr);
}

void TTeamDm::SendStreamList() {
    const HWND zoair = FindWindowRetry(Opts.ZoairClass, QString::fromUtf8(ZoairFormCaption));
    if (!zoair) return;
    const TScreenModeState mode = ReadScreenMode();
    if (mode.Mode == smShare && mode.Sync == 0)
        SendCopyText(zoair, ZOAIR_STREAM_LIST, StreamListJson(OnlineTeams()), ZoairStreamListTimeoutMs);
    else
        SendMessageTimeout(zoair, WM_ZOAIR_COMMAND, ZOAIR_STREAM_STOP, 0, ZoairStreamStopTimeoutMs);
    ReportStateToController();
}
