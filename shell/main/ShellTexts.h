#pragma once
// The hidden main form's own texts and places: the tray icon and its menu, where the tray
// menu and the bar go, and when the siblings are launched. Its window identity and the
// commands the sibling programs send it are part of the suite's contract (core/Suite.h).
#include "core/Suite.h"

// The tray menu opens this many logical pixels above the pointer.
constexpr int TrayMenuAbovePointerLogical = 60;

// BAR_ABOVE_CONSOLE: this many logical pixels above the work area's bottom.
constexpr int BarAboveConsoleLogical = 181;

// The tray icon and its menu.
constexpr const char* TrayTipText = "沐知桥";
constexpr const char* AboutMiText = "关于...";
constexpr const char* ExitMiText = "退出";

// The start-up worker waits this long before it launches the siblings.
constexpr int StartupDelayMs = 100;
