/*
 * Wraps one xcb connection and its EWMH atoms behind a private Impl. The constructor connects and
 * finds the root of the chosen screen, and each public method first checks Usable, so a failed
 * connection yields empty or false results. Window lists come from the window manager's stacking
 * list or the root's children, each window turned into a TStackEntry by Impl::Entry. Activate and
 * TypeKey end with Sync so their requests have reached the server on return. WaitForFocus polls
 * HasFocus, because a window manager grants focus in its own time.
 */
#include "platform/X11Desktop.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xtest.h>

namespace {
// Source indication of an activation asked for by a pager-like program: honoured at once.
constexpr std::uint32_t ActivationFromPager = 2;
// How often WaitForFocus looks at the focus.
constexpr int FocusPollIntervalMs = 5;
// A focus window nested deeper than this below the top-level one is not looked for.
constexpr int MaxFocusDepth = 64;
// Waits until the server has handled every request sent so far.
void Sync(xcb_connection_t* conn) {
    // A GetInputFocus round trip: its reply can only arrive after every earlier request was
    // handled; the reply itself is thrown away.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}
} // namespace

struct TX11Desktop::Impl {
    xcb_connection_t* Conn = nullptr;
    xcb_ewmh_connection_t Ewmh{};
    bool HaveEwmh = false;
    xcb_window_t Root = 0;

    // Titles are read up to this many 32-bit units (1 KiB).
    static constexpr std::uint32_t TitleReadUnits = 256;

    // Costs three round trips per window (attributes, WM_TRANSIENT_FOR, title); a failed reply
    // leaves that field at its default.
    TStackEntry Entry(TX11Desktop& desktop, xcb_window_t wnd) {
        TStackEntry entry;
        entry.Window = wnd;
        if (auto* attrs =
                xcb_get_window_attributes_reply(Conn, xcb_get_window_attributes(Conn, wnd), nullptr)) {
            entry.Viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attrs);
        }
        if (auto* owner = xcb_get_property_reply(
                Conn, xcb_get_property(Conn, 0, wnd, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
                nullptr)) {
            // Owned only when the property holds at least one window id (4 bytes) and that id is
            // not zero.
            entry.Owned = xcb_get_property_value_length(owner) >= 4 &&
                          *static_cast<const xcb_window_t*>(xcb_get_property_value(owner)) != 0;
            std::free(owner);
        }
        // Goes through the desktop's Title so the UTF-8 then Latin-1 fallback is shared.
        entry.Title = desktop.Title(wnd);
        return entry;
    }
};

TX11Desktop::TX11Desktop(const char* display) : d(std::make_unique<Impl>()) {
    int screenIndex = 0;
    d->Conn = xcb_connect(display, &screenIndex);
    // On failure the object still exists with Root 0, so Usable stays false for its whole life.
    if (!d->Conn || xcb_connection_has_error(d->Conn)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d->Conn));
    // Steps to screen screenIndex; an index past the last screen leaves Root 0.
    for (int i = 0; i < screenIndex && it.rem; ++i)
        xcb_screen_next(&it);
    if (it.rem) d->Root = it.data->root;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(d->Conn, &d->Ewmh);
    // HaveEwmh also decides whether the destructor wipes the EWMH state.
    d->HaveEwmh = cookies && xcb_ewmh_init_atoms_replies(&d->Ewmh, cookies, nullptr);
}

TX11Desktop::~TX11Desktop() {
    if (d->HaveEwmh) xcb_ewmh_connection_wipe(&d->Ewmh);
    if (d->Conn) xcb_disconnect(d->Conn);
}

bool TX11Desktop::Usable() const {
    return d->Conn && !xcb_connection_has_error(d->Conn) && d->Root != 0;
}

bool TX11Desktop::WindowManagerRuns() {
    if (!Usable() || !d->HaveEwmh) return false;
    xcb_window_t wm = 0;
    // False when the property is missing or names window 0.
    return xcb_ewmh_get_supporting_wm_check_reply(
               &d->Ewmh, xcb_ewmh_get_supporting_wm_check(&d->Ewmh, d->Root), &wm, nullptr) &&
           wm != 0;
}

std::vector<TStackEntry> TX11Desktop::StackingTopDown() {
    std::vector<TStackEntry> entries;
    if (!Usable()) return entries;
    xcb_ewmh_get_windows_reply_t list;
    // Without a window manager, or when its stacking list can't be read, the root's children are
    // used instead.
    if (!WindowManagerRuns() || !xcb_ewmh_get_client_list_stacking_reply(
                                    &d->Ewmh, xcb_ewmh_get_client_list_stacking(&d->Ewmh, 0), &list, nullptr))
        return RootChildrenTopDown();
    // The EWMH stacking list runs bottom to top, so it is read backwards; "i-- > 0" visits
    // windows_len-1 down to 0 and does nothing for an empty list.
    for (std::uint32_t i = list.windows_len; i-- > 0;)
        entries.push_back(d->Entry(*this, list.windows[i]));
    xcb_ewmh_get_windows_reply_wipe(&list);
    return entries;
}

