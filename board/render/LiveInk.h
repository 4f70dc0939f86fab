#pragma once
// A running stroke's pixels, drawn in one place: the segment each pointer move adds, the
// whole pending op when the window is painted anew in the middle of a stroke, and the block
// eraser's frame. A repaint replays exactly the segments the capture handed out
// (ForEachCapturedSegment) through the same drawing call, in the same order, so a frame
// painted mid-stroke equals the one drawn live pixel for pixel, at any zoom. Widths are
// arguments: the shared stroke pens are copied, never changed.
#include "board/model/BoardPage.h"
#include "board/model/InkStroke.h"
#include "board/render/InkCanvas.h"

#include <QRect>
#include <QRectF>

// Room around a segment's pen for the smoothed edge.
constexpr double InkEdgeMarginPx = 2.0;

// Draws one segment of a running stroke (a round dot when its ends coincide). Returns the
// pixels it may have touched, for the window to update.
QRect DrawInkSegment(IInkCanvas& canvas, const TInkSegment& segment);
// The running stroke's pen or lasso op (screen points) as the capture drew it at zoom.
// Block erasures are page coordinates from the start: the page draws them.
void DrawPendingStroke(IInkCanvas& canvas, const TBoardOp& op, double zoom);
// The block eraser's frame: the grey line, one pixel.
void DrawEraserFrame(IInkCanvas& canvas, const QRectF& square);
