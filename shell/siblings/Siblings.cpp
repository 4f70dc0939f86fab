#include "shell/siblings/Siblings.h"

#include "core/Files.h"
#include "core/Suite.h"
#include "core/SuiteWindows.h"
#include "platform/Dialogs.h"
#include "platform/WindowBus.h"
#include "shell/siblings/SiblingTexts.h"

#include <QFileInfo>

std::shared_ptr<TProcess> QuadrixExecInfo;
std::shared_ptr<TProcess> RoomExecInfo;
std::shared_ptr<TProcess> ZoairExecInfo;

namespace {

QString WithSlash(QString folder) {
    if (!folder.endsWith('/')) folder += '/';
    return folder;
}

// Starts folder + name; a failed start keeps the handle of an earlier one, so a process the
// shell did start is still stopped at exit.
void StartInto(std::shared_ptr<TProcess>& handle, const QString& folder, const QString& name) {
    if (auto process = TProcess::Start(folder + name, folder)) handle = std::move(process);
}

// The console and the Room program: nothing while a window with their caption exists (any
// class), else the first of their executables that is present.
void StartUnlessShown(std::shared_ptr<TProcess>& handle, const char* caption, const char* const* names,
                      int count, const QString& folder) {
    if (FindWindowRetry({}, QString::fromUtf8(caption))) return;
    const QString name = FirstExistingExe(folder, names, count);
    if (!name.isEmpty()) StartInto(handle, WithSlash(folder), name);
}

} // namespace

QString FirstExistingExe(const QString& folder, const char* const* names, int count) {
    const QString dir = WithSlash(folder);
    for (int i = 0; i < count; ++i)
        if (QFileInfo(dir + QString::fromUtf8(names[i])).isFile()) return QString::fromUtf8(names[i]);
    return {};
}

void StartZoair(const QString& folder) {
    const QString dir = WithSlash(folder);
    const QString name = QString::fromUtf8(ZoairExeName);
    if (!QFileInfo(dir + name).isFile()) return;
    ZoairExecInfo = TProcess::Start(dir + name, dir);
    if (!ZoairExecInfo) Dialogs().ShowError(QString::fromUtf8(ZoairStartFailedText));
}
void StartZoair() {
    StartZoair(GetAppPath());
}

void StartQuadrix(const QString& folder) {
    StartUnlessShown(QuadrixExecInfo, QuadrixWindowCaption, QuadrixExeNames, QuadrixExeCount, folder);
}
void StartQuadrix() {
    StartQuadrix(GetAppPath());
}

void StartRoom(const QString& folder) {
    StartUnlessShown(RoomExecInfo, RoomWindowCaption, RoomExeNames, RoomExeCount, folder);
}
void StartRoom() {
    StartRoom(GetAppPath());
}

void LaunchSiblings(const QString& folder, const std::function<void()>& showBar) {
    if (!FindWindowRetry(QString::fromUtf8(ZoairFormClass), {})) StartZoair(folder);
    if (showBar) showBar();
    StartQuadrix(folder);
    StartRoom(folder);
}
void LaunchSiblings(const std::function<void()>& showBar) {
    LaunchSiblings(GetAppPath(), showBar);
}

int CloseRoom() {
    const HWND room = FindWindowRetry({}, QString::fromUtf8(RoomWindowCaption));
    if (room)
        return SendMessageTimeout(room, WM_ROOM_COMMAND, ROOM_REQUEST_EXIT, RoomRequestExitLParam,
                                  RoomExitTimeoutMs)
                   ? 1
                   : 0;
    // One that already ended is fine: Terminate only reports it.
    if (RoomExecInfo) RoomExecInfo->Terminate();
    return 1;
}

bool StopSiblingsForExit() {
    if (CloseRoom() <= 0) return false;
    if (ZoairExecInfo) {
        ZoairExecInfo->Terminate();
        ZoairExecInfo.reset();
    }
    if (QuadrixExecInfo) QuadrixExecInfo->Terminate();
    return true;
}
