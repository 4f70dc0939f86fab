#pragma once
// The streaming module: a sibling program of the suite. What the shell and the classroom
// network send to it besides the window names (ZoairFormClass, ZoairFormCaption, the
// player window) and the data-copy id and buffer size, which live in NetConstants.h.
#include "net/NetConstants.h"
#include "platform/WinTypes.h"

#include <cstdint>

// Executable in the shell's folder, started without arguments.
constexpr const char* ZoairExeName = "Zoair.exe";

// Command message to the main window (wParam ZOAIR_STREAM_STOP, lParam 0).
constexpr UINT WM_ZOAIR_COMMAND = WM_USER + 100;

// dwData of every data-copy message to the main window.
constexpr std::uint64_t ZOAIR_COPYDATA_ID = ZoairCopyDataId;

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

// A payload is UTF-16LE without terminator; the longest text that fits the buffer.
constexpr int ZoairCopyBufferUnits = CopyBufferSizeBytes / 2;
