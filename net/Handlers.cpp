// The four command handlers and the post-login thread.
#include "net/Handlers.h"

#include "core/Suite.h"
#include "core/SuiteWindows.h"
#include "data/Projection.pb.h"
#include "data/Team.pb.h"
#include "net/Broadcasts.h"
#include "net/CtrlDm.h"
#include "net/ScreenFormView.h"
#include "net/TeamDm.h"
#include "platform/MainThread.h"
#include "platform/WindowBus.h"
#include "platform/Worker.h"

#include <atomic>
#include <vector>

namespace {

// LOGIN's answer codes.
constexpr std::int32_t LoginAccepted = 0;
constexpr std::int32_t LoginRefused = -1;

// Work deferred by the handlers of the connection running on this thread.
thread_local std::vector<std::function<void()>> AfterReply;
// A reply body a handler of this thread gave already serialised.
thread_local std::shared_ptr<const std::string> SerializedReply;

std::atomic<std::uint64_t> PostLoginsDone{0};

// The screen status a while after a login, when the mode then asks for it.
void PostLoginStatus(TTeamDm& dm, TTeamScreen* team) {
    const TScreenModeState mode = ReadScreenMode();
    if (mode.Mode == smShare || (mode.Mode == smContrast && mode.Compare.count(team->Num) > 0))
        dm.BroadcastScreenStatus();
    PostLoginsDone.fetch_add(1);
}

// Runs after the login's reply has left, so the new team is bound and its lock is free:
// it is in the next team list and receives it. Both steps are jobs of the service's one
// scheduler, so a burst of logins costs no thread per login.
void SchedulePostLogin(TTeamDm& dm, TTeamScreen* team) {
    dm.RequestTeamList();
    const TTeamDmOptions& options = dm.Options();
    const int delayMs = options.PostLoginDelayMs;
    if (options.PostLoginSleep) {
        // The wait is the test's: it runs on the scheduler (which it holds meanwhile).
        dm.Scheduler().PostNow([&dm, team, &options, delayMs](std::stop_token stop) {
            if (options.PostLoginSleep(stop, delayMs)) PostLoginStatus(dm, team);
        });
        return;
    }
    dm.Scheduler().Post(TScheduler::TClock::now() + std::chrono::milliseconds(delayMs),
                        [&dm, team](std::stop_token) { PostLoginStatus(dm, team); });
}

} // namespace

std::uint64_t PostLoginsFinished() {
    return PostLoginsDone.load();
}

void ReplyWithSerializedBody(std::shared_ptr<const std::string> body) {
    SerializedReply = std::move(body);
}

std::shared_ptr<const std::string> TakeSerializedReply() {
    return std::exchange(SerializedReply, nullptr);
}

void DeferUntilReplied(std::function<void()> fn) {
    AfterReply.push_back(std::move(fn));
}

void RunDeferredAfterReply() {
    std::vector<std::function<void()>> actions;
    actions.swap(AfterReply);
    for (auto& action : actions)
        action();
}

bool DropDeferredAfterReply() {
    const bool any = !AfterReply.empty();
    AfterReply.clear();
    return any;
}

void TTeamDm::OnTeamLogin() {
    RegisterHandler(
        CmdTeamLogin, rud3::TeamLoginReq::descriptor(),
        MakeRecvCallback([this](const QString&, TUserBase*& user, google::protobuf::Message* request,
                                QIODevice*, std::unique_ptr<google::protobuf::Message>& response,
                                std::unique_ptr<QStringList>&) {
            const auto& req = static_cast<const rud3::TeamLoginReq&>(*request);
            // A number seen before keeps its record: the first size and the push counter stay.
            // A new number beyond the register's cap is refused and changes nothing.
            TTeamScreen* team = FindOrAddTeamWithin(Opts.MaxTeamNumbers, req.num(), req.w(), req.h());
            if (!team) throw TRudException(ErrorTypeSystem, QString::fromUtf8(TeamRegisterFullText));
            user = team;
            auto res = std::make_unique<rud3::TeamLoginRes>();
            res->set_num(0);
            response = std::move(res);
            DeferUntilReplied([this, team] { SchedulePostLogin(*this, team); });
            ReportStateToController();
        }));
}

void TTeamDm::OnTeamLogout() {
    RegisterHandler(
        CmdTeamLogout, rud3::TeamLogoutReq::descriptor(),
        MakeRecvCallback([this](const QString&, TUserBase*& user, google::protobuf::Message*, QIODevice*,
                                std::unique_ptr<google::protobuf::Message>&, std::unique_ptr<QStringList>&) {
            // The record stays bound and online until the connection ends: nothing changes,
            // the dialog and the controller are told all the same.
            if (!user) return;
            RefreshScreenFormIfShown(ShutdownToken());
            ReportStateToController();
        }));
}

void TTeamDm::OnGetTeamScreenStatus() {
    RegisterHandler(
        CmdGetTeamScreenStatus, rud3::TeamScreenStatusReq::descriptor(),
        MakeRecvCallback([](const QString&, TUserBase*&, google::protobuf::Message*, QIODevice*,
                            std::unique_ptr<google::protobuf::Message>&, std::unique_ptr<QStringList>&) {
            // The same bytes as a TeamScreenStatusRes built now, from a cache.
            ReplyWithSerializedBody(TeamScreenStatusReplyBytes());
        }));
}

void TTeamDm::OnProjectionLogin() {
    RegisterHandler(
        CmdProjectionLogin, projection::LoginReq::descriptor(),
        MakeRecvCallback([this](const QString& peerIp, TUserBase*& user, google::protobuf::Message* request,
                                QIODevice*, std::unique_ptr<google::protobuf::Message>& response,
                                std::unique_ptr<QStringList>&) {
            const auto& req = static_cast<const projection::LoginReq&>(*request);
            // Each text up to its first zero byte.
            const QString nickname = QString::fromUtf8(req.nickname().c_str());
            const QString phone = QString::fromUtf8(req.phone().c_str());
            const QString key = QString::fromUtf8(req.key().c_str());
            std::int32_t code = LoginRefused;
            // A key longer than the module's buffer is refused, never sent cut short.
            if (key.size() <= ZoairCopyBufferUnits) {
                const HWND zoair = FindWindowRetry(Opts.ZoairClass, QString::fromUtf8(ZoairFormCaption));
                LRESULT answer = 0;
                if (zoair && SendCopyText(zoair, ZOAIR_LOGIN_KEY, key, Opts.LoginKeyTimeoutMs, &answer) &&
                    answer == ZoairLoginKeyAccepted) {
                    user = FindOrAddProjectionist(nickname, phone, peerIp);
                    code = LoginAccepted;
                }
            }
            auto res = std::make_unique<projection::LoginRes>();
            res->set_code(code);
            response = std::move(res);
        }));
}
