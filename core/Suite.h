#pragma once
// The contract between the suite's programs: every window class and caption one program looks
// up in another, every executable name the shell starts, every message number with its
// wParam/lParam codes and answers, every data-copy id and how long a sender waits. The sibling
// programs rely on these values byte for byte; nothing here may change on one side alone.
#include "platform/WinTypes.h"

#include <cstdint>

// ---- The program-wide registered message -------------------------------------------------
// Identifier of the message registered as "WM_ZELMO_RUD": set once at start-up, before
// anything else runs; a second copy of the program broadcasts it.
extern UINT WM_ZELMO_RUD;
inline constexpr const char* ZelmoRudName = "WM_ZELMO_RUD";
// The single-instance marker carries the same name as the message.
inline constexpr const char* SingleInstanceMutexName = "WM_ZELMO_RUD";

// A widget that stands for one of our bus windows carries that window's class in this property,
// so the window can be traced back to its widget without guessing from the C++ class name.
inline constexpr const char* BusClassProperty = "rudshellBusClass";

// ---- The hidden main form ------------------------------------------------------------------
// As the bar and the sibling programs find it.
constexpr const char* NavMainFormClass = "FMTNavMainForm";
constexpr const char* NavMainFormCaption = "NavMainForm";

// The tray icon's callback: lParam is the mouse message on the icon.
constexpr UINT WM_TRAY_NOTIFY = WM_USER + 1;
constexpr LPARAM WM_MOUSEMOVE = 0x200;
constexpr LPARAM WM_LBUTTONDOWN = 0x201;
constexpr LPARAM WM_LBUTTONDBLCLK = 0x203;
constexpr LPARAM WM_RBUTTONDOWN = 0x204;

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

// ---- Windows of our own the others look for ---------------------------------------------
constexpr const char* BarWindowClass = "FMTBtnForm";
constexpr const char* BarWindowCaption = "按钮窗口";
// The full-screen board.
constexpr const char* BoardFormClass = "FMTBoardForm";
constexpr const char* BoardFormCaption = "黑板";
// A browser window of the suite, kept out of the desktop snapshot and closed (WM_CLOSE, sent)
// before the board opens.
constexpr const char* BrowserWindowClass = "FMTMainBrowserForm";
constexpr const char* BrowserWindowCaption = "沐知桥";
constexpr int BrowserCloseTimeoutMs = 300;

// The image-compare window: told (posted, wParam 0, lParam 0) after the board, closing on an
// annotated snapshot, wrote its last page back to "tmp.jpg" in the shell's folder.
constexpr const char* ImgViewWindowClass = "FMTImgViewForm";
constexpr const char* ImgViewWindowCaption = "同屏比较";
constexpr UINT WM_IMGVIEW_UPDATE = WM_USER + 1;
// The desktop snapshot the board annotates, in the shell's folder.
constexpr const char* SnapshotFileName = "tmp.jpg";

// ---- The Room program ----------------------------------------------------------------------
// Executables, in order of preference; started without arguments.
constexpr const char* RoomExeNames[] = {"RudRoom.exe", "RudRoomDog.exe", "RudRoomStandard.exe",
                                        "RudRoomLive.exe"};
constexpr int RoomExeCount = 4;
// The one whose version the about box shows.
constexpr const char* RoomVersionExeName = "RudRoom.exe";

// Its main window. The shell looks it up by the caption alone (any class).
constexpr const char* RoomWindowClass = "FMTRoomMainForm";
constexpr const char* RoomWindowCaption = "RoomMainForm";

// Requests and queries to the main window, told by wParam.
constexpr UINT WM_ROOM_COMMAND = WM_USER + 200;
constexpr WPARAM ROOM_QUERY_STATUS = 1;  // lParam 0, sent; the answer below
constexpr WPARAM ROOM_REQUEST_EXIT = 2;  // lParam RoomRequestExitLParam, sent; the Room ends itself
constexpr WPARAM ROOM_BAR_HIDDEN = 4;    // lParam as SHELL_HIDE_BAR arrived, posted
constexpr WPARAM BAR_BUTTON_CLICK = 100; // lParam BarButtonClickLParam, posted (check-in button)
constexpr LPARAM RoomQueryStatusLParam = 0;
constexpr LPARAM RoomRequestExitLParam = 3;
constexpr LPARAM BarButtonClickLParam = 1;

