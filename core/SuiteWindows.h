#pragma once
// Looking up the suite's windows, with retries (every sibling window is found through it).
// The snapshot and bringing a window to the front need widgets: core/ui/Desktop.h.
#include "platform/WinTypes.h"

#include <QString>

// FindWindow, then up to 3 more immediate tries: at most 4 look-ups.
constexpr int FindWindowTries = 4;
HWND FindWindowRetry(const QString& cls, const QString& caption);
