#pragma once
// Painting one board page as the board window shows it: the background (the page's image, or
// the board colour with its grid), every operation in order, then what moves with the pointer
// (the running stroke, the block eraser's frame), drawn from the page's points. The board
// window paints through its page layer instead (PaintBoardFrame, PageLayerCache.h), which
// keeps the page and draws it anew only when it changed; tools, tests and the layer itself
// paint here into any image.
#include "board/model/BoardPage.h"
#include "board/render/InkCanvas.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <functional>
#include <optional>

class QPainter;
class TBoardBkgCache;

// Everything a repaint of the board depends on.
struct TPaintState {
    const TPage* Page = nullptr;       // the current page; null: no page, the canvas is black
    const QImage* BkgBitmap = nullptr; // the image page's picture; null (or a null image) on board pages
    TGridType GridType = btNone;       // the window's grid choice for the page
    TGridSize GridSize = bsXiao;
    int ScalePercent = 100; // the board display's scale: it sizes the grid tiles
    int OffsetX = 0;        // view: screen = (page - offset) x zoom
    int OffsetY = 0;
    double Zoom = 1.0;
    std::optional<QRectF> EraserSquare; // the block eraser's frame, in screen pixels
    // The op of a stroke still being drawn, one of the page's ops: its points are screen
    // coordinates until the stroke ends, so it is left out of the page and drawn over it as
    // the capture drew it (LiveInk). Null: none.
    const TBoardOp* PendingOp = nullptr;
    // The window-aligned copy of the board background; null: the board's BoardBkgCache.
    TBoardBkgCache* BkgCache = nullptr;
    // Set: a changed zoom shows the page layer scaled at once and this is called, from a worker
    // thread, when the sharp frame is ready to be painted. Unset: every paint is sharp.
    std::function<void()> SharpFrameReady;
};

// Colour of the canvas when there is no page, and under an image page's picture.
constexpr QRgb NoPageColor = 0xFF000000;

// The paint onto any canvas, with the background copy it keeps up to date on board pages:
// PaintPageLayer, then PaintPageOverlays.
void PaintPage(IInkCanvas& canvas, const TPaintState& state, TBoardBkgCache& bkgCache);
// The page itself: background and every op but the running stroke's.
void PaintPageLayer(IInkCanvas& canvas, const TPaintState& state, TBoardBkgCache& bkgCache);
// What moves with the pointer, over the page: the running stroke, the block eraser's frame.
void PaintPageOverlays(IInkCanvas& canvas, const TPaintState& state);
// Paints the page of state onto painter, a canvas of canvasSize physical pixels, drawing
// everything from the page's points.
void PaintBoardPageFromScratch(QPainter& painter, QSize canvasSize, const TPaintState& state);
