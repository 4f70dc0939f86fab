#include "board/render/BoardBkgCache.h"

#include "board/render/BoardResources.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

TBoardBkgCache BoardBkgCache;

namespace {

// The board background is opaque; an image without alpha lets the window copy it plainly.
constexpr QImage::Format BackgroundFormat = QImage::Format_RGB32;
// Tiles larger than this on screen are not drawn (a zoom far beyond the board's limit).
constexpr int PixelLimit = 1 << 16;

struct TGridLayout {
    QImage Tile;    // the tile at its size on the canvas
    QSize TileSize; // trunc of the tile's size in page units x zoom
    std::vector<int> Columns, Rows;
};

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

namespace {

// Where the tiles go on a canvas of canvasSize; false when there is no grid to draw.
bool GridLayout(const TBoardBackground& background, QSize canvasSize, TGridLayout& layout) {
    if (!background.Tile) return false;
    const QImage& tile = *background.Tile;
    const int tw = tile.width() * background.ScalePercent / 100;
    const int th = tile.height() * background.ScalePercent / 100;
    if (tw <= 0 || th <= 0) return false;
    const float fw = float(background.Zoom * tw), fh = float(background.Zoom * th);
    // A tile below one pixel would never advance the walk; such a grid is not drawn.
    if (!(fw >= 1) || !(fh >= 1) || fw > float(PixelLimit) || fh > float(PixelLimit)) return false;
    layout = TGridLayout{};
    layout.TileSize = QSize(int(fw), int(fh));
    for (int x = GridOrigin(background.OffsetX, tw, background.Zoom); x < canvasSize.width();
         x = int(float(x) + fw))
        layout.Columns.push_back(x);
    for (int y = GridOrigin(background.OffsetY, th, background.Zoom); y < canvasSize.height();
         y = int(float(y) + fh))
        layout.Rows.push_back(y);
    // Scaled once, nearest-neighbour: every tile on the canvas is then the same pixels.
    layout.Tile = tile.size() == layout.TileSize
                      ? tile
                      : tile.scaled(layout.TileSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return true;
}

} // namespace

void DrawBoardBackground(IInkCanvas& canvas, const TBoardBackground& background) {
    canvas.Fill(background.Color);
    TGridLayout layout;
    if (!GridLayout(background, canvas.Size(), layout)) return;
    const QRect bounds = canvas.Bounds();
    for (int y : layout.Rows)
        for (int x : layout.Columns)
            if (const QRect tile(QPoint(x, y), layout.TileSize); tile.intersects(bounds))
                canvas.DrawImage(layout.Tile, tile);
}

bool GridMovesBy(const TBoardBackground& from, const TBoardBackground& to, QSize canvasSize, QPoint shift) {
    if (from.Color != to.Color || from.Tile != to.Tile || from.ScalePercent != to.ScalePercent ||
        from.Zoom != to.Zoom)
        return false;
    TGridLayout before, after;
    const bool gridBefore = GridLayout(from, canvasSize, before),
               gridAfter = GridLayout(to, canvasSize, after);
    if (gridBefore != gridAfter) return false;
    if (!gridBefore) return true; // the plain colour
    // Where the canvas of `from`, moved, still shows: there every tile must have moved with it.
    const QRect kept = QRect(QPoint(0, 0), canvasSize) & QRect(QPoint(0, 0), canvasSize).translated(shift);
    const auto same = [](const std::vector<int>& a, const std::vector<int>& b, int by, int side, int lo,
                         int hi) {
        std::vector<int> moved, stay;
        for (int v : a)
            if (v + by + side > lo && v + by < hi) moved.push_back(v + by);
        for (int v : b)
            if (v + side > lo && v < hi) stay.push_back(v);
        return moved == stay;
    };
    return same(before.Columns, after.Columns, shift.x(), after.TileSize.width(), kept.left(),
                kept.right() + 1) &&
           same(before.Rows, after.Rows, shift.y(), after.TileSize.height(), kept.top(), kept.bottom() + 1);
}

TBackgroundLines::TBackgroundLines(QSize canvasSize, const TBoardBackground& background)
    : Width(canvasSize.width()), Color(background.Color),
      Source(std::size_t(std::max(canvasSize.height(), 0)), -1) {
    TGridLayout layout;
    if (canvasSize.isEmpty() || !GridLayout(background, canvasSize, layout)) return;
    // Tiles never overlap and every row is the same, so one row of tiles, each laid over the
    // board colour once, is drawn and then copied line by line to every row: the same pixels
    // as tiling each one, at the cost of a copy.
    QImage tile(layout.TileSize, BackgroundFormat);
    tile.fill(QColor::fromRgba(background.Color));
    {
        QPainter painter(&tile);
        painter.drawImage(0, 0, layout.Tile);
    }
    Row = QImage(Width, layout.TileSize.height(), BackgroundFormat);
    Row.fill(QColor::fromRgba(background.Color));
    {
        QPainter painter(&Row);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (int x : layout.Columns)
            painter.drawImage(x, 0, tile);
    }
    for (int y : layout.Rows) {
        const int top = std::max(y, 0), bottom = std::min(y + layout.TileSize.height(), canvasSize.height());
        for (int line = top; line < bottom; ++line)
            Source[std::size_t(line)] = line - y;
    }
}

void TBackgroundLines::Copy(uchar* bits, qsizetype stride, int top, int bottom) const {
    for (int line = std::max(top, 0); line < std::min(bottom, int(Source.size())); ++line) {
        auto* pixels = reinterpret_cast<QRgb*>(bits + (line - top) * stride);
        if (const int from = Source[std::size_t(line)]; from >= 0)
            std::memcpy(pixels, Row.constScanLine(from), std::size_t(Width) * sizeof(QRgb));
        else
            std::fill(pixels, pixels + Width, Color);
    }
}

void TBoardBkgCache::Redraw(const TBoardBackground& background) {
    TBackgroundLines(Bitmap.size(), background)
        .Copy(Bitmap.bits(), Bitmap.bytesPerLine(), 0, Bitmap.height());
}

const QImage& TBoardBkgCache::Prepare(QSize size, const TBoardBackground& background) {
    if (size.isEmpty()) { // a window without pixels has no background
        Bitmap = QImage();
        return Bitmap;
    }
    const qint64 tileKey = background.Tile ? background.Tile->cacheKey() : 0;
    if (Bitmap.size() != size) {
        Bitmap = QImage(size, BackgroundFormat);
        ++RecreationCount;
    } else if (SameBackground(Drawn, background) && DrawnTileKey == tileKey) {
        return Bitmap;
    }
    Redraw(background);
    Drawn = background;
    DrawnTileKey = tileKey;
    return Bitmap;
}
