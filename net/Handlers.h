#pragma once
// The four command handlers of the device service (TEAM_LOGIN, TEAM_LOGOUT,
// GET_TEAM_SCREEN_STATUS, projection LOGIN), made for the registry that TTeamDm fills, and
// the follow-up of a login (the team list at once, the screen status a while later, both on
// the service's scheduler).
#include "net/Dispatch.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

class TBroadcaster;
class TScheduler;

// The wait after a login before the screen status may be pushed for it.
constexpr int PostLoginStatusDelayMs = 3000;

// What the handlers use of the service; it outlives the handlers.
struct THandlerContext {
    TBroadcaster* Broadcaster = nullptr;
    TScheduler* Scheduler = nullptr;
    // Stopped when the service begins to shut down.
    std::stop_token Shutdown;
    // The streaming module's window class, and how long a projection login waits for it to
    // judge the key.
    QString ZoairClass;
    int LoginKeyTimeoutMs = 0;
    // The wait after a login before its screen status; PostLoginSleep, when set, is that wait
    // itself (tests), run on the scheduler.
    int PostLoginDelayMs = PostLoginStatusDelayMs;
    std::function<bool(std::stop_token, int ms)> PostLoginSleep;
    // Distinct team numbers a login may register.
    std::size_t MaxTeamNumbers = ::MaxTeamNumbers;
    // Told when who is online may have changed (the controller's state report).
    std::function<void()> StateChanged;
};

std::shared_ptr<TRecvCallbackNotify> MakeTeamLoginHandler(const THandlerContext& context);
std::shared_ptr<TRecvCallbackNotify> MakeTeamLogoutHandler(const THandlerContext& context);
std::shared_ptr<TRecvCallbackNotify> MakeGetTeamScreenStatusHandler();
std::shared_ptr<TRecvCallbackNotify> MakeProjectionLoginHandler(const THandlerContext& context);

// The reply body of GET_TEAM_SCREEN_STATUS (a serialised rud3.TeamScreenStatusRes): built
// again only when the mode or the register has changed since, the same bytes otherwise. A
// large classroom asks often; the status changes seldom.
std::shared_ptr<const std::string> TeamScreenStatusReplyBytes();

// Logins whose follow-up has ended since the program started (tests wait on it, never sleep).
std::uint64_t PostLoginsFinished();
