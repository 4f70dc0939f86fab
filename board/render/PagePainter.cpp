/*
 * Paints one board page onto an ink canvas in two steps. PaintPageLayer draws the page itself, and
 * PaintPageOverlays draws the running stroke and the eraser frame over it. Without a page the
 * canvas is filled black. An image page draws its picture over black. A board page draws the
 * window-aligned background copy from the given cache. Every op except the pending one is then
 * drawn in order through RenderOp, which gets the picture or background so erasures can paint it
 * again.
 */
#include "board/render/PagePainter.h"

#include "board/render/BoardBkgCache.h"
#include "board/render/BoardResources.h"
#include "board/render/LiveInk.h"
#include "board/render/RenderOp.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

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
    // A picture whose QImage is null counts as none, so the page takes the board-background path.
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
        // This copy goes to RenderOp below as well, so an erasure puts back exactly these pixels.
        canvas.DrawImage(*background, QRect(QPoint(0, 0), background->size()));
    }
    // Later ops cover earlier ones. The pending op's points are still screen coordinates, so it is
    // skipped here and left to PaintPageOverlays.
    for (const auto& op : page.Ops)
        if (op.get() != state.PendingOp)
            RenderOp(canvas, pageImage, background, *op, state.OffsetX, state.OffsetY, state.Zoom);
}

void PaintBoardPageFromScratch(QPainter& painter, QSize canvasSize, const TPaintState& state) {
    TPainterCanvas canvas(painter, canvasSize);
    // Without a cache in the state, the shared BoardBkgCache is prepared and used.
    PaintPage(canvas, state, state.BkgCache ? *state.BkgCache : BoardBkgCache);
}
