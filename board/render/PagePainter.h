#pragma once
// Painting one board page as the board window shows it: the background (the page's image, or
// the board colour with its grid), every operation in order, then the block eraser's frame.
// The window paints into its back buffer through this; tools and tests paint into any image.
#include "board/model/BoardPage.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <optional>

class QPainter;

// Everything a repaint of the board depends on.
struct TPaintState {
    const TPage* Page = nullptr;       // the current page; null: no page, the canvas is black
    const QImage* BkgBitmap = nullptr; // the image page's picture; null (or a null image) on board pages
    TGridType GridType = btNone;       // the window's grid choice for the page
    TGridSize GridSize = bsXiao;
    int ScalePercent = 100;            // the board display's scale: it sizes the grid tiles
    int OffsetX = 0;                   // view: screen = (page - offset) x zoom
    int OffsetY = 0;
    double Zoom = 1.0;
    std::optional<QRectF> EraserSquare; // the block eraser's frame, in screen pixels
};

// Paints the page of state onto painter, a canvas of canvasSize physical pixels.
void PaintBoardPage(QPainter& painter, QSize canvasSize, const TPaintState& state);
