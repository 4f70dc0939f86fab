#pragma once
// The classroom Room program: a sibling program of the suite in the shell's folder. The
// shell starts it, polls it, wakes it, hands it exported pages and asks it to quit, all
// through messages to its main window. Everything the shell sends it and relies on is here.
#include "platform/WinTypes.h"

#include <cstdint>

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
