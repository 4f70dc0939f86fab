#pragma once
// The hidden main form. (Placeholder until the form lands.)
class TNavMainForm {
public:
    TNavMainForm() = default;
    ~TNavMainForm() = default;
};
extern TNavMainForm* NavMainForm;
