#pragma once
// What our windows need from the X11 desktop they run on, beyond what Qt offers: an owner
// that the window manager sees also for a window already shown (Qt writes it only when a
// window is mapped), and whether a compositor runs, which decides whether a translucent
// window can blend with what lies below it at all.
//
// Main thread only (Qt's own connection to the X server). Without an X11 platform each does
// nothing and reports what is safe: no compositor.
#include <QPoint>
#include <optional>

class QWindow;

// Makes owner the window's owner (null: none), for Qt and at once for the window manager, so
// a window manager keeps window above owner and in owner's layer (a full-screen one).
void SetWindowOwner(QWindow* window, QWindow* owner);

// True while a compositing manager owns the screen's _NET_WM_CM_Sn selection.
bool CompositorRunning();

// Where the window's top-left corner really is on the screen, asked of the X server: under a
// reparenting window manager the place Qt last reported can be one relative to the frame.
std::optional<QPoint> WindowScreenPosition(QWindow* window);
