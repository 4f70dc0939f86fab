#pragma once
// The floating button bar: a frameless, always-on-top, translucent tool window at the bottom
// right of the primary display with a row of image buttons (board, multi-window console,
// check-in, team screens, previous slide) and a small collapse button. It drags by its main
// button, collapses to the collapse button and fades while the pointer is elsewhere. Its
// 100 ms timer polls the Room program, looks for a slide show below it and lays out and fades
// the buttons. Only the visible buttons take input: the window's mask is exactly them.
//
// Everything here runs on the main thread. The board closes itself through the bar
// (IBoardHost); the hidden main form moves it and hides its buttons on request.
#include "board/ui/BoardHost.h"
#include "platform/WinTypes.h"
#include "shell/bar/BarImage.h"
#include "shell/bar/BarRules.h"
#include "shell/bar/SlideShow.h"

#include <QObject>
#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>

class QTimer;

class TBusWindow;

// SHELL_HIDE_BAR: which of the bar's parts are visible afterwards.
struct TBarVisibility {
    bool BtnLayout = false;
    bool HideImage = false;
    friend bool operator==(const TBarVisibility&, const TBarVisibility&) = default;
};
TBarVisibility HideBarVisibility(LPARAM hidden, bool collapsed);

// The buttons that take part in the row layout and the hover test.
struct TBarButtons {
    TBarImage* Main = nullptr;
    TBarImage* Quadrix = nullptr;
    TBarImage* Checkin = nullptr;
    TBarImage* Team = nullptr;
};

// The multi-window program's main window; without it and with prompt, the teacher is asked
// whether to start it. Null when it is not there (in the end).
HWND FindQuadrixWindow(bool prompt);
// The Room program's main window; with prompt, as above, then up to 10 looks 300 ms apart.
HWND FindRoomWindow(bool prompt);
constexpr int RoomStartLooks = 10;
constexpr int RoomStartLookIntervalMs = 300;

class TBtnForm : public QWidget, public IBoardHost {
    Q_OBJECT
public:
    static constexpr int TimerIntervalMs = 100;

    // A top-level window of its own (no Qt parent), deleted by the main form. Created hidden
    // at the bottom right of the work area.
    TBtnForm();
    ~TBtnForm() override;

    // ---- Place (logical units of the primary display) ----
    int Top() const { return PosLogical.y(); }
    int Left() const { return PosLogical.x(); }
    int Height() const { return BarHeightLogical; }
    // SHELL_PLACE_BAR: puts the bar's bottom edge on the line y, measured from originY (the
    // physical top of the rectangle the line was taken from). The left stays.
    void SetBottomLine(int y, int originY);
    // SHELL_HIDE_BAR: hides the button row and the collapse button (lParam non-zero) or shows
    // them as the collapsed state allows.
    void ApplyHideCommand(LPARAM hidden);

    // ---- Commands ----
    // Opens the board on the desktop snapshot "tmp.jpg" of the program folder; throws when
    // the board cannot open it.
    void OpenBoardOnSnapshot();
    // The Room program runs or not; going away clears the board's pages.
    void SetRoomAlive(bool alive);
    // The Room program counts as running (the board's save button asks).
    bool RoomAlive() const override { return Poll.RoomAlive; }

    // Button handlers (exceptions pass to the caller; the buttons guard them).
    void MainImageClick();
    void QuadrixImageClick();
    void CheckinImageClick();
    void TeamImageClick();
    void PptUpImageClick();
    void HideImageClick();
    void MainImageMouseDown(const QPointF& logical);
    void MainImageMouseMove(const QPointF& logical, Qt::MouseButtons buttons);
    // The 100 ms tick: Room poll, check-in button, slide-show check, team button, layout, fade.
    void HideTimerTimer();

    // The first slide show below the bar (0: none); sets SlideShowKind.
    TXWindow FindSlideShow();
    // Pages the slide show found back by one slide.
    void TurnSlide();

    // IBoardHost: the board's close button closes the board as the main button would.
    void CloseBoardFromBoard() override;

    // ---- Controls ----
    QWidget* BtnLayout = nullptr;
    TBarImage* QuadrixImage = nullptr;
    TBarImage* MainImage = nullptr;
    TBarImage* PptUpImage = nullptr;
    TBarImage* CheckinImage = nullptr;
    TBarImage* TeamImage = nullptr;
    TBarImage* HideImage = nullptr;
    QTimer* HideTimer = nullptr;
    TBarButtons Buttons;

    // ---- State ----
    bool HasQuadrix = false;
    bool HasRoom = false;
    bool Collapsed = false;
    TRoomPoll Poll;
    int BarTicks = 0;
    int IdleTicks = 0;
    TSlideShowKind SlideShowKind = skPowerPoint;
    int DragStartX = 0;
    int DragStartY = 0;
    // The check-in button's own wait for a Room program it started runs: presses of that
    // button are ignored meanwhile.
    bool CheckinWaiting = false;

    // A right click on the main button at a place of the screen: the main form offers the
    // tray's menu there while no tray host shows the tray icon.
    std::function<void(const QPoint& screen)> OnMainContextMenu;

    // Whether a compositor runs (asked on every tick); tests replace it.
    std::function<bool()> CompositorCheck;
    // A compositor blends the bar's translucent pixels with the desktop. Without one they
    // show as black: the window is then shaped to the buttons' own pixels, and the buttons
    // stay opaque (no fade, the previous-slide button too).
    bool Composited = false;
    void SetComposited(bool composited);

    // Where the pointer is (physical pixels); tests replace it.
    std::function<QPoint()> CursorPos;

    // ---- Rules the widgets follow ----
    // Lays the row buttons out right to left of the main button.
    void LayoutRow();
    // The pointer (physical) over a visible button: the fade's hover test.
    bool PointerOverButtons(const QPoint& physical) const;
    // One fade step with the pointer where CursorPos says.
    void Fade();
    // The window's input and visible region: exactly the visible controls, and without a
    // compositor only the pixels they draw.
    QRegion ControlsRegion() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Place();
    void UpdateMask();
    void RoomPoll();
    void ClearBoardPages();
    void SetMainBitmap(bool consoleShown);
    void ApplyFadeOpacity();
    void StartDrag();
    void EndDrag();
    // The remembered place from where the window really is.
    void ReadPlaceBack();
    void SetParentForm(QWidget* form);
    int Scale() const;

    // The fade's last opacity, which the buttons show while a compositor runs.
    double FadeOpacity = 1.0;
    QPoint PosLogical;
    QPoint Origin; // physical origin the logical place is measured from
    bool Placing = false;
    // A drag of the bar runs: the bar follows the pointer itself.
    bool Dragging = false;
    QPoint DragGrabOffset;
    std::unique_ptr<TX11Desktop> Desktop;
    std::unique_ptr<TBusWindow> Window;
};

extern TBtnForm* BtnForm;
