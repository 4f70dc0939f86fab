/*
 * Tries the look-up FindWindowTries times back to back, without pausing, and returns a null handle
 * when every try fails.
 */
#include "core/SuiteWindows.h"

#include "platform/WindowBus.h"

HWND FindWindowRetry(const QString& cls, const QString& caption) {
    for (int attempt = 0; attempt < FindWindowTries; ++attempt) {
        HWND wnd = FindWindow(cls, caption);
        if (wnd) return wnd;
    }
    return HWND();
}
