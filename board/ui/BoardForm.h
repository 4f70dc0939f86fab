#pragma once
// The full-screen board window ("FMTBoardForm" / "黑板" on the window bus): it covers the
// primary display in physical pixels, shows the current page of its TBoardModel through a
// back buffer, and carries the toolbar at the bottom centre with the page label, nine
// buttons and four popups (pen, eraser, background, save). It is never closed, only hidden;
// its close button asks the host (the bar) to close the board.
//
// Pointer input: the mouse (tracked also without a button) and Qt touch events go to the
// board's input (TBoardInput: the gesture rules and the stroke builder on the model), one
// call per event; each new piece of ink it hands back is drawn straight into the back buffer
// (LiveInk) and only its rectangle is updated. The snap-back of an image page runs on a
// main-thread timer of the form.
#include "board/model/BoardInput.h"
#include "board/model/BoardModel.h"
#include "board/model/Gestures.h"
#include "board/ui/BoardHost.h"
#include "board/ui/BoardLayout.h"
#include "core/ZoDisplay.h"

#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class TBoardButton;
class TBoardPopup;
class TBusWindow;
struct TPopupItem;

class TBoardForm : public QWidget {
    Q_OBJECT
public:
    // A top-level window of its own (no Qt parent), deleted by the main form. display: the
    // display the board covers. Needs the board
    // resources prepared (InitBoardResources); makes the first page from the settings.
    explicit TBoardForm(TDisplayPtr display);
    ~TBoardForm() override;

    // The pages and the state they share with the window (mode, background and grid for new
    // pages, pen colour, view, background image, display).
    TBoardModel Model;
    // Who closes the board for its close button; null: the board hides itself.
    IBoardHost* Host = nullptr;
    // Opens the companion window on the second display; it throws when there is none.
    // Called on every show while the multi-window console is visible. Tests replace it.
    std::function<void()> ShowCompanion = [this] { ShowBoardDisplayForm(); };

    // The display the board covers: its own copy of the record, so rebuilding the display
    // lists while the board is shown never pulls it away.
    const TDisplayPtr& Display() const { return Model.Display; }
    void SetDisplay(TDisplayPtr display) { Model.Display = std::move(display); }

    // Page operations (the model's), then the window follows.
    // Opens the board on the picture fileName (empty: a blank board) in mode and shows the
    // window. Throws AppException when the picture does not exist; nothing changes then.
    void OpenBoard(const QString& fileName, TBoardMode mode);
    // How often OpenBoard opened the board: code that waited on another program (and so ran the commands
    // other programs sent meanwhile) sees whether one of them opened the board.
    std::uint64_t OpenCount = 0;
    void ShowPage(int index);
    // Drops every page; the visible board then shows no page ("0/0", black).
    void ClearAllPages();
    void SaveLastPage(const QString& fileName);
    bool IsImageMode() const { return Model.IsImageMode(); }

    // Form events.
    void FormShow();
    void FormHide();
    // Shows the companion window, making it on first need.
    void ShowBoardDisplayForm();

    // Refreshes the page label, the enabled states, the button faces and the frames.
    void UpdateToolbar();
    void UpdateSelectionMarkers();

    // Toolbar and popup handlers; the choice handlers take the chosen item's tag.
    void PriorImgClick();
    void NextImgClick();
    void CreateImgClick();
    void BoardImgClick();
    void PenImgClick();
    void EraserImgClick();
    void UndoImgClick();
    void SaveImgClick();
    void CloseImgClick();
    void ColorRedRectClick(int tag);
    void Width1RectClick(int tag);
    void ModelSoftImgClick(int tag);
    void EraserRectImgClick(int tag);
    void BoardGreenImgClick(int tag);
    void TypeNoneImgClick(int tag);
    void SizeXiaoImgClick(int tag);
    void EraserCleanImgClick();
    void LocalImgClick();
    void NetImgClick();
    void PriorImgMouseEnter(TBoardButton* button);
    void PriorImgMouseLeave(TBoardButton* button);

