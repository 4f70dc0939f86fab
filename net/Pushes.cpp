// Pushes to every online team.
#include "net/Pushes.h"

#include "core/Files.h"
#include "net/DeviceFrames.h"
#include "net/TeamDm.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <google/protobuf/message.h>
#include <limits>
#include <mutex>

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

TPushCounters PushCounters() {
    TPushCounters c;
    c.Broadcasts = BroadcastsDone.load();
    c.Abandoned = BroadcastsAbandoned.load();
    c.Written = FramesWritten.load();
    c.Skipped = TeamsSkipped.load();
    c.Failed = FramesFailed.load();
    return c;
}

void TTeamDm::EmitToTeamAll(std::int32_t cmd, std::unique_ptr<google::protobuf::Message> message,
                            std::unique_ptr<QStringList> files) {
    EmitToTeamAll(cmd, std::move(message), std::move(files), {});
}

void TTeamDm::EmitToTeamAll(std::int32_t cmd, std::unique_ptr<google::protobuf::Message> message,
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

    // One look at the register: a team that logs in during the walk waits for the next.
    std::vector<TOnlineTeam> teams = OnlineTeams();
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
            Pool()->Start([shared, first, last, frame, remaining, done] {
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
