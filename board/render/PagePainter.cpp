#include "board/render/PagePainter.h"

#include "board/render/BoardBkgCache.h"
#include "board/render/BoardResources.h"
#include "board/render/PageLayerCache.h"
#include "board/render/RenderOp.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

// Length of the line that stands for a stroke's single point.
constexpr double PendingDotLengthPx = 0.01;

} // namespace

void PaintPage(IInkCanvas& canvas, const TPaintState& state, TBoardBkgCache& bkgCache) {
    PaintPageLayer(canvas, state, bkgCache);
    PaintPageOverlays(canvas, state);
}

void PaintPageOverlays(IInkCanvas& canvas, const TPaintState& state) {
    if (!state.Page) return; // without a page the board is plain black
    if (state.PendingOp) DrawPendingStroke(canvas, *state.PendingOp, state.Zoom);
    if (state.EraserSquare) DrawEraserFrame(canvas, *state.EraserSquare);
}

void PaintPageLayer(IInkCanvas& canvas, const TPaintState& state, TBoardBkgCache& bkgCache) {
    if (!state.Page) {
        canvas.Fill(NoPageColor);
        return;
    }
    const TPage& page = *state.Page;
    const QImage* pageImage = state.BkgBitmap && !state.BkgBitmap->isNull() ? state.BkgBitmap : nullptr;
    const QImage* background = nullptr;
    if (pageImage) {
        // The window-aligned background copy belongs to board pages and stays as it is.
        canvas.Fill(NoPageColor);
        canvas.DrawImage(*pageImage,
                         PageImageRect(pageImage->size(), state.OffsetX, state.OffsetY, state.Zoom));
    } else {
        const TBoardBackground board{BoardColor(page.BkgKind),
                                     GridTileFor(state.GridType, state.GridSize),
                                     state.ScalePercent,
                                     state.Zoom,
                                     state.OffsetX,
                                     state.OffsetY};
        // The window shows exactly the pixels of the copy, so that erasing restores them.
        background = &bkgCache.Prepare(canvas.Size(), board);
        canvas.DrawImage(*background, QRect(QPoint(0, 0), background->size()));
    }
    for (const auto& op : page.Ops)
        if (op.get() != state.PendingOp)
            RenderOp(canvas, pageImage, background, *op, state.OffsetX, state.OffsetY, state.Zoom);
}

void DrawPendingStroke(IInkCanvas& canvas, const TBoardOp& op, double zoom) {
    QPen pen;
    if (op.Kind == okTrapErase) {
        pen = StrokeBrushes[FrameBrushIndex];
    } else if (op.Kind == okSoftPen || op.Kind == okHardPen) {
        pen = StrokeBrushes[std::clamp(int(op.ColorIndex), 0, PenColorCount - 1)];
        pen.setWidthF(zoom * op.Width);
    } else {
        return; // block-erase rectangles are page coordinates: the page draws them
    }
    for (const auto& piece : op.Pieces) {
        if (piece->Points.empty()) continue;
        QPainterPath path(QPointF(piece->Points[0].X, piece->Points[0].Y));
        for (const TInkPoint& p : piece->Points)
            path.lineTo(p.X, p.Y);
        // A lone point strokes nothing: a line too short to see gives its round dot.
        if (piece->Points.size() == 1) path.lineTo(path.currentPosition() + QPointF(PendingDotLengthPx, 0));
        canvas.StrokePath(path, pen);
    }
}

void DrawEraserFrame(IInkCanvas& canvas, const QRectF& square) {
    // The shared pen may have been left at another width.
    QPen& frame = StrokeBrushes[FrameBrushIndex];
    frame.setWidthF(FrameBrushThickness);
    canvas.DrawFrame(square, frame);
}

void PaintBoardPageFromScratch(QPainter& painter, QSize canvasSize, const TPaintState& state) {
    TPainterCanvas canvas(painter, canvasSize);
    PaintPage(canvas, state, state.BkgCache ? *state.BkgCache : BoardBkgCache);
}

void PaintBoardPage(QPainter& painter, QSize canvasSize, const TPaintState& state) {
    (state.LayerCache ? *state.LayerCache : BoardLayerCache).Paint(painter, canvasSize, state);
}
