#pragma once
// Drawing the board's operations from their points: soft-pen strokes as chains of tinted dot
// stamps whose width follows the pen's speed and direction, hard-pen strokes as smoothed
// curves, and the two erasers, which show the page's background again where they went.
// Nothing is cached here: the same op with the same view always draws the same pixels. The
// page painter draws the ops when the board's page layer is drawn anew (only when something it
// shows changed, PageLayerCache.h); the page export draws them into its own image.
#include "board/model/BoardPage.h"
#include "board/model/InkGeometry.h"
#include "board/render/InkCanvas.h"

#include <QPointF>
#include <QRect>
#include <vector>

// Soft-pen stamp widths are clamped to this range; DOT_21 and above are never stamped.
constexpr float MinStampWidthPx = 1.0f;
constexpr float MaxStampWidthPx = 20.0f;
// A stamp is never smaller than this on screen, whatever the zoom.
constexpr int MinStampSidePx = 3;
// Length of the line that stands for a single point: too short to see, it leaves the
// round pen's dot.
constexpr double DotLineLengthPx = 0.01;
// Ink capture splits a soft-pen piece where two segments turn by more than this.
constexpr float CornerSplitDeg = 40.0f;

// A page point on the canvas: ((x - offsetX) x zoom, (y - offsetY) x zoom) in single precision.
QPointF PageToScreen(float x, float y, int offsetX, int offsetY, double zoom);
// floor(v + 0.5) as a pixel; false for a value that is not finite. Far-away values are clamped
// well outside any canvas, so they stay off it.
bool RoundToPixel(double v, int& pixel);
// Where an image page's picture lies on the canvas: left trunc(-offsetX x zoom), top
// trunc(-offsetY x zoom), the image's size x zoom truncated, but at least one pixel a side. Both the
// background and the erasers place the picture through this, so an erasure shows exactly the picture
// underneath.
QRect PageImageRect(QSize imageSize, int offsetX, int offsetY, double zoom);

// Side of a soft-pen stamp on screen for a stamp width (page pixels, clamped to 1 .. 20) and zoom:
// trunc(zoom x width), made odd upwards, at least 3.
int StampSide(float width, double zoom);
// One soft-pen segment a -> b (page points) as a chain of DOT stamps in the colour, one per
// pixel along the longer axis, both ends included. Nothing is drawn when an end lies off the canvas.
void StampDots(IInkCanvas& canvas, TPenColorIndex color, const TInkPoint& a, const TInkPoint& b, float width,
               int offsetX, int offsetY, double zoom);

// One soft-pen segment's stamps on the canvas, as StampDots places them: from one end's pixel
// to the other's, side x side, and every pixel they can touch.
struct TStampRun {
    QPoint From, To;
    int Side = MinStampSidePx;
    const QImage* Stamp = nullptr; // one of the shared stamps
    QRect Reach;
};
// The stamps of the segment a -> b, or false when none are drawn on a canvas of canvasSize.
bool PlanStampRun(TPenColorIndex color, const TInkPoint& a, const TInkPoint& b, float width, QSize canvasSize,
                  int offsetX, int offsetY, double zoom, TStampRun& run);
// Stamps run onto canvas: StampDots is PlanStampRun, then this.
void DrawStampRun(IInkCanvas& canvas, const TStampRun& run);
// Every stamp run of a soft-pen op that is not a tap, in the order RenderOp stamps them.
void SoftPenRuns(const TBoardOp& op, QSize canvasSize, int offsetX, int offsetY, double zoom,
                 std::vector<TStampRun>& runs);

// Draws op for the view. The erasers show pageImage when the page is an image page (placed as
// PageImageRect places it), otherwise background, an image aligned with the canvas. Nothing
// shared is written (the shared pens are copied, never given a width), so how an op is drawn
// never depends on what was drawn before it.
void RenderOp(IInkCanvas& canvas, const QImage* pageImage, const QImage* background, const TBoardOp& op,
              int offsetX, int offsetY, double zoom);

// A hard-pen piece as RenderOp strokes it (a soft-pen tap too): the path through its points'
// pixels, the pen, and where its pixels can lie. False when it puts none on a canvas of
// canvasSize.
bool HardPenStroke(const TBoardOp& op, const TOpPiece& piece, QSize canvasSize, int offsetX, int offsetY,
                   double zoom, QPainterPath& path, QPen& pen, QRect& reach);
// Whether RenderOp draws op's pieces as hard-pen strokes: a hard-pen op, a soft-pen tap.
bool StrokedWithHardPen(const TBoardOp& op);

// A view on the canvas: screen = (page - offset) x zoom.
struct TViewPlace {
    int OffsetX = 0;
    int OffsetY = 0;
    double Zoom = 1.0;
};

// How far from its points' pixels op can put pixels at a zoom.
int OpMargin(const TBoardOp& op, double zoom);
// Where op can put pixels in view (the rectangle may reach beyond the canvas); empty when it
// puts none anywhere.
QRect OpReach(const TBoardOp& op, const TViewPlace& view);
// The view moves from `from` to `to` at the same zoom, and the canvas drawn for `from`, moved by
// shift whole pixels, stands for the canvas of `to`. Adds to changed (in `to`'s pixels) every
// place where op draws for `to` otherwise than the moved canvas shows it: where a piece's points
// do not move by exactly shift, where a soft-pen segment is drawn in one view and not in the
// other or lies so close to the canvas's top or left edge that its stamps are placed otherwise,
// where a hard-pen piece is drawn in one view only. Everywhere else op's pixels moved with the
// canvas. Returns op's reach in `to`.
QRect AddPanChanges(const TBoardOp& op, QSize canvasSize, const TViewPlace& from, const TViewPlace& to,
                    QPoint shift, std::vector<QRect>& changed);
