#pragma once
// The board page as last painted (background and every operation, without the block eraser's
// frame), kept so that a repaint that changes nothing the page shows (a hover, a toolbar state,
// the eraser's frame moving) is a copy instead of drawing every stroke again. It is drawn anew
// whenever anything it shows differs from the last time: the ink (compared point by point, so
// an undo followed by a new stroke of the same size is seen), the page's background, the grid,
// the picture, the view, the window size, the display scale or the stamps and grid tiles in
// use (reloaded resources). A running stroke's op (still in screen points) never enters the
// layer: it is drawn over the copy, like the eraser's frame. Every frame equals the
// from-scratch paint pixel for pixel. Main thread only.
#include "board/render/PagePainter.h"

#include <QImage>
#include <QSize>
#include <cstddef>
#include <vector>

class TPageLayerCache {
public:
    // Paints state onto painter (no transform) exactly as PaintBoardPageFromScratch would.
    void Paint(QPainter& painter, QSize canvasSize, const TPaintState& state);
    // How many times the page was drawn anew (tests and benchmarks read it).
    int Renders() const { return RenderCount; }
    // Forgets the layer: the next paint draws the page anew.
    void Invalidate();

private:
    // Everything besides the ink that the layer depends on.
    struct TShown {
        const TPage* Page = nullptr;
        TBkgKind BkgKind = bmGreen;
        qint64 Picture = 0; // the picture's cache key; 0 on board pages
        TGridType GridType = btNone;
        TGridSize GridSize = bsXiao;
        int ScalePercent = 0;
        int OffsetX = 0;
        int OffsetY = 0;
        double Zoom = 0;
        QSize Size;
        qint64 Resources = 0; // stamps and tiles in use: drawn again when they are reloaded
        bool operator==(const TShown&) const = default;
    };
    static TShown ShownBy(const TPaintState& state, QSize canvasSize);
    bool SameInk(const TPage* page, const TBoardOp* pending) const;
    void RememberInk(const TPage* page, const TBoardOp* pending);

    QImage Layer;
    bool Valid = false;
    TShown Shown;
    std::vector<std::byte> Ink; // the page's operations, flattened
    int RenderCount = 0;
};

// The board window's layer (main thread only).
extern TPageLayerCache BoardLayerCache;
