#pragma once
// The X11 desktop that other programs' windows make up, read and driven through a connection
// of our own to the X server: the top-level windows in stacking order with their titles and
// places, giving one of them the input focus, and typing a key through the server's test
// extension. Foreign windows (slide shows of other vendors) are known to X11 only: no window
// message reaches them. The test kit reads windows through this class too.
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// An X11 window's id.
using TXWindowId = std::uint32_t;

// One top-level window as the stacking order lists it.
struct TStackEntry {
    TXWindowId Window = 0;
    bool Viewable = false; // mapped and visible
    bool Owned = false;    // has an owner window (transient for another)
    QString Title;
};

// A connection to the X server of the program's display. Use it from one thread.
class TX11Desktop {
public:
    // display: null for $DISPLAY.
    explicit TX11Desktop(const char* display = nullptr);
    ~TX11Desktop();
    TX11Desktop(const TX11Desktop&) = delete;
    TX11Desktop& operator=(const TX11Desktop&) = delete;
    bool Usable() const;

    // True when a window manager says it runs (its supporting-window check on the root).
    bool WindowManagerRuns();
    // The top-level windows from the top down: the window manager's stacking list when one
    // runs, the root window's children otherwise.
    std::vector<TStackEntry> StackingTopDown();
    // The root window's children from the top down, also those no window manager holds
    // (never mapped, or withdrawn).
    std::vector<TStackEntry> RootChildrenTopDown();
    // The window's title: its UTF-8 name, else its Latin-1 one; empty when it has none.
    QString Title(TXWindowId wnd);
    // The window's own rectangle on the root window (a window manager's frame left out);
    // empty when the window is gone.
    QRect Geometry(TXWindowId wnd);

    // Asks for wnd to get the input focus (through the window manager when one runs). A
    // window manager acts on it in its own time: see WaitForFocus.
    void Activate(TXWindowId wnd);
    // True when the input focus is on wnd or on a window inside it.
    bool HasFocus(TXWindowId wnd);
    // Waits until HasFocus(wnd), at most timeoutMs; false when the focus did not come.
    bool WaitForFocus(TXWindowId wnd, int timeoutMs);
    // Presses and releases the key that types keysym, into whatever has the focus. False when
    // the keyboard has no such key.
    bool TypeKey(std::uint32_t keysym);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// The keysym of the Left arrow key.
constexpr std::uint32_t LeftKeysym = 0xff51;
