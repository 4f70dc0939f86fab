#pragma once
// Helpers of the four command handlers (TEAM_LOGIN, TEAM_LOGOUT, GET_TEAM_SCREEN_STATUS,
// projection LOGIN), whose registrations TTeamDm's constructor makes.
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

// The wait of the post-login thread before it may push the screen status again.
constexpr int PostLoginStatusDelayMs = 3000;

// Work a handler leaves until its reply has been written (the TEAM_LOGIN's post-login
// thread: its first team list must find the new team bound and free to be pushed to).
// Connection thread only.
void DeferUntilReplied(std::function<void()> fn);
// Runs, in order, what the handlers of this thread deferred; the device service calls it
// right after a reply has been written whole.
void RunDeferredAfterReply();
// Drops what was deferred: no reply was written. True when there was something.
bool DropDeferredAfterReply();

// A handler's reply body, already serialised (in place of a response message): the device
// service writes these bytes as the body. Connection thread only; taken by the service
// after each dispatch.
void ReplyWithSerializedBody(std::shared_ptr<const std::string> body);
std::shared_ptr<const std::string> TakeSerializedReply();

// Post-login threads ended since the program started (tests wait on it, never sleep).
std::uint64_t PostLoginsFinished();
