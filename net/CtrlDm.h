#pragma once
// The controller link's data module. (Placeholder until the link lands.)
class TCtrlDm {
public:
    TCtrlDm() = default;
    ~TCtrlDm() = default;
};
extern TCtrlDm* CtrlDm;
