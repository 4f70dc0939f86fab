#pragma once
#include <QImage>
#include <QRect>

// Copies a rectangle of the desktop (physical pixels). Main thread only. A null image when
// nothing could be copied.
QImage GrabScreenRect(const QRect& rect);
