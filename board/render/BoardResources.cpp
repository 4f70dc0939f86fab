/*
 * Loads the board's shared images and pens into the globals declared in the header.
 * InitBoardResourcesAt and LoadGridTiles follow the same pattern: every resource is loaded into
 * locals first and only then moved into the globals, so a load that fails partway leaves the
 * globals as they were. InitBoardResourcesAt also picks the toolbar asset set and pen widths from
 * the scale it is given. FreeBoardResources empties the images and pens but leaves PenWidths,
 * EraserHalfSize, BoardDir and SysConfig as they are.
 */
#include "board/render/BoardResources.h"

#include "board/model/BoardTexts.h"
#include "core/Files.h"
#include "core/Resources.h"
#include "core/SysConfig.h"
#include "core/ZoDisplay.h"
#include "res/ResImages.h"

#include <algorithm>
#include <memory>

// Holds the unscaled base widths until InitBoardResourcesAt replaces them.
std::array<int, PenWidthCount> PenWidths = BasePenWidths;
QImage DotBitmaps[PenColorCount][DotStampCount];
QImage ToolbarBitmaps[ToolbarButtonCount][ToolbarStateCount];
QPen StrokeBrushes[StrokeBrushCount];
QImage GridTiles[GridTileRowCount][GridSizeCount];
int EraserHalfSize = 0;
QString BoardDir;

namespace {

// Scale steps of the board's toolbar asset sets, largest first.
constexpr TAssetStep ToolbarAssetSteps[] = {{300, "_30"}, {200, "_20"}, {125, "_15"}};

// Sets only colour and width; the pen colours get round caps and joins afterwards, while the frame
// pen keeps QPen's defaults.
QPen SolidPen(QRgb color, double thickness) {
    QPen pen(QColor::fromRgba(color));
    pen.setWidthF(thickness);
    return pen;
}

} // namespace

QString ToolbarSuffix(int scalePercent) {
    return AssetSuffix(ToolbarAssetSteps, scalePercent);
}

// Integer maths truncates each width. At 125 %: 3 becomes 3 (from 3.75), 6 becomes 7 (from 7.5)
// and 9 becomes 11 (from 11.25).
std::array<int, PenWidthCount> ScaledPenWidths(int scalePercent) {
    std::array<int, PenWidthCount> widths{};
    for (int i = 0; i < PenWidthCount; ++i)
        widths[i] = scalePercent * BasePenWidths[i] / 100;
    return widths;
}

QString DotName(int n) {
    return QStringLiteral("DOT_%1").arg(n);
}

QImage TintStamp(const QImage& stamp, QRgb color) {
    // Premultiplied channels never exceed alpha, so masking them with an opaque colour
    // still yields a valid premultiplied pixel of that colour at the stamp's alpha.
    QImage tinted = stamp.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < tinted.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        // For example, a half-alpha white pixel 0x80808080 ANDed with blue 0xFF0000FF gives
        // 0x80000080, which is half-alpha blue.
        for (int x = 0; x < tinted.width(); ++x)
            line[x] &= color;
    }
    return tinted;
}

void InitBoardResources() {
    InitBoardResourcesAt(GetPrimaryDisplay()->ScalePercent);
}

void InitBoardResourcesAt(int scalePercent) {
    InitResImages();
    // Everything is prepared aside and published at the end, so a missing image leaves the
    // previous resources as they were.
    auto dots = std::make_unique<QImage[]>(PenColorCount * DotStampCount);
    // Stamps are numbered from 1, but stamp n is stored at column n - 1. The flat index c *
    // DotStampCount + n - 1 matches DotBitmaps[c][n - 1].
    for (int n = 1; n <= DotStampCount; ++n) {
        // Converted once here, so the untinted pcWhite row has the same premultiplied format as
        // the tinted rows.
        const QImage stamp = LoadResBitmap(DotName(n)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int c = 0; c < PenColorCount; ++c)
            dots[c * DotStampCount + n - 1] = c == pcWhite ? stamp : TintStamp(stamp, PenColors[c]);
    }

    const QString suffix = ToolbarSuffix(scalePercent);
    // Always from the base table: a second set-up must not scale the widths twice.
    const std::array<int, PenWidthCount> widths = ScaledPenWidths(scalePercent);
    QImage faces[ToolbarButtonCount][ToolbarStateCount];
    for (int button = 0; button < ToolbarButtonCount; ++button)
        for (int state = 0; state < ToolbarStateCount; ++state)
            faces[button][state] = LoadResBitmap(QString::fromLatin1(ToolbarNames[button][state]) + suffix);

    // The frame pen is built first, and the loop then fills indices 0 to PenColorCount - 1.
    QPen brushes[StrokeBrushCount];
    brushes[FrameBrushIndex] = SolidPen(FrameBrushColor, FrameBrushThickness);
    for (int c = 0; c < PenColorCount; ++c) {
        brushes[c] = SolidPen(PenColors[c], PenBrushThickness);
        brushes[c].setCapStyle(Qt::RoundCap);
        brushes[c].setJoinStyle(Qt::RoundJoin);
    }

    // Resolved before any global is written, like the images above.
    const QString boardDir = GetTempDir(QString::fromLatin1(BoardDirName));

    // From here on nothing is loaded; the prepared values are only moved or copied into the
    // globals.
    for (int c = 0; c < PenColorCount; ++c)
        for (int i = 0; i < DotStampCount; ++i)
            DotBitmaps[c][i] = std::move(dots[c * DotStampCount + i]);
    PenWidths = widths;
    for (int button = 0; button < ToolbarButtonCount; ++button)
        for (int state = 0; state < ToolbarStateCount; ++state)
            ToolbarBitmaps[button][state] = std::move(faces[button][state]);
    std::copy(std::begin(brushes), std::end(brushes), std::begin(StrokeBrushes));
    BoardDir = boardDir;

    // The settings are read once per process; the board window and the bar read them next.
    if (!SysConfig) SysConfig = new TSysConfig(TSysConfig::DefaultFileName());
}

// Calls InitResImages itself rather than relying on an earlier InitBoardResourcesAt, and publishes
// the tiles only after all of them have loaded.
void LoadGridTiles() {
    InitResImages();
    QImage tiles[GridTileRowCount][GridSizeCount];
    for (int row = 0; row < GridTileRowCount; ++row)
        for (int size = 0; size < GridSizeCount; ++size)
            tiles[row][size] = LoadResBitmap(QString::fromLatin1(GridTileNames[row][size]));
    for (int row = 0; row < GridTileRowCount; ++row)
        for (int size = 0; size < GridSizeCount; ++size)
            GridTiles[row][size] = std::move(tiles[row][size]);
}

// Once the tiles are null, GridTileFor returns null, so board pages show only their colour.
void FreeBoardResources() {
    for (auto& row : DotBitmaps)
        for (QImage& image : row)
            image = QImage();
    for (auto& row : ToolbarBitmaps)
        for (QImage& image : row)
            image = QImage();
    for (auto& row : GridTiles)
        for (QImage& image : row)
            image = QImage();
    for (QPen& pen : StrokeBrushes)
        pen = QPen(Qt::NoPen);
}
