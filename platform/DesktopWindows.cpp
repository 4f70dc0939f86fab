/*
 * Queries the X server over Qt's own xcb connection, which QtConnection supplies, or null off X11,
 * and every function then returns early with a neutral result. Each xcb reply is freed with
 * std::free once its fields are read.
 */
#include "platform/DesktopWindows.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* QtConnection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Null without a GUI application or when the Qt platform is not xcb.
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Creates the atom if it does not exist yet (only_if_exists is 0); returns XCB_ATOM_NONE when the
// reply fails.
xcb_atom_t Atom(xcb_connection_t* c, const QByteArray& name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

void SetWindowOwner(QWindow* window, QWindow* owner) {
    if (!window) return;
    // Qt's transient parent is always set, even when no native window exists yet.
    window->setTransientParent(owner);
    xcb_connection_t* c = QtConnection();
    // A window not made yet gets the owner from Qt when it is first shown.
    if (!c || !window->handle()) return;
    const xcb_window_t id = xcb_window_t(window->winId());
    if (owner) {
        // winId makes the owner's native window if it has none yet.
        const xcb_window_t ownerId = xcb_window_t(owner->winId());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &ownerId);
    } else {
        xcb_delete_property(c, id, XCB_ATOM_WM_TRANSIENT_FOR);
    }
    // Pushes the request to the server now, since no reply is awaited that would flush it.
    xcb_flush(c);
}

bool CompositorRunning() {
    xcb_connection_t* c = QtConnection();
    if (!c) return false;
    // The selection is per X screen: the one $DISPLAY names, which Qt opened. Asked on every
    // tick of the bar, so its name is looked up once.
    static const xcb_atom_t selection = [c] {
        char* host = nullptr;
        int display = 0, screen = 0;
        // A null name parses $DISPLAY; on failure the screen stays 0.
        if (xcb_parse_display(nullptr, &host, &display, &screen)) std::free(host);
        // For example, screen 0 asks for _NET_WM_CM_S0.
        return Atom(c, "_NET_WM_CM_S" + QByteArray::number(screen));
    }();
    if (selection == XCB_ATOM_NONE) return false;
    auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

std::optional<QPoint> WindowScreenPosition(QWindow* window) {
    xcb_connection_t* c = QtConnection();
    if (!c || !window || !window->handle()) return std::nullopt;
    // Translates the window's own (0, 0) into coordinates of the first screen's root window.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window->winId()), root, 0, 0), nullptr);
    if (!reply) return std::nullopt;
    const QPoint at(reply->dst_x, reply->dst_y);
    std::free(reply);
    return at;
}
