#include "net/Broadcaster.h"

#include "core/Files.h"
#include "core/Suite.h"
#include "core/SuiteWindows.h"
#include "core/Text.h"
#include "data/Team.pb.h"
#include "net/DeviceFrames.h"
#include "net/DeviceServer.h"
#include "net/JsonWriter.h"
#include "net/Scheduler.h"
#include "net/ScreenFormView.h"
#include "net/TaskPool.h"
#include "platform/WindowBus.h"

#include <algorithm>
#include <atomic>
#include <google/protobuf/message.h>
#include <limits>

namespace {

// Teams one pool task pushes to, one after the other (frames without files).
constexpr std::size_t PushTeamsPerTask = 32;

std::atomic<std::uint64_t> BroadcastsDone{0};
std::atomic<std::uint64_t> BroadcastsAbandoned{0};
std::atomic<std::uint64_t> FramesWritten{0};
std::atomic<std::uint64_t> TeamsSkipped{0};
std::atomic<std::uint64_t> FramesFailed{0};

// One broadcast's frame without its sequence number: the same for every team.
struct TPushFrame {
    std::int32_t Cmd = 0;
    std::int32_t BodyLength = 0;
    std::int32_t ExtraLength = 0;
    // Serialised once; every team's queue refers to it, none copies it.
    std::shared_ptr<const std::string> Body;
    // Each file with the size announced in ExtraLength's sum.
    std::vector<std::pair<QString, std::int64_t>> Files;
};

void PushToTeam(TTeamScreen* team, const TPushFrame& frame) {
    const std::shared_ptr<TDeviceConnection> conn = team->Context();
    if (!conn || !conn->Connected()) {
        TeamsSkipped.fetch_add(1);
        return;
    }
    std::unique_lock lock(team->Lock, std::try_to_lock);
    if (!lock.owns_lock()) {
        // Busy with a reply or another push: this one passes it by.
        TeamsSkipped.fetch_add(1);
        return;
    }
    FrameHeader header;
    header.cmd = frame.Cmd;
    header.seq = team->TakePushSeq();
    header.bodyLength = frame.BodyLength;
    header.extraLength = frame.ExtraLength;
    std::string head;
    head.reserve(PushHeaderBytes);
    AppendPushHeader(head, header);
    // Header and body are queued whole on the team's connection: the task never waits for a
    // team that does not read. A dead connection fails quietly and the lock is released on
    // the way out all the same.
    bool ok = conn->SendFrame(std::move(head), frame.Body);
    if (ok) {
        // Exactly the sizes announced; a file that changed since closes the connection.
        for (const auto& [path, size] : frame.Files) {
            if (!conn->WriteFile(path, size)) {
                ok = false;
                break;
            }
        }
    }
    (ok ? FramesWritten : FramesFailed).fetch_add(1);
}

} // namespace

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

TPushCounters PushCounters() {
    TPushCounters c;
    c.Broadcasts = BroadcastsDone.load();
    c.Abandoned = BroadcastsAbandoned.load();
    c.Written = FramesWritten.load();
    c.Skipped = TeamsSkipped.load();
    c.Failed = FramesFailed.load();
    return c;
}

TBroadcaster::TBroadcaster(TTaskPool& pool, TScheduler& scheduler, TBroadcasterOptions options)
    : Pool(pool), Scheduler(scheduler), Opts(std::move(options)) {}

void TBroadcaster::EmitToTeamAll(std::int32_t cmd, std::unique_ptr<google::protobuf::Message> message,
                                 std::unique_ptr<QStringList> files, std::function<void()> pushed) {
    EmitTo(OnlineTeams(), cmd, std::move(message), std::move(files), std::move(pushed));
}

