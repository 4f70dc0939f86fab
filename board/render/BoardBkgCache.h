#pragma once
// A board page's background, the board colour with its grid tiled over it, and the copy of it
// that stays aligned with the window (BoardBkgCache): its pixel (x, y) is the window's
// background pixel (x, y), so the erasers of a board page copy from it instead of tiling the
// grid again. The copy is redrawn only when what it shows changes, and made anew when the
// window's size differs from its own. Main thread only.
#include "board/model/BoardTypes.h"
#include "board/render/InkCanvas.h"

#include <QImage>
#include <QSize>
#include <vector>

// Board colours by the page's background; a screen page without a picture shows the green board.
constexpr QRgb BoardGreenColor = 0xFF274143;
constexpr QRgb BoardBlackColor = 0xFF21282F;
constexpr QRgb BoardWhiteColor = 0xFFFFFFFF;
QRgb BoardColor(TBkgKind kind);

// The grid tile of a grid choice (GridTiles row 0 for the squared grid, row 1 for the ruled
// lines); null when there is no grid or the tiles are not loaded.
const QImage* GridTileFor(TGridType type, TGridSize size);

// What a board background depends on.
struct TBoardBackground {
    QRgb Color = BoardGreenColor;
    const QImage* Tile = nullptr; // null: no grid
    int ScalePercent = 100;       // the board display's scale: tiles are that much larger in page units
    double Zoom = 1.0;
    int OffsetX = 0;
    int OffsetY = 0;
};

// Where the first grid tile starts on the canvas for a tile size in page units: the grid moves
// with the page, its edges at page coordinates that are multiples of the tile size.
int GridOrigin(int offset, int tileSizePage, double zoom);
// Fills the canvas with the colour and tiles the grid over it, each tile drawn whole (tiles
// outside the canvas's bounds are left out).
void DrawBoardBackground(IInkCanvas& canvas, const TBoardBackground& background);
// Whether the background drawn for `from` on a canvas of canvasSize, moved by shift pixels,
// shows exactly the background of `to` wherever it still covers the canvas.
bool GridMovesBy(const TBoardBackground& from, const TBoardBackground& to, QSize canvasSize, QPoint shift);

// A board background made ready to be copied line by line into any rows of a canvas: exactly
// the pixels of TBoardBkgCache's image (which is made by it). Copy may be called from several
// threads at once.
class TBackgroundLines {
public:
    TBackgroundLines(QSize canvasSize, const TBoardBackground& background);
    // Writes the canvas's lines [top, bottom) to bits, whose first line is canvas line top.
    void Copy(uchar* bits, qsizetype stride, int top, int bottom) const;

private:
    int Width = 0;
    QRgb Color = 0;
    QImage Row;              // one row of tiles over the colour; null without a grid
    std::vector<int> Source; // by canvas line: its line in Row, or -1 for the plain colour
};

class TBoardBkgCache {
public:
    // Makes the image the background for a window of size and returns it.
    const QImage& Prepare(QSize size, const TBoardBackground& background);
    // Null until the first board page was painted.
    const QImage& Image() const { return Bitmap; }
    // How many images it made so far, the first one included (tests read it).
    int Recreations() const { return RecreationCount; }

private:
    void Redraw(const TBoardBackground& background);

    QImage Bitmap;
    TBoardBackground Drawn;
    qint64 DrawnTileKey = 0;
    int RecreationCount = 0;
};

// The board window's copy (main thread only).
extern TBoardBkgCache BoardBkgCache;
