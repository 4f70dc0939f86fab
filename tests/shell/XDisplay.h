#pragma once
// The test's own connection to the X server a real program runs on: finds top-level windows
// by title (through the program's own desktop reader, so a window manager's frames are seen
// through), reads the screen back and moves, clicks, drags and turns the wheel through XTest
// as a teacher's mouse would.
#include "platform/X11Desktop.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace siblingfakes {

// X button numbers.
constexpr std::uint8_t LeftButton = 1;
constexpr std::uint8_t RightButton = 3;
constexpr std::uint8_t WheelAwayButton = 4;
constexpr std::uint8_t WheelTowardButton = 5;

// What the X server knows of a top-level window.
struct TXWindow {
    xcb_window_t Id = 0;
    bool Viewable = false;
    QRect Geometry;
};

// The test's own connection to the program's X server: finds windows by title, reads the
// screen and clicks as a teacher would.
class TXDisplay {
public:
    explicit TXDisplay(const QByteArray& display) : Desktop(display.constData()) {
        Conn = xcb_connect(display.constData(), nullptr);
    }
    ~TXDisplay() {
        if (Conn) xcb_disconnect(Conn);
    }
    bool Usable() const { return Conn && !xcb_connection_has_error(Conn) && Desktop.Usable(); }

    // The topmost top-level window titled title: as the window manager stacks it, or, for a
    // window no manager holds (none runs, or it was hidden), among the root's children.
    std::optional<TXWindow> FindByTitle(const QString& title) {
        for (const TStackEntry& entry : Desktop.StackingTopDown())
            if (entry.Title == title)
                return TXWindow{entry.Window, entry.Viewable, Desktop.Geometry(entry.Window)};
        for (const TStackEntry& entry : Desktop.RootChildrenTopDown())
            if (entry.Title == title)
                return TXWindow{entry.Window, entry.Viewable, Desktop.Geometry(entry.Window)};
        return std::nullopt;
    }

    QImage Grab(const QRect& area) {
        auto* reply = xcb_get_image_reply(Conn,
                                          xcb_get_image(Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, Root(),
                                                        int16_t(area.x()), int16_t(area.y()),
                                                        uint16_t(area.width()), uint16_t(area.height()), ~0u),
                                          nullptr);
        if (!reply) return {};
        // A 24-bit screen sends 32 bits a pixel, blue first.
        QImage image(xcb_get_image_data(reply), area.width(), area.height(), QImage::Format_RGB32);
        QImage copy = image.copy();
        free(reply);
        return copy;
    }

    void Click(const QPoint& at) {
        MoveTo(at);
        Press(LeftButton);
        Release(LeftButton);
    }
    void MoveTo(const QPoint& at) {
        xcb_test_fake_input(Conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, Root(), int16_t(at.x()),
                            int16_t(at.y()), 0);
        xcb_flush(Conn);
    }
    void Press(std::uint8_t button) {
        xcb_test_fake_input(Conn, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(Conn);
    }
    void Release(std::uint8_t button) {
        xcb_test_fake_input(Conn, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(Conn);
    }
    // One wheel step away from the user (zoom in) or toward (zoom out).
    void Wheel(bool away) {
        const std::uint8_t button = away ? WheelAwayButton : WheelTowardButton;
        Press(button);
        Release(button);
    }

private:
    xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Conn)).data->root; }
    TX11Desktop Desktop;
    xcb_connection_t* Conn = nullptr;
};

} // namespace siblingfakes
