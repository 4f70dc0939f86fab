#include "shell/bar/SlideShow.h"

#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xtest.h>

namespace {
constexpr xcb_keysym_t LeftKeysym = 0xff51;
// Source indication of an activation asked for by a pager-like program: honoured at once.
constexpr std::uint32_t ActivationFromPager = 2;
// Waits until the server has handled every request sent so far.
void Sync(xcb_connection_t* conn) {
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}
} // namespace

TXWindow FindSlideShowIn(const std::vector<TStackEntry>& topDown, TXWindow bar, TSlideShowKind* kind) {
    bool below = false;
    for (const TStackEntry& entry : topDown) {
        if (!below) {
            below = entry.Window == bar;
            continue;
        }
        if (!entry.Viewable || entry.Owned) continue;
        if (entry.Title.isEmpty()) continue;
        if (const auto found = SlideShowKindOfTitle(entry.Title)) {
            if (kind) *kind = *found;
            return entry.Window;
        }
    }
    return 0;
}

struct TX11Desktop::Impl {
    xcb_connection_t* Conn = nullptr;
    xcb_ewmh_connection_t Ewmh{};
    bool HaveEwmh = false;
    xcb_window_t Root = 0;

    // True when a window manager says it runs (EWMH supporting-WM check).
    bool WindowManagerRuns() {
        if (!HaveEwmh) return false;
        xcb_window_t wm = 0;
        return xcb_ewmh_get_supporting_wm_check_reply(&Ewmh, xcb_ewmh_get_supporting_wm_check(&Ewmh, Root),
                                                      &wm, nullptr) &&
               wm != 0;
    }

    QString Title(xcb_window_t wnd) {
        if (HaveEwmh) {
            xcb_ewmh_get_utf8_strings_reply_t name;
            if (xcb_ewmh_get_wm_name_reply(&Ewmh, xcb_ewmh_get_wm_name(&Ewmh, wnd), &name, nullptr)) {
                QString title = QString::fromUtf8(name.strings, int(name.strings_len));
                xcb_ewmh_get_utf8_strings_reply_wipe(&name);
                if (!title.isEmpty()) return title;
            }
        }
        auto* reply = xcb_get_property_reply(
            Conn, xcb_get_property(Conn, 0, wnd, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, SlideTitleBufferChars),
            nullptr);
        QString title;
        if (reply) {
            title = QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(reply)),
                                        xcb_get_property_value_length(reply));
            std::free(reply);
        }
        return title;
    }

    TStackEntry Entry(xcb_window_t wnd) {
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
            entry.Owned = xcb_get_property_value_length(owner) >= 4 &&
                          *static_cast<const xcb_window_t*>(xcb_get_property_value(owner)) != 0;
            std::free(owner);
        }
        entry.Title = Title(wnd);
        return entry;
    }
};

TX11Desktop::TX11Desktop(const char* display) : d(std::make_unique<Impl>()) {
    int screenIndex = 0;
    d->Conn = xcb_connect(display, &screenIndex);
    if (!d->Conn || xcb_connection_has_error(d->Conn)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d->Conn));
    for (int i = 0; i < screenIndex && it.rem; ++i)
        xcb_screen_next(&it);
    if (it.rem) d->Root = it.data->root;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(d->Conn, &d->Ewmh);
    d->HaveEwmh = cookies && xcb_ewmh_init_atoms_replies(&d->Ewmh, cookies, nullptr);
}

TX11Desktop::~TX11Desktop() {
    if (d->HaveEwmh) xcb_ewmh_connection_wipe(&d->Ewmh);
    if (d->Conn) xcb_disconnect(d->Conn);
}

bool TX11Desktop::Usable() const {
    return d->Conn && !xcb_connection_has_error(d->Conn) && d->Root != 0;
}

std::vector<TStackEntry> TX11Desktop::StackingTopDown() {
    std::vector<TStackEntry> entries;
    if (!Usable()) return entries;
    std::vector<xcb_window_t> bottomUp;
    xcb_ewmh_get_windows_reply_t list;
    if (d->WindowManagerRuns() &&
        xcb_ewmh_get_client_list_stacking_reply(&d->Ewmh, xcb_ewmh_get_client_list_stacking(&d->Ewmh, 0),
                                                &list, nullptr)) {
        bottomUp.assign(list.windows, list.windows + list.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&list);
    } else if (auto* tree = xcb_query_tree_reply(d->Conn, xcb_query_tree(d->Conn, d->Root), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        bottomUp.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
    }
    for (auto it = bottomUp.rbegin(); it != bottomUp.rend(); ++it)
        entries.push_back(d->Entry(*it));
    return entries;
}

void TX11Desktop::Activate(TXWindow wnd) {
    if (!Usable() || !wnd) return;
    if (d->WindowManagerRuns()) {
        xcb_ewmh_request_change_active_window(
            &d->Ewmh, 0, wnd, xcb_ewmh_client_source_type_t(ActivationFromPager), XCB_CURRENT_TIME, XCB_NONE);
    } else {
        xcb_set_input_focus(d->Conn, XCB_INPUT_FOCUS_PARENT, wnd, XCB_CURRENT_TIME);
    }
    Sync(d->Conn);
}

bool TX11Desktop::TypeLeftKey() {
    if (!Usable()) return false;
    const xcb_setup_t* setup = xcb_get_setup(d->Conn);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* map = xcb_get_keyboard_mapping_reply(
        d->Conn, xcb_get_keyboard_mapping(d->Conn, setup->min_keycode, xcb_keycode_t(count)), nullptr);
    if (!map) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int per = map->keysyms_per_keycode;
    xcb_keycode_t code = 0;
    for (int i = 0; i < count && !code; ++i)
        for (int j = 0; j < per; ++j)
            if (syms[i * per + j] == LeftKeysym) {
                code = xcb_keycode_t(setup->min_keycode + i);
                break;
            }
    std::free(map);
    if (!code) return false;
    xcb_test_fake_input(d->Conn, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(d->Conn, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync(d->Conn);
    return true;
}
