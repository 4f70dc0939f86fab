/*
 * Draws a running stroke live, replays it on a repaint through the same segment call, and outlines
 * the block eraser, each with a copy of a shared stroke pen.
 */
#include "board/render/LiveInk.h"

#include "board/render/BoardResources.h"
#include "board/render/RenderOp.h"

#include <QPainterPath>
#include <algorithm>

QRect DrawInkSegment(IInkCanvas& canvas, const TInkSegment& segment) {
    // An out-of-range brush index takes the nearest end of the table. The pen is a copy, so
    // setting its width leaves the shared pen unchanged.
    QPen pen = StrokeBrushes[std::clamp(segment.Brush, 0, StrokeBrushCount - 1)];
    if (segment.Thickness) pen.setWidthF(*segment.Thickness);
    QPainterPath path(segment.From);
    // A line without length strokes nothing: one too short to see leaves the round dot.
    path.lineTo(segment.From == segment.To ? segment.From + QPointF(DotLineLengthPx, 0) : segment.To);
    canvas.StrokePath(path, pen);
    // Half the pen width, never under half a pixel, plus the edge margin. For example, a 4-pixel
    // pen gives 2 + 2 = 4 pixels of room around the segment's box.
    const double reach = std::max(pen.widthF(), 1.0) / 2 + InkEdgeMarginPx;
    return QRectF(segment.From, segment.To)
        .normalized()
        .adjusted(-reach, -reach, reach, reach)
        .toAlignedRect();
}

void DrawPendingStroke(IInkCanvas& canvas, const TBoardOp& op, double zoom) {
    ForEachCapturedSegment(op, zoom, [&](const TInkSegment& segment) { DrawInkSegment(canvas, segment); });
}

void DrawEraserFrame(IInkCanvas& canvas, const QRectF& square) {
    QPen frame = StrokeBrushes[FrameBrushIndex];
    frame.setWidthF(FrameBrushThickness);
    canvas.DrawFrame(square, frame);
}
