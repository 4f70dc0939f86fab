#pragma once
// The device service's data module. (Placeholder until the service lands.)
class TTeamDm {
public:
    TTeamDm() = default;
    ~TTeamDm() = default;
};
extern TTeamDm* TeamDm;
