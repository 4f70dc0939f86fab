#include "tests/common/TestDesktop.h"

#include "tests/common/TestUtil.h"

#include <cstdlib>
#include <cstring>

namespace testutil {

namespace {
// The selection a window manager of screen 0 owns (ICCCM) and the one a compositor owns.
constexpr const char* WmSelection = "WM_S0";
constexpr const char* CompositorSelection = "_NET_WM_CM_S0";
// The root property the window manager's start-up command sets.
#define WmReadyMark "_RUD_TEST_WM_READY"
} // namespace

std::string DesktopKindName(TDesktopKind kind) {
    switch (kind) {
    case TDesktopKind::Bare:
        return "Bare";
    case TDesktopKind::WindowManager:
        return "WindowManager";
    case TDesktopKind::Composited:
        return "Composited";
    }
    return "Unknown";
}

TTestDesktop::TTestDesktop(TDesktopKind kind) : DesktopKind(kind) {
    // A black root: whatever is not black on the screen was drawn by a window.
    const std::string screen = std::to_string(DesktopWidthPx) + "x" + std::to_string(DesktopHeightPx) + "x24";
    Server = StartDaemonWithReadyLine(
        {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset", "-br"});
    if (Server.Line.isEmpty()) return;
    Conn = xcb_connect(DisplayName().constData(), nullptr);
    if (xcb_connection_has_error(Conn)) return;
    Root = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data->root;
    if (kind != TDesktopKind::Bare) {
        // Openbox owns its selection early in its start-up, and drops a window mapped before
        // that start-up ends: its start-up command, run once it manages the screen, marks
        // the root window.
        Wm = StartDaemonOnDisplay({"openbox", "--sm-disable", "--startup",
                                   "xprop -root -f " WmReadyMark " 32c -set " WmReadyMark " 1"},
                                  DisplayName());
        const bool ready = WaitFor(
            [&] {
                auto* reply = xcb_get_property_reply(
                    Conn, xcb_get_property(Conn, 0, Root, Atom(WmReadyMark), XCB_ATOM_CARDINAL, 0, 1),
                    nullptr);
                const bool marked = reply && xcb_get_property_value_length(reply) == 4;
                std::free(reply);
                return marked;
            },
            DesktopStartWaitMs);
        if (!ready || !SelectionOwned(WmSelection)) return;
    }
    if (kind == TDesktopKind::Composited && !StartCompositor()) return;
    Up = true;
}

TTestDesktop::~TTestDesktop() {
    StopDaemon(Compositor);
    StopDaemon(Wm);
    if (Conn) xcb_disconnect(Conn);
    StopDaemon(Server);
}

xcb_atom_t TTestDesktop::Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        Conn, xcb_intern_atom(Conn, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

bool TTestDesktop::SelectionOwned(const char* name) {
    auto* reply = xcb_get_selection_owner_reply(Conn, xcb_get_selection_owner(Conn, Atom(name)), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

bool TTestDesktop::WaitForSelection(const char* name, bool owned) {
    return WaitFor([&] { return SelectionOwned(name) == owned; }, DesktopStartWaitMs);
}

void TTestDesktop::SetRootPicture(std::uint32_t rgb) {
    // A compositor paints the root with the desktop's background picture, or grey when there
    // is none: give it one of the colour, so the screen shows it where no window draws.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data;
    if (!RootPicture) {
        RootPicture = xcb_generate_id(Conn);
        xcb_create_pixmap(Conn, screen->root_depth, RootPicture, Root, 1, 1);
    }
    const xcb_gcontext_t gc = xcb_generate_id(Conn);
    xcb_create_gc(Conn, gc, RootPicture, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t all{0, 0, 1, 1};
    xcb_poly_fill_rectangle(Conn, RootPicture, gc, 1, &all);
    xcb_free_gc(Conn, gc);
    // Set anew, so a running compositor reads it again.
    for (const char* name : {"_XROOTPMAP_ID", "_XSETROOT_ID"})
        xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, Root, Atom(name), XCB_ATOM_PIXMAP, 32, 1,
                            &RootPicture);
    xcb_flush(Conn);
}

void TTestDesktop::SetBackground(std::uint32_t rgb) {
    if (!Conn) return;
    SetRootPicture(rgb);
    xcb_change_window_attributes(Conn, Root, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(Conn, 0, Root, 0, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
}

bool TTestDesktop::StartCompositor() {
    if (!Conn || Compositor.Pid > 0) return false;
    SetRootPicture(0);
    Compositor = StartDaemonOnDisplay({"xcompmgr"}, DisplayName());
    return WaitForSelection(CompositorSelection, true);
}

bool TTestDesktop::StopCompositor() {
    StopDaemon(Compositor);
    return WaitForSelection(CompositorSelection, false);
}

bool TTestDesktop::CompositorRunning() {
    return SelectionOwned(CompositorSelection);
}

bool TTestDesktop::AddBottomPanel(int height, std::uint32_t rgb) {
    if (!Conn) return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data;
    const int width = screen->width_in_pixels;
    const int top = screen->height_in_pixels - height;
    const xcb_window_t panel = Panel = xcb_generate_id(Conn);
    const std::uint32_t values[] = {rgb};
    xcb_create_window(Conn, XCB_COPY_FROM_PARENT, panel, Root, 0, std::int16_t(top), std::uint16_t(width),
                      std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL, values);
    const xcb_atom_t dock = Atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, panel, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dock);
    // left, right, top, bottom, then the start and end of each edge's span.
    const std::uint32_t strut[12] = {0, 0, 0, std::uint32_t(height),   0, 0, 0, 0,
                                     0, 0, 0, std::uint32_t(width - 1)};
    xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, panel, Atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL,
                        32, 12, strut);
    xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, panel, Atom("_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4,
                        strut);
    // Placed where it asks to be: flags USPosition | PPosition, then x and y.
    std::uint32_t sizeHints[18] = {1 | 4, 0, std::uint32_t(top)};
    xcb_change_property(Conn, XCB_PROP_MODE_REPLACE, panel, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, 18, sizeHints);
    xcb_map_window(Conn, panel);
    xcb_flush(Conn);
    // Mapped (by the window manager, when one runs) once its state says so; a window
    // manager may place it elsewhere first, and then follows its request to move.
    const bool mapped = WaitFor(
        [&] {
            auto* a = xcb_get_window_attributes_reply(Conn, xcb_get_window_attributes(Conn, panel), nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            return viewable;
        },
        DesktopStartWaitMs);
    if (!mapped) return false;
    const std::uint32_t place[] = {0, std::uint32_t(top)};
    xcb_configure_window(Conn, panel, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    xcb_flush(Conn);
    return WaitFor(
        [&] {
            auto* at = xcb_translate_coordinates_reply(
                Conn, xcb_translate_coordinates(Conn, panel, Root, 0, 0), nullptr);
            const bool placed = at && at->dst_x == 0 && at->dst_y == top;
            std::free(at);
            return placed;
        },
        DesktopStartWaitMs);
}

void TTestDesktop::RecolourPanel(std::uint32_t rgb) {
    if (!Panel) return;
    xcb_change_window_attributes(Conn, Panel, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(Conn, 0, Panel, 0, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
}

} // namespace testutil