    // Pointer input (the gestures and the ink capture).
    void FormMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, float x, float y);
    void FormMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, float x, float y);
    void FormMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, float x, float y);
    void FormMouseWheel(Qt::KeyboardModifiers shift, int wheelDelta, bool& handled);
    // Returns false when a one-finger press lands on the toolbar or an open popup: the touch
    // is left to Qt, which delivers it to the control as a mouse click.
    bool FormTouch(const std::vector<QPointF>& touches, TTouchAction action);

    // The pointer input on the model: the gesture state (TouchState, LastTouchTime,
    // PinchStartZoom, PinchStartDistance and the anchor are Input.Gestures' fields) and the
    // stroke it drives. Each handler above hands its event here and carries out the outcome.
    TBoardInput Input{Model};
    // The view as the model holds it.
    const TView& View() const { return Model.View; }
    // Ends a stroke still being drawn, as its release would (tool change, hide).
    void EndPendingStroke();
    // One step of the running snap-back, as its timer runs it.
    void TickSnapBack();
    bool SnapBackRunning() const { return SnapBack.Running(); }
    // Tests step the snap-back themselves through TickSnapBack: its timer is never started.
    bool ManualSnapBack = false;
    // The rectangle the last ink segment updated (empty when a full repaint was due).
    QRect LastInkRect() const { return InkRect; }

    // Repaints the whole page into the back buffer at the next paint.
    void Invalidate();
    // A sharp frame drawn on the page layer's workers is ready: queued to the window's thread
    // by name, so that the workers hand nothing of their own over with the call.
    Q_INVOKABLE void SharpFrameReady() { Invalidate(); }
    // Paints the current page into the back buffer (physical pixels, the window's size).
    void BkgRectPaint();
    // The picture the window shows; the live stroke draws into it and updates its rectangle.
    QImage& BackBuffer() { return Buffer; }

    // Window fields; the page and view fields are the model's, the block eraser's square
    // (EraserSquare) is Model.Stroke's.
    TBoardTool Tool = tlPen;
    std::array<TPopupItem*, PenColorCount> ColorRects{};
    int PenWidth = 0; // index into PenWidths
    std::array<TPopupItem*, PenWidthCount> WidthRects{};
    TPenModel PenModel = pmHard;
    std::array<TPopupItem*, PenModelCount> ModelImages{};
    std::array<TPopupItem*, BkgKindCount> BkgImages{};
    std::array<TPopupItem*, GridTypeCount> GridTypeImages{};
    std::array<TPopupItem*, GridSizeCount> GridSizeImages{};
    std::array<TPopupItem*, 3> EraserImages{};

    // Controls.
    QWidget* BarRect = nullptr;
    QLabel* PageLabel = nullptr;
    std::array<TBoardButton*, ToolbarButtonTotal> Buttons{}; // by tag
    TBoardButton *PriorImg = nullptr, *NextImg = nullptr, *CreateImg = nullptr, *BoardImg = nullptr,
                 *PenImg = nullptr, *EraserImg = nullptr, *UndoImg = nullptr, *SaveImg = nullptr,
                 *CloseImg = nullptr;
    TBoardPopup *PenRect = nullptr, *EraserrRect = nullptr, *BoardRect = nullptr, *SaveRect = nullptr;
    TPopupItem *ColorSelectRect = nullptr, *ThicknessSelectRect = nullptr, *ModelSelectRect = nullptr,
               *EraserSelectRect = nullptr, *BkgSelectRect = nullptr, *TypeSelectRect = nullptr,
               *SizeSelectRect = nullptr, *LocalImg = nullptr, *NetImg = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildToolbar();
    void BuildPopups();
    void HidePopups();
    // Writes every page into folder (ending in '/') as 0.jpg, 1.jpg, ... by its position.
    void SaveAllPages(const QString& folder);
    // Hides the other popups, places popup centred above button and toggles it.
    void PopupRule(TBoardPopup* popup, TBoardButton* button);
    // The face UpdateToolbar gives the button: OVER while its popup or tool is active.
    int RestingFace(const TBoardButton* button) const;
    // Sets the current page's background or grid through apply and shows it again; on
    // failure the page keeps what it had.
    void ChangeCurrentPage(const std::function<void(TPage&)>& apply);

    // Pointer input (BoardFormInput.cpp).
    TInputFrame InputFrame() const;
    QSize PictureSize() const;
    TStrokeStyle Style() const;
    // Whether a point lies on the toolbar (visible or not) or an open popup: touch presses
    // test the controls as drawn, stroke presses at their designed size.
    bool OnControlsAsDrawn(QPointF point) const;
    bool OnControlsAsDesigned(QPoint point) const;
    // Carries out what the pointer input decided, in the outcome's order.
    void Carry(const TInputOutcome& outcome);
    void DrawInkSegment(const TInkSegment& segment);
    void StartSnapBack();
    void StopSnapBack();

    std::unique_ptr<TBusWindow> Window;
    QImage Buffer;
    bool BufferStale = true;
    TSnapBack SnapBack;
    QTimer* SnapBackTimer = nullptr;
    std::uint64_t SnapBackPage = 0; // the page whose view the snap-back moves
    QRect InkRect;
};

extern TBoardForm* BoardForm;
