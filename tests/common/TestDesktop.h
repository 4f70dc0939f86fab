#pragma once
// A desktop of the test's own, as teachers have them: a private X server (1920 x 1080, black
// root) with, on request, a real window manager (openbox) and a compositor (xcompmgr), and
// a panel along the bottom edge. A bare X server hides stacking, focus, moves the window
// manager makes and translucency; the end-to-end tests therefore run on each kind.
#include "tests/common/Daemon.h"

#include <QByteArray>
#include <QRect>
#include <cstdint>
#include <string>
#include <xcb/xcb.h>

namespace testutil {

enum class TDesktopKind {
    Bare,          // an X server alone
    WindowManager, // with openbox
    Composited,    // with openbox and xcompmgr
};
// "Bare", "WindowManager", "Composited": for test names.
std::string DesktopKindName(TDesktopKind kind);

// The size of every test desktop's one screen.
constexpr int DesktopWidthPx = 1920;
constexpr int DesktopHeightPx = 1080;

// How long the desktop's programs get to come up (they say so through X selections).
constexpr int DesktopStartWaitMs = 20000;

class TTestDesktop {
public:
    // Starts the X server and the programs of kind; Ready() says whether all came up.
    explicit TTestDesktop(TDesktopKind kind);
    ~TTestDesktop();
    TTestDesktop(const TTestDesktop&) = delete;
    TTestDesktop& operator=(const TTestDesktop&) = delete;

    bool Ready() const { return Up; }
    TDesktopKind Kind() const { return DesktopKind; }
    // ":N", for DISPLAY.
    QByteArray DisplayName() const { return ":" + Server.Line; }

    // The compositor can come and go while a test runs: both return once the selection a
    // compositor owns says so (false when that did not happen in time).
    bool StartCompositor();
    bool StopCompositor();
    bool CompositorRunning();

    // A panel of another program along the bottom edge (a dock window that reserves its
    // height), filled with rgb, above ordinary windows as the window manager stacks docks.
    // Under a bare server it is a plain window. Lives as long as the desktop.
    bool AddBottomPanel(int height, std::uint32_t rgb);
    // The desktop's background colour (black at start), with or without a compositor.
    void SetBackground(std::uint32_t rgb);
    // Fills the panel anew with rgb (where it is not covered), as a panel that repaints.
    void RecolourPanel(std::uint32_t rgb);

private:
    bool SelectionOwned(const char* name);
    bool WaitForSelection(const char* name, bool owned);
    xcb_atom_t Atom(const char* name);
    void SetRootPicture(std::uint32_t rgb);

    TDesktopKind DesktopKind;
    TDaemon Server;
    TDaemon Wm;
    TDaemon Compositor;
    xcb_connection_t* Conn = nullptr;
    xcb_window_t Root = 0;
    xcb_window_t Panel = 0;
    xcb_pixmap_t RootPicture = 0;
    bool Up = false;
};

} // namespace testutil
