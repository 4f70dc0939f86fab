#pragma once
// Building one stroke's operation from pointer positions: press, moves, release. The board's
// input (TBoardInput) hands each stroke call of the gesture rules here, and the window draws
// what comes back (one new segment into its back buffer, or a full repaint for the block
// eraser); the operation itself, the page bounds and the block eraser's square are kept
// here, without any widget. The builder lives in the page model (TBoardModel::Stroke).
//
// The stroke's operation is held by an explicit reference that only an accepted press sets.
// A refused press (over the toolbar or an open popup, an eraser on an empty page) leaves it
// empty, so its moves and its release change nothing. Every removal of operations goes
// through RemoveLastOp / ClearOps / Forget, which drop the reference, so a deleted op is
// never touched again and a later move never extends an older op.
//
// Pen and lasso points stay in screen coordinates until the stroke ends, and are converted
// with the view they were captured in. A page switch, a tool change or a new accepted press
// ends the pending stroke first (Finish), so one op never mixes two views or two pages. A view
// change in the middle of a drag (a wheel notch, a snap-back step) breaks the stroke instead
// (Break): its op ends in its own view and the drag goes on inking with a new op of the same
// kind from its next point, in the new view.
#include "board/model/BoardPage.h"
#include "board/model/BoardTypes.h"
#include "board/model/CornerScan.h"
#include "board/model/ViewMath.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <functional>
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

// The dot a pen press shows at once: round, the pen's own width whatever the zoom. None for
// the erasers.
std::optional<TInkSegment> PressDot(const TBoardOp& op);
// The segment a step from -> to of op draws at zoom: pens at zoom x width, the lasso in its
// frame line; none for the block eraser.
std::optional<TInkSegment> StrokeSegment(const TBoardOp& op, const TInkPoint& from, const TInkPoint& to,
                                         double zoom);
// Every segment the capture handed out for op so far, in order (the press dot, then each step
// of each piece). A repaint in the middle of a stroke replays them, so it shows exactly what
// was drawn live.
void ForEachCapturedSegment(const TBoardOp& op, double zoom,
                            const std::function<void(const TInkSegment&)>& visit);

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
    // The view changes under a running drag: the op ends as its release would, and the next
    // move of the same drag starts a new op of the same kind where it is.
    TStrokeStep Break();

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
    // Whether a drag is inking: its op runs, or the view changed under it and it goes on.
    bool Drawing() const { return StrokeOp || Resume; }
    const TPage* Page() const { return StrokePage; }
    // The block eraser's square on screen while that tool is used; drawn by the painter.
    const std::optional<QRectF>& EraserSquare() const { return Square; }
    void ClearEraserSquare() { Square.reset(); }

private:
    // What a broken drag goes on with.
    struct TResume {
        TPage* Page = nullptr;
        TOpKind Kind = okHardPen;
        int Width = 0;
        TPenColorIndex Color = pcRed;
        QPoint At; // the pointer when the view changed, screen pixels
    };

    // Puts a new op of kind on page with its first point at screen (x, y) and makes it the
    // stroke's op; returns what the window draws (the press dot, or the eraser's square).
    TStrokeStep StartOp(TPage& page, TOpKind kind, int width, TPenColorIndex color, int eraserHalfSize,
                        const TView& view, QSize window, int x, int y, std::uint32_t now);
    void Drop();

    std::optional<TResume> Resume;
    QPoint LastAt; // the running drag's latest pointer position, screen pixels
    TBoardOp* StrokeOp = nullptr;
    TPage* StrokePage = nullptr;
    TView CaptureView;
    std::optional<QRectF> Square;
    TCornerScanner Scanner;
};
