#pragma once
// The hidden main form's window interface (its window identity, the tray icon's callback
// and the commands the sibling programs send it), the multi-window console as the shell
// starts and wakes it, and the texts of the tray and the sibling start-up.
#include "platform/WinTypes.h"
#include "shell/Room.h"

// The hidden main form's window, as the bar and the sibling programs find it.
constexpr const char* NavMainFormClass = "FMTNavMainForm";
constexpr const char* NavMainFormCaption = "NavMainForm";

// The tray icon's callback: lParam is the mouse message on the icon.
constexpr UINT WM_TRAY_NOTIFY = WM_USER + 1;
constexpr LPARAM WM_MOUSEMOVE = 0x200;
constexpr LPARAM WM_LBUTTONDOWN = 0x201;
constexpr LPARAM WM_LBUTTONDBLCLK = 0x203;
constexpr LPARAM WM_RBUTTONDOWN = 0x204;
// The tray menu opens this many logical pixels above the pointer.
constexpr int TrayMenuAbovePointerLogical = 60;

// Commands from the sibling programs (and the bar) to the hidden main form, told by wParam.
constexpr UINT WM_SHELL_COMMAND = WM_USER + 300;
constexpr WPARAM SHELL_PLACE_BAR = 0;     // lParam: one of the BAR_ lines below
constexpr WPARAM SHELL_OPEN_SNAPSHOT = 1; // lParam not read
constexpr WPARAM SHELL_ROOM_ALIVE = 2;    // lParam 0: the Room program is gone
constexpr WPARAM SHELL_SET_FLAG3 = 3;     // accepted, no effect
constexpr WPARAM SHELL_HIDE_BAR = 4;      // lParam non-zero: hide the bar's buttons
constexpr WPARAM SHELL_SET_FLAG5 = 5;     // accepted, no effect
// Lines SHELL_PLACE_BAR puts the bar's bottom edge on.
constexpr LPARAM BAR_AT_MONITOR_BOTTOM = 1;
constexpr LPARAM BAR_ABOVE_CONSOLE = 2;
constexpr LPARAM BAR_AT_WORK_BOTTOM = 3;
// BAR_ABOVE_CONSOLE: this many logical pixels above the work area's bottom.
constexpr int BarAboveConsoleLogical = 181;

// The multi-window console. Executables in order of preference, started without arguments.
constexpr const char* QuadrixExeNames[] = {"Quadrix.exe", "QuadrixDog.exe"};
constexpr int QuadrixExeCount = 2;
constexpr const char* QuadrixWindowClass = "FMTQxMainForm";
constexpr const char* QuadrixWindowCaption = "QxMainForm";
constexpr UINT WM_QUADRIX_COMMAND = WM_USER + 100;

// The tray icon and its menu.
constexpr const char* TrayTipText = "沐知桥";
constexpr const char* AboutMiText = "关于...";
constexpr const char* ExitMiText = "退出";

// A streaming module that is present but did not start. "&" is part of the text.
constexpr const char* ZoairStartFailedText = "没有找到直播&投屏模块，请与技术人员联系！";

// The start-up worker waits this long before it launches the siblings.
constexpr int StartupDelayMs = 100;