void TBroadcaster::EmitTo(std::vector<TOnlineTeam> teams, std::int32_t cmd,
                          std::unique_ptr<google::protobuf::Message> message,
                          std::unique_ptr<QStringList> files, std::function<void()> pushed) {
    // Serialised once here (a small message) and handed to one pool task per team; the
    // caller never waits for a team, and no thread waits for the tasks: the last task to
    // end closes the broadcast.
    auto frame = std::make_shared<TPushFrame>();
    frame->Cmd = cmd;
    const std::size_t bodySize = message ? message->ByteSizeLong() : 0;
    std::int64_t extra = 0;
    bool sendable = bodySize <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    if (sendable && files) {
        for (const QString& path : *files) {
            const std::int64_t size = GetFileSize64(path);
            frame->Files.emplace_back(path, size);
            extra += size;
            if (size < 0 || extra > std::numeric_limits<std::int32_t>::max()) {
                sendable = false;
                break;
            }
        }
    }
    if (!sendable) {
        // Nothing has been sent to anybody.
        BroadcastsAbandoned.fetch_add(1);
        if (pushed) pushed();
        return;
    }
    frame->BodyLength = static_cast<std::int32_t>(bodySize);
    frame->ExtraLength = static_cast<std::int32_t>(extra);
    if (bodySize > 0) {
        auto body = std::make_shared<std::string>(bodySize, '\0');
        message->SerializeToArray(body->data(), static_cast<int>(bodySize));
        frame->Body = std::move(body);
    }
    message.reset();

    if (teams.empty()) {
        BroadcastsDone.fetch_add(1);
        if (pushed) pushed();
        return;
    }
    // Frames without files are only queued on each connection (never waiting for a team),
    // so a task takes a run of teams: a broadcast to a large classroom costs a few task
    // hand-overs instead of one per team. A file is written directly and may wait out a team
    // that does not read: then each team has a task of its own.
    const std::size_t perTask = frame->Files.empty() ? PushTeamsPerTask : 1;
    const std::size_t tasks = (teams.size() + perTask - 1) / perTask;
    auto shared = std::make_shared<const std::vector<TOnlineTeam>>(std::move(teams));
    auto remaining = std::make_shared<std::atomic<std::size_t>>(tasks);
    auto done = std::make_shared<std::function<void()>>(std::move(pushed));
    // From here on pushed is handed on: it runs when the last task ends, also when not every
    // task could be queued.
    std::size_t started = 0;
    try {
        for (std::size_t first = 0; first < shared->size(); first += perTask) {
            const std::size_t last = std::min(shared->size(), first + perTask);
            Pool.Start([shared, first, last, frame, remaining, done] {
                for (std::size_t i = first; i < last; ++i) {
                    try {
                        PushToTeam((*shared)[i].Team, *frame);
                    } catch (...) {
                        // No failure of a push reaches the broadcast or the teams after it.
                        FramesFailed.fetch_add(1);
                    }
                }
                if (remaining->fetch_sub(1) == 1) {
                    BroadcastsDone.fetch_add(1);
                    if (*done) (*done)();
                }
            });
            ++started;
        }
    } catch (...) {
        // Out of memory for a task: its teams miss this frame, the broadcast ends all the same.
        const std::size_t missed = tasks - started;
        FramesFailed.fetch_add(shared->size() - std::min(shared->size(), started * perTask));
        if (remaining->fetch_sub(missed) == missed) {
            BroadcastsDone.fetch_add(1);
            if (*done) (*done)();
        }
    }
}

void TBroadcaster::BroadcastTeamList(std::function<void()> pushed) {
    // One look at the register: the teams told are the teams listed.
    std::vector<TOnlineTeam> online = OnlineTeams();
    auto push = std::make_unique<rud3::PushTeamScreen>();
    for (const TOnlineTeam& team : online) {
        rud3::TeamPb* pb = push->add_teams();
        pb->set_num(team.Num);
        pb->set_ip(team.Ip.toStdString());
    }
    const QString list = TeamListJson(online);
    EmitTo(std::move(online), CmdPushTeamScreen, std::move(push), nullptr, std::move(pushed));

    // pushed is handed on: from here on nothing may throw to the caller, who would end the
    // list a second time.
    try {
        const HWND zoair = FindWindowRetry(Opts.ZoairClass, QString());
        if (!zoair) return;
        // A list too long for the module's buffer is not sent at all (never a cut text).
        SendCopyText(zoair, ZOAIR_TEAM_LIST, list, ZoairTeamListTimeoutMs);
    } catch (...) {
        // The module misses this list as it misses one while it is not there.
    }
}

void TBroadcaster::BroadcastScreenStatus() {
    const TScreenModeState mode = ReadScreenMode();
    std::vector<TOnlineTeam> online = OnlineTeams();
    auto push = std::make_unique<rud3::PushTeamScreenStatus>();
    FillTeamScreenStatus(*push->mutable_status(), mode,
                         mode.Mode == smShare ? online : std::vector<TOnlineTeam>{});
    StatusTicks.store(0);
    EmitTo(std::move(online), CmdPushTeamScreenStatus, std::move(push), nullptr, {});
}

void TBroadcaster::SendStreamList() {
    const HWND zoair = FindWindowRetry(Opts.ZoairClass, QString::fromUtf8(ZoairFormCaption));
    if (!zoair) return;
    const TScreenModeState mode = ReadScreenMode();
    if (mode.Mode == smShare && mode.Sync == 0)
        SendCopyText(zoair, ZOAIR_STREAM_LIST, StreamListJson(OnlineTeams()), ZoairStreamListTimeoutMs);
    else
        SendMessageTimeout(zoair, WM_ZOAIR_COMMAND, ZOAIR_STREAM_STOP, 0, ZoairStreamStopTimeoutMs);
    if (Opts.StateChanged) Opts.StateChanged();
}

// ---- Team-list coalescing ----

void TBroadcaster::RequestTeamList() {
    std::lock_guard guard(TeamListLock);
    if (TeamListQueued) return; // the waiting one reads the list later
    if (TeamListInFlight) {
        TeamListAgain = true;
        return;
    }
    PostTeamListLocked();
}

void TBroadcaster::PostTeamListLocked() {
    TeamListQueued = true;
    Scheduler.PostNow([this](std::stop_token stop) {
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

void TBroadcaster::TeamListPushed() {
    std::lock_guard guard(TeamListLock);
    TeamListInFlight = false;
    if (TeamListAgain) {
        TeamListAgain = false;
        PostTeamListLocked();
    }
}

// ---- Data-copy sender ----

bool TBroadcaster::SendCopyText(const HWND& wnd, WPARAM kind, const QString& text, int timeoutMs,
                                LRESULT* result) {
    const qsizetype bytes = text.size() * qsizetype(sizeof(char16_t));
    if (bytes > CopyBufferSizeBytes) return false;
    // Each sender builds its own payload, so senders on different threads never share a
    // buffer and no lock is held across the bus call.
    return SendCopyData(wnd, kind, ZOAIR_COPYDATA_ID, Utf16LeBytes(text), timeoutMs, result);
}
