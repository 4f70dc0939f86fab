#pragma once
// The sibling programs the shell starts from its own folder and stops at exit: the
// streaming module, the multi-window console and the Room program. The shell knows them by
// executable name, by their main windows and by the process handles of the ones it started.
// Everything here runs on the main thread.
#include "platform/Process.h"

#include <QString>
#include <functional>
#include <memory>

// Processes the shell started itself; null while it started none. A handle stays set after
// its process ended (it is a pidfd, so it can never reach a program that reused the pid);
// a later start replaces it.
extern std::shared_ptr<TProcess> QuadrixExecInfo;
extern std::shared_ptr<TProcess> RoomExecInfo;
extern std::shared_ptr<TProcess> ZoairExecInfo;

// The first of names that is a file in folder (links followed); empty when none is.
QString FirstExistingExe(const QString& folder, const char* const* names, int count);

// Each start takes the program folder (GetAppPath() unless given) and starts the chosen
// executable by absolute path, with that folder as working directory and no arguments.
// Streaming module: starts "Zoair.exe" when present; a start that yields no process shows
// the error dialog. The caller checks for its window first.
void StartZoair(const QString& folder);
void StartZoair();
// Console / Room program: nothing when its window exists or no executable is present.
void StartQuadrix(const QString& folder);
void StartQuadrix();
void StartRoom(const QString& folder);
void StartRoom();

// The start-up step: streaming module (unless its window exists), the bar shown (showBar,
// given by the main form that owns the bar), console, Room program.
void LaunchSiblings(const QString& folder, const std::function<void()>& showBar);
void LaunchSiblings(const std::function<void()>& showBar);

// Asks the Room window to quit (300 ms); without one, kills the Room process the shell
// started. > 0: the exit may go on; 0: the Room did not answer in time, stay.
int CloseRoom();

// The exit item's work before the main form closes: CloseRoom, then the streaming module
// and the console the shell started are killed. False (nothing else stopped) when the Room
// asked the shell to stay.
bool StopSiblingsForExit();
