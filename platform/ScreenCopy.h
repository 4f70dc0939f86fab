#pragma once
// Copies of what the X server shows: the desktop snapshot the board annotates is taken here,
// from the root window, so it holds every window on the display, ours and other programs'.
#include <QImage>
#include <QRect>

// Copies a rectangle of the desktop (physical pixels). Main thread only. A null image when
// nothing could be copied.
QImage GrabScreenRect(const QRect& rect);
