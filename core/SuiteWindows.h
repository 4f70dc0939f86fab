#pragma once
// Looking up the suite's windows, with retries: the board, the bar, the main form, the
// sibling start-up and the classroom network find the windows they look for through it.
// The snapshot and bringing a window to the front need widgets (core/ui/Desktop.h); they
// look the browser, the bar and the console up once, without retries.
#include "platform/WinTypes.h"

#include <QString>

// FindWindow, then up to 3 more immediate tries: at most 4 look-ups.
constexpr int FindWindowTries = 4;
HWND FindWindowRetry(const QString& cls, const QString& caption);
