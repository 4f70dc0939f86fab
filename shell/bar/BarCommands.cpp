// The bar's buttons and its 100 ms timer: the board toggled over a fresh snapshot or blank,
// the sibling programs woken, the Room program polled, a slide show paged back and the
// screen-mode dialog opened.
#include "board/ui/BoardForm.h"
#include "core/Files.h"
#include "core/Suite.h"
#include "core/SuiteWindows.h"
#include "core/ZoDisplay.h"
#include "core/ui/Desktop.h"
#include "net/ClassroomState.h"
#include "net/ui/ScreenForm.h"
#include "platform/DesktopWindows.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "platform/WindowBus.h"
#include "shell/bar/BarImage.h"
#include "shell/bar/BarTexts.h"
#include "shell/bar/BtnForm.h"
#include "shell/siblings/Siblings.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <cstdint>

namespace {

HWND FindQuadrixMain() {
    return FindWindowRetry(QString::fromUtf8(QuadrixWindowClass), QString::fromUtf8(QuadrixWindowCaption));
}
HWND FindRoomMain() {
    return FindWindowRetry(QString::fromUtf8(RoomWindowClass), QString::fromUtf8(RoomWindowCaption));
}
bool ConsoleShown() {
    const HWND console =
        FindWindowRetry(QString::fromUtf8(ConsoleWindowClass), QString::fromUtf8(ConsoleWindowCaption));
    return console && IsWindowVisible(console);
}
QString SnapshotPath() {
    return GetAppPath() + QString::fromUtf8(SnapshotFileName);
}
// Lets the application run its pending work for ms, as a wait that keeps the program alive.
void WaitProcessingEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

HWND FindQuadrixWindow(bool prompt) {
    const HWND wnd = FindQuadrixMain();
    if (wnd || !prompt) return wnd;
    if (!Dialogs().AskYesNo(QString::fromUtf8(QuadrixMissingText), QString(), TDialogIcon::Information))
        return HWND();
    StartQuadrix();
    return FindQuadrixMain();
}

HWND FindRoomWindow(bool prompt) {
    const HWND wnd = FindRoomMain();
    if (wnd || !prompt) return wnd;
    if (!Dialogs().AskYesNo(QString::fromUtf8(RoomMissingText), QString(), TDialogIcon::Information))
        return HWND();
    StartRoom();
    for (int look = 0; look < RoomStartLooks; ++look) {
        if (const HWND started = FindRoomMain()) return started;
        WaitProcessingEvents(RoomStartLookIntervalMs);
    }
    return HWND();
}

void TBtnForm::ClearBoardPages() {
    if (BoardForm) BoardForm->ClearAllPages();
}

void TBtnForm::SetRoomAlive(bool alive) {
    if (Poll.Set(alive)) ClearBoardPages();
}

void TBtnForm::SetParentForm(QWidget* form) {
    // The bar belongs to the board while it is shown, so it stays above it: a window manager
    // keeps an owned window above its owner and in the owner's layer, also when the board
    // is full screen above every panel. The bar is shown already, so the owner must reach
    // the window manager now, not at the next show.
    if (!windowHandle()) return;
    SetWindowOwner(windowHandle(), form ? form->windowHandle() : nullptr);
    if (form) raise();
}

void TBtnForm::MainImageClick() {
    if (!BoardForm) return;
    // The click decides now. The waits below on other programs run the commands they send
    // meanwhile, and one may open the board (a sibling's snapshot): what it did stands, and
    // the click, come to nothing, does not undo it.
    const bool opening = BoardForm->isHidden();
    const std::uint64_t opensBefore = BoardForm->OpenCount;
    QPointer<TBtnForm> self(this);
    const auto decisionStands = [&] {
        return self && BoardForm && BoardForm->isHidden() == opening && BoardForm->OpenCount == opensBefore;
    };
    const bool consoleShown = ConsoleShown();
    if (!decisionStands()) return;
    QString fileName;
    if (opening) {
        RefreshDisplays();
        if (!consoleShown) {
            fileName = SnapshotPath();
            const QImage snapshot = CaptureScreen(1);
            if (snapshot.isNull() || !snapshot.save(fileName, "JPG"))
                throw AppException(QString::fromUtf8(SnapshotWriteFailedText).arg(fileName));
        }
        const HWND browser =
            FindWindowRetry(QString::fromUtf8(BrowserWindowClass), QString::fromUtf8(BrowserWindowCaption));
        if (browser && IsWindowVisible(browser))
            SendMessageTimeout(browser, WM_CLOSE, 0, 0, BrowserCloseTimeoutMs);
    }
    if (!decisionStands()) return;
    BoardForm->setVisible(opening);
    const bool boardShown = BoardForm->isVisible();
    if (boardShown) {
        BoardForm->raise();
        BoardForm->activateWindow();
        SetParentForm(BoardForm);
        BoardForm->OpenBoard(fileName, mdBoard);
        raise();
    } else {
        SetParentForm(nullptr);
        const HWND imgView =
            FindWindowRetry(QString::fromUtf8(ImgViewWindowClass), QString::fromUtf8(ImgViewWindowCaption));
        if (imgView && BoardForm->IsImageMode()) {
            BoardForm->SaveLastPage(SnapshotPath());
            PostMessage(imgView, WM_IMGVIEW_UPDATE, 0, 0);
        }
    }
    setUpdatesEnabled(false);
    SetMainBitmap(consoleShown);
    setUpdatesEnabled(true);
    const HWND nav =
        FindWindowRetry(QString::fromUtf8(NavMainFormClass), QString::fromUtf8(NavMainFormCaption));
    if (nav)
        PostMessage(nav, WM_SHELL_COMMAND, SHELL_PLACE_BAR,
                    boardShown     ? BAR_AT_MONITOR_BOTTOM
                    : consoleShown ? BAR_ABOVE_CONSOLE
                                   : BAR_AT_WORK_BOTTOM);
}

void TBtnForm::OpenBoardOnSnapshot() {
    if (!BoardForm) return;
    BoardForm->SetDisplay(GetPrimaryDisplay());
    BoardForm->OpenBoard(SnapshotPath(), mdImage);
    QPointer<TBtnForm> self(this);
    QApplication::processEvents();
    if (!self || !BoardForm) return;
    SetParentForm(BoardForm);
    BoardForm->raise();
    BoardForm->activateWindow();
}

void TBtnForm::QuadrixImageClick() {
    if (const HWND wnd = FindQuadrixWindow(true))
        PostMessage(wnd, WM_QUADRIX_COMMAND, BAR_BUTTON_CLICK, BarButtonClickLParam);
    RefreshDisplays();
}

void TBtnForm::CheckinImageClick() {
    // A press while the button's own wait for a starting Room program runs would start a
    // second one before the first one's window exists.
    if (CheckinWaiting) return;
    CheckinWaiting = true;
    QPointer<TBtnForm> self(this);
    HWND wnd;
    try {
        wnd = FindRoomWindow(true);
    } catch (...) {
        if (self) self->CheckinWaiting = false;
        throw;
    }
    if (!self) return;
    CheckinWaiting = false;
    if (wnd) PostMessage(wnd, WM_ROOM_COMMAND, BAR_BUTTON_CLICK, BarButtonClickLParam);
}

void TBtnForm::TeamImageClick() {
    if (!ScreenForm) ScreenForm = new TScreenForm();
    ScreenForm->show();
    ScreenForm->raise();
    ScreenForm->activateWindow();
}

void TBtnForm::PptUpImageClick() {
    TurnSlide();
}

void TBtnForm::RoomPoll() {
    const HWND wnd = FindRoomWindow(false);
    LRESULT answer = ROOM_STATUS_NONE;
    const bool delivered = wnd && SendMessageTimeout(wnd, WM_ROOM_COMMAND, ROOM_QUERY_STATUS,
                                                     RoomQueryStatusLParam, RoomQueryTimeoutMs, &answer);
    if (Poll.Tick(bool(wnd), delivered, answer)) ClearBoardPages();
}

void TBtnForm::HideTimerTimer() {
    // The send to the Room program may run other work meanwhile (a message to us, a close).
    QPointer<TBtnForm> self(this);
    RoomPoll();
    if (!self) return;
    CheckinImage->setVisible(CheckinVisible(HasRoom, Poll));
    ++BarTicks;
    if (BarTicks % SlideShowCheckEveryTicks == 0) {
        const bool shown = FindSlideShow() != 0 && !BtnLayout->isHidden();
        if (PptUpImage->isHidden() == shown) PptUpImage->setVisible(shown);
    }
    TeamImage->setVisible(!TeamScreenMapEmpty());
    SetComposited(CompositorCheck());
    LayoutRow();
    Fade();
}

TXWindow TBtnForm::FindSlideShow() {
    if (!Desktop) Desktop = std::make_unique<TX11Desktop>();
    if (!Desktop->Usable()) return 0;
    return FindSlideShowIn(Desktop->StackingTopDown(), TXWindow(winId()), &SlideShowKind);
}

void TBtnForm::TurnSlide() {
    const TXWindow wnd = FindSlideShow();
    if (!wnd) return;
    Desktop->Activate(wnd);
    // Both kinds of slide show page back with the Left key; never typed into another window.
    if (Desktop->WaitForFocus(wnd, SlideShowFocusWaitMs)) Desktop->TypeKey(LeftKeysym);
    raise();
    Desktop->Activate(wnd);
}
