#pragma once
// Building one stroke's operation from pointer positions: press, moves, release. The window
// hands each pointer event here and draws what comes back (one new segment into its back
// buffer, or a full repaint for the block eraser); the operation itself, the page bounds
// and the block eraser's square are kept here, without any widget.
//
// The stroke's operation is held by an explicit reference that only an accepted press sets.
// A refused press (over the toolbar or an open popup, an eraser on an empty page) leaves it
// empty, so its moves and its release change nothing. Every removal of operations goes
// through RemoveLastOp / ClearOps / Forget, which drop the reference, so a deleted op is
// never touched again and a later move never extends an older op.
//
// Pen and lasso points stay in screen coordinates until the stroke ends, and are converted
// with the view they were captured in. A view change, a page switch, a tool change or a new
// accepted press ends the pending stroke first (Finish), so one op never mixes two views.
#include "board/model/BoardPage.h"
#include "board/model/BoardTypes.h"
#include "board/model/CornerScan.h"
#include "board/model/ViewMath.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <optional>

// The brush of the lasso's frame among the stroke brushes (after the six pen colours).
constexpr int LassoFrameBrush = 6;

// One new piece of ink for the window to draw at once, in screen coordinates. A segment
// whose ends coincide is a round dot.
struct TInkSegment {
    QPointF From;
    QPointF To;
    int Brush = 0; // a TPenColorIndex, or LassoFrameBrush
    // Line width in pixels; empty: the brush's own width (the lasso frame).
    std::optional<double> Thickness;
};

// Appends the screen point (x, y) at time to op, by the op's kind: the hard pen, the lasso
// and the block eraser drop a point equal to the last one; the soft pen keeps it and starts
// a new piece at its last point where the stroke turns a corner. Returns the segment to
// draw (none for the block eraser or a dropped point). scanner, when given, answers the
// soft pen's corner question incrementally; without it the piece is walked.
std::optional<TInkSegment> AddStrokePoint(TBoardOp& op, int time, float x, float y, double zoom,
                                          TCornerScanner* scanner = nullptr);

// What the current tool settings make of a press.
struct TStrokeStyle {
    TBoardTool Tool = tlPen;
    TPenModel PenModel = pmHard;
    int Width = 1;                // PenWidths[PenWidth], pixels
    TPenColorIndex Color = pcRed; // PenColor
    int EraserHalfSize = 0;       // half the block eraser's side, page units
};

// What the window must do after a stroke call.
struct TStrokeStep {
    bool Changed = false;               // an op was created, extended or converted
    std::optional<TInkSegment> Segment; // draw it into the back buffer, update its rectangle
    bool Repaint = false;               // repaint the whole window
    bool UpdateToolbar = false;
};

class TStrokeBuilder {
public:
    // The press at screen (x, y). overControls: the point lies on the toolbar (at its
    // unscaled size, visible or not) or on an open popup. Clears the block eraser's square
    // even when the press is then refused.
    TStrokeStep Begin(TPage* page, const TStrokeStyle& style, const TView& view, QSize window, int x, int y,
                      std::uint32_t now, bool overControls);
    // A move to (x, y). pressed: the left button or the finger is down (false while the
    // mouse hovers); drawing: the gesture state is drawing.
    TStrokeStep Continue(TPage* page, const TStrokeStyle& style, const TView& view, QSize window, int x,
                         int y, bool pressed, bool drawing, std::uint32_t now);
    // The release: pen and lasso points become page coordinates wherever it happens.
    TStrokeStep End();
    // Ends a pending stroke as its release would.
    TStrokeStep Finish() { return End(); }

    // Removes the page's last op (undo, the young-op touch rule) and drops the reference.
    void RemoveLastOp(TPage& page);
    // Removes every op of the page and drops the reference.
    void ClearOps(TPage& page);
    // Drops the reference without touching any op (the pages are about to be deleted).
    void Forget();

    // The op of the running stroke, null when none. Until the stroke ends a pen or lasso
    // op holds screen coordinates: repaints skip it or draw it with the identity view.
    const TBoardOp* Op() const { return StrokeOp; }
    bool HoldsScreenPoints() const { return StrokeOp && StrokeOp->Kind != okRectErase; }
    const TPage* Page() const { return StrokePage; }
    // The block eraser's square on screen while that tool is used; drawn by the painter.
    const std::optional<QRectF>& EraserSquare() const { return Square; }
    void ClearEraserSquare() { Square.reset(); }

private:
    void Drop();

    TBoardOp* StrokeOp = nullptr;
    TPage* StrokePage = nullptr;
    TView CaptureView;
    std::optional<QRectF> Square;
    TCornerScanner Scanner;
};
