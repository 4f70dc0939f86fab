#include "net/Handlers.h"

#include "core/Suite.h"
#include "core/SuiteWindows.h"
#include "data/Projection.pb.h"
#include "data/Team.pb.h"
#include "net/Broadcaster.h"
#include "net/ClassroomState.h"
#include "net/Scheduler.h"
#include "net/ScreenFormView.h"
#include "platform/WindowBus.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

// LOGIN's answer codes.
constexpr std::int32_t LoginAccepted = 0;
constexpr std::int32_t LoginRefused = -1;

std::atomic<std::uint64_t> PostLoginsDone{0};

// The screen status a while after a login, when the mode then asks for it.
void PostLoginStatus(const THandlerContext& context, TTeamScreen* team) {
    const TScreenModeState mode = ReadScreenMode();
    if (mode.Mode == smShare || (mode.Mode == smContrast && mode.Compare.count(team->Num) > 0))
        context.Broadcaster->BroadcastScreenStatus();
    PostLoginsDone.fetch_add(1);
}

// Runs after the login's reply has left, so the new team is bound and its lock is free:
// it is in the next team list and receives it. Both steps are jobs of the service's one
// scheduler, so a burst of logins costs no thread per login.
void SchedulePostLogin(const THandlerContext& context, TTeamScreen* team) {
    context.Broadcaster->RequestTeamList();
    const int delayMs = context.PostLoginDelayMs;
    if (context.PostLoginSleep) {
        // The wait is the test's: it runs on the scheduler (which it holds meanwhile).
        context.Scheduler->PostNow([&context, team, delayMs](std::stop_token stop) {
            if (context.PostLoginSleep(stop, delayMs)) PostLoginStatus(context, team);
        });
        return;
    }
    context.Scheduler->Post(TScheduler::TClock::now() + std::chrono::milliseconds(delayMs),
                            [&context, team](std::stop_token) { PostLoginStatus(context, team); });
}

} // namespace

std::uint64_t PostLoginsFinished() {
    return PostLoginsDone.load();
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

std::shared_ptr<TRecvCallbackNotify> MakeTeamLoginHandler(const THandlerContext& context) {
    return MakeRecvCallback([&context](const QString&, TUserBase*& user, google::protobuf::Message* request,
                                       QIODevice*, std::unique_ptr<google::protobuf::Message>& response,
                                       std::unique_ptr<QStringList>&) {
        const auto& req = static_cast<const rud3::TeamLoginReq&>(*request);
        // A number seen before keeps its record: the first size and the push counter stay.
        // A new number beyond the register's cap is refused and changes nothing.
        TTeamScreen* team = FindOrAddTeamWithin(context.MaxTeamNumbers, req.num(), req.w(), req.h());
        if (!team) throw TRudException(ErrorTypeSystem, QString::fromUtf8(TeamRegisterFullText));
        user = team;
        auto res = std::make_unique<rud3::TeamLoginRes>();
        res->set_num(0);
        response = std::move(res);
        if (context.StateChanged) context.StateChanged();
        THandlerOutcome outcome;
        outcome.AfterReply = [&context, team] { SchedulePostLogin(context, team); };
        return outcome;
    });
}

std::shared_ptr<TRecvCallbackNotify> MakeTeamLogoutHandler(const THandlerContext& context) {
    return MakeRecvCallback([&context](const QString&, TUserBase*& user, google::protobuf::Message*,
                                       QIODevice*, std::unique_ptr<google::protobuf::Message>&,
                                       std::unique_ptr<QStringList>&) {
        // The record stays bound and online until the connection ends: nothing changes,
        // the dialog and the controller are told all the same.
        if (!user) return;
        RefreshScreenFormIfShown(context.Shutdown);
        if (context.StateChanged) context.StateChanged();
    });
}

std::shared_ptr<TRecvCallbackNotify> MakeGetTeamScreenStatusHandler() {
    return MakeRecvCallback([](const QString&, TUserBase*&, google::protobuf::Message*, QIODevice*,
                               std::unique_ptr<google::protobuf::Message>&, std::unique_ptr<QStringList>&) {
        // The same bytes as a TeamScreenStatusRes built now, from a cache.
        THandlerOutcome outcome;
        outcome.Body = TeamScreenStatusReplyBytes();
        return outcome;
    });
}

std::shared_ptr<TRecvCallbackNotify> MakeProjectionLoginHandler(const THandlerContext& context) {
    return MakeRecvCallback(
        [&context](const QString& peerIp, TUserBase*& user, google::protobuf::Message* request, QIODevice*,
                   std::unique_ptr<google::protobuf::Message>& response, std::unique_ptr<QStringList>&) {
            const auto& req = static_cast<const projection::LoginReq&>(*request);
            // Each text up to its first zero byte.
            const QString nickname = QString::fromUtf8(req.nickname().c_str());
            const QString phone = QString::fromUtf8(req.phone().c_str());
            const QString key = QString::fromUtf8(req.key().c_str());
            std::int32_t code = LoginRefused;
            // A key longer than the module's buffer is refused, never sent cut short.
            if (key.size() <= ZoairCopyBufferUnits) {
                const HWND zoair = FindWindowRetry(context.ZoairClass, QString::fromUtf8(ZoairFormCaption));
                LRESULT answer = 0;
                if (zoair &&
                    context.Broadcaster->SendCopyText(zoair, ZOAIR_LOGIN_KEY, key, context.LoginKeyTimeoutMs,
                                                      &answer) &&
                    answer == ZoairLoginKeyAccepted) {
                    user = FindOrAddProjectionist(nickname, phone, peerIp);
                    code = LoginAccepted;
                }
            }
            auto res = std::make_unique<projection::LoginRes>();
            res->set_code(code);
            response = std::move(res);
        });
}
