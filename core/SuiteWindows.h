#pragma once
// How the shell deals with the suite's windows: looking them up with retries, bringing one of
// ours to the front, and the desktop snapshot that keeps the suite's own windows out of it.
#include "platform/WinTypes.h"

#include <QImage>
#include <QString>
#include <cstdint>

// FindWindow, then up to 3 more immediate tries: at most 4 look-ups.
constexpr int FindWindowTries = 4;
HWND FindWindowRetry(const QString& cls, const QString& caption);
// Copies the primary display (flag 1: whole monitor, hiding the bar first; 0: work area;
// other non-zero: whole monitor, nothing hidden).
QImage CaptureScreen(std::uint8_t wholeMonitor);
// Shows a window of ours in front while the multi-window console has the input.
void ForceForeground(const HWND& wnd);