// Answers to ROOM_QUERY_STATUS; 0 or no answer counts as not answered.
constexpr LRESULT ROOM_STATUS_NONE = 0;
constexpr LRESULT ROOM_STATUS_ALIVE = 1;
constexpr LRESULT ROOM_STATUS_CHECKIN = 2; // running and wanting the check-in button

// How long the shell waits for the Room's window procedure.
constexpr int RoomQueryTimeoutMs = 100;
constexpr int RoomExitTimeoutMs = 300;

// The data-copy message with the folder of exported pages (UTF-16 path): wParam and dwData.
constexpr WPARAM ROOM_SAVE_FOLDER = 12;
constexpr std::uint64_t ROOM_COPYDATA_ID = 12;
// How long the board waits for the Room's window procedure to take the folder.
constexpr int RoomSaveFolderTimeoutMs = 300;

// ---- The multi-window console ----------------------------------------------------------------
// Executables in order of preference, started without arguments.
constexpr const char* QuadrixExeNames[] = {"Quadrix.exe", "QuadrixDog.exe"};
constexpr int QuadrixExeCount = 2;
constexpr const char* QuadrixWindowClass = "FMTQxMainForm";
constexpr const char* QuadrixWindowCaption = "QxMainForm";
constexpr UINT WM_QUADRIX_COMMAND = WM_USER + 100;
// The bar's console button: WM_QUADRIX_COMMAND with BAR_BUTTON_CLICK, BarButtonClickLParam.
// The console's input window: ForceForeground acts only while it exists.
constexpr const char* ConsoleWindowClass = "FMTStationForm";
constexpr const char* ConsoleWindowCaption = "多视窗控制台";

// ---- The streaming module ------------------------------------------------------------------
// Executable in the shell's folder, started without arguments.
constexpr const char* ZoairExeName = "Zoair.exe";
constexpr const char* ZoairFormClass = "FMTZoairForm";
constexpr const char* ZoairFormCaption = "ZoairForm";
// Its player window, present while team streams are shown.
constexpr const char* PlayerWindowClass = "SDL_app";
constexpr const char* PlayerWindowCaption = "沐知桥";

// Command message to the main window (wParam ZOAIR_STREAM_STOP, lParam 0).
constexpr UINT WM_ZOAIR_COMMAND = WM_USER + 100;

// dwData of every data-copy message to the main window, and the module's receive buffer.
constexpr std::uint64_t ZOAIR_COPYDATA_ID = 12;
constexpr std::int32_t CopyBufferSizeBytes = 1'048'576;
// A payload is UTF-16LE without terminator; the longest text that fits the buffer.
constexpr int ZoairCopyBufferUnits = CopyBufferSizeBytes / 2;

// Kinds of data-copy messages (wParam) and of WM_ZOAIR_COMMAND.
constexpr WPARAM ZOAIR_TEAM_LIST = 4;   // JSON array of {"ip","name"} of the online teams
constexpr WPARAM ZOAIR_STREAM_LIST = 6; // JSON array of "rtsp://<ip>:5000/"
constexpr WPARAM ZOAIR_STREAM_STOP = 7; // WM_ZOAIR_COMMAND: show no team stream
constexpr WPARAM ZOAIR_LOGIN_KEY = 8;   // a projection device's key; answer 1 accepts it

// The module's answer to ZOAIR_LOGIN_KEY that accepts the device.
constexpr LRESULT ZoairLoginKeyAccepted = 1;

// How long a sender waits for the module's window procedure.
constexpr int ZoairTeamListTimeoutMs = 3000;
constexpr int ZoairStreamListTimeoutMs = 300;
constexpr int ZoairLoginKeyTimeoutMs = 300;
constexpr int ZoairStreamStopTimeoutMs = 300;
