#pragma once
// Keys typed on an X server of the test's own through its test extension.
#include <QByteArray>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace testutil {

// Keys typed through the X server's test extension, as a teacher would type them.
class TKeyboard {
public:
    explicit TKeyboard(const QByteArray& display) { Conn = xcb_connect(display.constData(), nullptr); }
    ~TKeyboard() {
        if (Conn) xcb_disconnect(Conn);
    }
    bool Usable() const { return Conn && !xcb_connection_has_error(Conn); }
    bool Press(xcb_keysym_t keysym) {
        const xcb_keycode_t code = KeycodeOf(keysym);
        if (!code) return false;
        xcb_test_fake_input(Conn, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(Conn, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(Conn);
        return true;
    }

private:
    xcb_keycode_t KeycodeOf(xcb_keysym_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(Conn);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            Conn, xcb_get_keyboard_mapping(Conn, setup->min_keycode, xcb_keycode_t(count)), nullptr);
        if (!reply) return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int per = reply->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        for (int i = 0; i < count && !found; ++i)
            for (int j = 0; j < per; ++j)
                if (syms[i * per + j] == keysym) {
                    found = xcb_keycode_t(setup->min_keycode + i);
                    break;
                }
        free(reply);
        return found;
    }
    xcb_connection_t* Conn = nullptr;
};
constexpr xcb_keysym_t KeyUp = 0xff52;
constexpr xcb_keysym_t KeyDown = 0xff54;
constexpr xcb_keysym_t KeyReturn = 0xff0d;

} // namespace testutil
