#include "board/render/BoardBkgCache.h"

#include "board/render/BoardResources.h"

#include <QPainter>
#include <cmath>

TBoardBkgCache BoardBkgCache;

namespace {

// The board background is opaque; an image without alpha lets the window copy it plainly.
constexpr QImage::Format BackgroundFormat = QImage::Format_RGB32;

bool SameBackground(const TBoardBackground& a, const TBoardBackground& b) {
    return a.Color == b.Color && a.Tile == b.Tile && a.ScalePercent == b.ScalePercent && a.Zoom == b.Zoom &&
           a.OffsetX == b.OffsetX && a.OffsetY == b.OffsetY;
}

// Non-negative remainder.
int FloorMod(int v, int m) {
    const int r = v % m;
    return r < 0 ? r + m : r;
}

} // namespace

QRgb BoardColor(TBkgKind kind) {
    switch (kind) {
    case bmBlack:
        return BoardBlackColor;
    case bmWhite:
        return BoardWhiteColor;
    default:
        return BoardGreenColor;
    }
}

const QImage* GridTileFor(TGridType type, TGridSize size) {
    if (type <= btNone || size < 0 || size >= GridSizeCount) return nullptr;
    const QImage& tile = GridTiles[type == btTian ? 0 : 1][size];
    return tile.isNull() ? nullptr : &tile;
}

int GridOrigin(int offset, int tileSizePage, double zoom) {
    return int(std::trunc(zoom * -FloorMod(offset, tileSizePage)));
}

void DrawBoardBackground(IInkCanvas& canvas, const TBoardBackground& background) {
    canvas.Fill(background.Color);
    if (!background.Tile) return;
    const QImage& tile = *background.Tile;
    const int tw = tile.width() * background.ScalePercent / 100;
    const int th = tile.height() * background.ScalePercent / 100;
    if (tw <= 0 || th <= 0) return;
    const float fw = float(background.Zoom * tw), fh = float(background.Zoom * th);
    // A tile below one pixel would never advance the walk; such a grid is not drawn.
    if (!(fw >= 1) || !(fh >= 1)) return;
    const QSize size = canvas.Size();
    const int x0 = GridOrigin(background.OffsetX, tw, background.Zoom);
    const int y0 = GridOrigin(background.OffsetY, th, background.Zoom);
    const QSize tileOnScreen{int(fw), int(fh)};
    for (int y = y0; y < size.height(); y = int(float(y) + fh))
        for (int x = x0; x < size.width(); x = int(float(x) + fw))
            canvas.DrawImage(tile, QRect(QPoint(x, y), tileOnScreen));
}

const QImage& TBoardBkgCache::Prepare(QSize size, const TBoardBackground& background) {
    const qint64 tileKey = background.Tile ? background.Tile->cacheKey() : 0;
    if (Bitmap.size() != size) {
        Bitmap = QImage(size, BackgroundFormat);
        ++RecreationCount;
    } else if (SameBackground(Drawn, background) && DrawnTileKey == tileKey) {
        return Bitmap;
    }
    QPainter painter(&Bitmap);
    TPainterCanvas canvas(painter, size);
    DrawBoardBackground(canvas, background);
    Drawn = background;
    DrawnTileKey = tileKey;
    return Bitmap;
}