std::vector<TStackEntry> TX11Desktop::RootChildrenTopDown() {
    std::vector<TStackEntry> entries;
    if (!Usable()) return entries;
    if (auto* tree = xcb_query_tree_reply(d->Conn, xcb_query_tree(d->Conn, d->Root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        // QueryTree also lists children bottom to top, hence the same backward walk.
        for (int i = xcb_query_tree_children_length(tree); i-- > 0;)
            entries.push_back(d->Entry(*this, children[i]));
        std::free(tree);
    }
    return entries;
}

QString TX11Desktop::Title(TXWindowId wnd) {
    if (!Usable()) return {};
    if (d->HaveEwmh) {
        xcb_ewmh_get_utf8_strings_reply_t name;
        if (xcb_ewmh_get_wm_name_reply(&d->Ewmh, xcb_ewmh_get_wm_name(&d->Ewmh, wnd), &name, nullptr)) {
            QString title = QString::fromUtf8(name.strings, int(name.strings_len));
            xcb_ewmh_get_utf8_strings_reply_wipe(&name);
            // An empty UTF-8 name falls through to WM_NAME.
            if (!title.isEmpty()) return title;
        }
    }
    // At most TitleReadUnits * 4 bytes are read; a longer WM_NAME is cut there.
    auto* reply = xcb_get_property_reply(
        d->Conn, xcb_get_property(d->Conn, 0, wnd, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, Impl::TitleReadUnits),
        nullptr);
    QString title;
    if (reply) {
        // Any property type is accepted and its bytes are decoded as Latin-1.
        title = QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(reply)),
                                    xcb_get_property_value_length(reply));
        std::free(reply);
    }
    return title;
}

QRect TX11Desktop::Geometry(TXWindowId wnd) {
    if (!Usable()) return {};
    auto* geometry = xcb_get_geometry_reply(d->Conn, xcb_get_geometry(d->Conn, wnd), nullptr);
    if (!geometry) return {};
    // Width and height are copied out before the reply is freed.
    const int width = geometry->width, height = geometry->height;
    std::free(geometry);
    // Relative to its parent, which is a window manager's frame when one runs.
    auto* onRoot = xcb_translate_coordinates_reply(
        d->Conn, xcb_translate_coordinates(d->Conn, wnd, d->Root, 0, 0), nullptr);
    // Translating the window's own origin to the root gives its position; a window gone between
    // the two requests yields an empty rect.
    if (!onRoot) return {};
    const QRect rect(onRoot->dst_x, onRoot->dst_y, width, height);
    std::free(onRoot);
    return rect;
}

void TX11Desktop::Activate(TXWindowId wnd) {
    if (!Usable() || !wnd) return;
    if (WindowManagerRuns()) {
        // The source value makes the window manager treat the request as coming from a pager.
        xcb_ewmh_request_change_active_window(
            &d->Ewmh, 0, wnd, xcb_ewmh_client_source_type_t(ActivationFromPager), XCB_CURRENT_TIME, XCB_NONE);
    } else {
        // With no window manager the focus is set directly; it reverts to the parent if the window
        // goes away.
        xcb_set_input_focus(d->Conn, XCB_INPUT_FOCUS_PARENT, wnd, XCB_CURRENT_TIME);
    }
    Sync(d->Conn);
}

bool TX11Desktop::HasFocus(TXWindowId wnd) {
    if (!Usable() || !wnd) return false;
    auto* focus = xcb_get_input_focus_reply(d->Conn, xcb_get_input_focus(d->Conn), nullptr);
    if (!focus) return false;
    xcb_window_t at = focus->focus;
    std::free(focus);
    // None and PointerRoot are no window; the root holds every window but is none of them.
    for (int depth = 0;
         depth < MaxFocusDepth && at != XCB_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT && at != d->Root;
         ++depth) {
        // Walks from the focus window up through its parents, so focus on any window nested inside
        // wnd counts; the depth cap ends a chain that never reaches the root.
        if (at == wnd) return true;
        auto* tree = xcb_query_tree_reply(d->Conn, xcb_query_tree(d->Conn, at), nullptr);
        if (!tree) return false;
        at = tree->parent;
        std::free(tree);
    }
    return false;
}

bool TX11Desktop::WaitForFocus(TXWindowId wnd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (HasFocus(wnd)) return true;
        // Focus is checked before the deadline, so a zero or negative timeout still looks once; a
        // broken connection ends the wait.
        if (!Usable() || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(FocusPollIntervalMs));
    }
}

bool TX11Desktop::TypeKey(std::uint32_t keysym) {
    if (!Usable()) return false;
    const xcb_setup_t* setup = xcb_get_setup(d->Conn);
    // Keycodes run from min to max inclusive, e.g. 8..255 gives 248 rows.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* map = xcb_get_keyboard_mapping_reply(
        d->Conn, xcb_get_keyboard_mapping(d->Conn, setup->min_keycode, xcb_keycode_t(count)), nullptr);
    if (!map) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int per = map->keysyms_per_keycode;
    xcb_keycode_t code = 0;
    // The mapping is count rows of per keysyms each; the lowest keycode holding keysym in any
    // column wins.
    for (int i = 0; i < count && !code; ++i)
        for (int j = 0; j < per; ++j)
            if (syms[i * per + j] == keysym) {
                code = xcb_keycode_t(setup->min_keycode + i);
                break;
            }
    std::free(map);
    // Zero means not found: real keycodes start at min_keycode, never 0.
    if (!code) return false;
    xcb_test_fake_input(d->Conn, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(d->Conn, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync(d->Conn);
    return true;
}
