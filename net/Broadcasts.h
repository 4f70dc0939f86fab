#pragma once
// What the classroom looks like, told to the teams (pushes) and to the streaming module
// (data-copy messages): the team list, the screen status and the stream list. The bodies
// of TTeamDm::BroadcastTeamList, BroadcastScreenStatus and SendStreamList live here too.
#include "net/ClassroomState.h"

#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace rud3 {
class TeamScreenStatusPb;
}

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
void FillTeamScreenStatus(rud3::TeamScreenStatusPb& status);
void FillTeamScreenStatus(rud3::TeamScreenStatusPb& status, const TScreenModeState& mode,
                          const std::vector<TOnlineTeam>& online);

// The reply body of GET_TEAM_SCREEN_STATUS (a serialised rud3.TeamScreenStatusRes): built
// again only when the mode or the register has changed since, the same bytes otherwise. A
// large classroom asks often; the status changes seldom.
std::shared_ptr<const std::string> TeamScreenStatusReplyBytes();

// [{"ip":...,"name":"<n> 组"},...] of the given teams, in their order.
QString TeamListJson(const std::vector<TOnlineTeam>& teams);
// ["rtsp:\/\/<ip>:5000\/",...] of the given teams, in their order.
QString StreamListJson(const std::vector<TOnlineTeam>& teams);
