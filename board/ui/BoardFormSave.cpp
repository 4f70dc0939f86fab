// The board's save commands: every page as a JPEG file named by its position, into a folder the
// teacher picks or into the private "Save" folder handed to the Room program.
#include "board/model/BoardTexts.h"
#include "board/render/PageExport.h"
#include "board/ui/BoardForm.h"
#include "board/ui/BoardUiTexts.h"
#include "core/Files.h"
#include "core/Suite.h"
#include "core/SuiteWindows.h"
#include "core/Text.h"
#include "platform/Dialogs.h"
#include "platform/WindowBus.h"

namespace {

constexpr const char* ExportExtension = ".jpg";

} // namespace

void TBoardForm::SaveImgClick() {
    // Without the Room program there is only one place to save to: ask for it at once.
    if (!Host || !Host->RoomAlive()) {
        LocalImgClick();
        return;
    }
    PopupRule(SaveRect, SaveImg);
    UpdateToolbar();
}

void TBoardForm::SaveAllPages(const QString& folder) {
    // A page that fails ends the command: the pages after it are not written.
    for (std::size_t i = 0; i < Model.Pages.size(); ++i)
        SavePageToFile(*Model.Pages[i], folder + QString::number(i) + QString::fromLatin1(ExportExtension));
}

void TBoardForm::LocalImgClick() {
    QString folder = Dialogs().ChooseFolder(QString::fromUtf8(ChooseSaveFolderCaption), QString());
    if (folder.isEmpty()) return;
    if (!folder.endsWith(u'/')) folder += u'/';
    SaveAllPages(folder);
}

void TBoardForm::NetImgClick() {
    // The folder holds exactly this save's pages when the Room program takes it over.
    const QString folder = GetTempDir(QString::fromUtf8(SaveDirName));
    EmptyDirectory(folder);
    SaveAllPages(folder);
    const HWND room =
        FindWindowRetry(QString::fromUtf8(RoomWindowClass), QString::fromUtf8(RoomWindowCaption));
    // Without the Room program the pages stay in the folder and the board stays open.
    if (!room) return;
    // The board closes as its close button closes it (popups, toolbar, then through the bar)
    // before the Room program is told.
    CloseImgClick();
    // Whether the Room program took it in time is not asked: the board is closed already.
    SendCopyData(room, ROOM_SAVE_FOLDER, ROOM_COPYDATA_ID, Utf16LeBytes(folder), RoomSaveFolderTimeoutMs);
}
