#pragma once
// Slide-show windows belong to other vendors' programs: foreign X11 windows, known only by
// their titles. They are looked for in the stacking order below the bar, activated, and paged
// back with the Left key typed through the X server's test extension (the key both kinds of
// slide show page back with; a window message cannot reach a foreign X11 window).
#include "shell/bar/BarRules.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

using TXWindow = std::uint32_t;

// One top-level window as the stacking order lists it.
struct TStackEntry {
    TXWindow Window = 0;
    bool Viewable = false; // mapped and visible
    bool Owned = false;    // has an owner window (transient for another)
    QString Title;
};

// The first slide show below bar in a list ordered from the top down: viewable, without an
// owner, with a slide-show title. 0 when bar is not in the list or none is below it.
TXWindow FindSlideShowIn(const std::vector<TStackEntry>& topDown, TXWindow bar, TSlideShowKind* kind);

// A connection to the X server of the program's display.
class TX11Desktop {
public:
    // display: null for $DISPLAY.
    explicit TX11Desktop(const char* display = nullptr);
    ~TX11Desktop();
    TX11Desktop(const TX11Desktop&) = delete;
    TX11Desktop& operator=(const TX11Desktop&) = delete;
    bool Usable() const;

    // The top-level windows from the top down: the window manager's stacking list when one
    // runs, the root window's children otherwise.
    std::vector<TStackEntry> StackingTopDown();
    // Gives wnd the input focus (through the window manager when one runs).
    void Activate(TXWindow wnd);
    // Presses and releases the Left key. False when the keyboard has no such key.
    bool TypeLeftKey();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
