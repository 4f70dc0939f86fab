#pragma once
// The two shell utilities that need widgets: the desktop snapshot, which keeps the suite's own
// windows out of the picture, and bringing one of our windows to the front. Apart from
// core/ so that the layers below the windows (the classroom network) link no widget module.
#include "platform/WinTypes.h"

#include <QImage>
#include <cstdint>

// Copies the primary display (flag 1: whole monitor, hiding the bar first; 0: work area;
// other non-zero: whole monitor, nothing hidden).
QImage CaptureScreen(std::uint8_t wholeMonitor);
// Shows a window of ours in front while the multi-window console has the input.
void ForceForeground(const HWND& wnd);
