// Pixels of a painted board page: the grid's origin, erasures that show exactly what lies
// underneath, the background copy's life, and repeatable paints.
#include "board/render/BoardBkgCache.h"
#include "board/render/BoardResources.h"
#include "board/render/PageLayerCache.h"
#include "board/render/PagePainter.h"
#include "board/render/RenderOp.h"
#include "tests/common/BoardResourcesEnv.h"
#include "tests/common/InkPages.h"
#include "tests/common/RecordingCanvas.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

using inkpages::Line;
using inkpages::MakeOp;

// This is the same resources environment as in the other render tests.
const auto* const Resources = testing::AddGlobalTestEnvironment(new TBoardResourcesEnvironment);

// The image is filled with magenta first, so any pixel the from-scratch painter skips keeps that
// colour and fails the comparisons.
QImage Paint(const TPaintState& state, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta); // anything left unpainted shows
    QPainter painter(&image);
    PaintBoardPageFromScratch(painter, size, state);
    return image;
}

// A picture whose every pixel differs from its neighbours, so that any misplaced or
// resampled pixel shows.
QImage Picture(QSize size) {
    // Neighbours always differ: one step in x adds 37 to red and 5 to green, and one step in y
    // adds 11 and 53. For example, (0,0) is (0,0,0) and (1,0) is (37,5,1).
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xFF, (x * 5 + y * 53) & 0xFF, (x ^ y) & 0xFF));
    return image;
}

// Ink of both pens, stamps included, inside the page rectangle (44, 40) .. (115, 96).
void AddInk(TPage& page) {
    page.Ops.push_back(MakeOp(okSoftPen, 9, pcRed, {Line(50, 50, 4, 1, 15)}));
    page.Ops.push_back(MakeOp(okHardPen, 6, pcYellow, {Line(55, 90, 6, -3, 10)}));
    page.Ops.push_back(MakeOp(okSoftPen, 3, pcWhite, {Line(100, 45, -2, 4, 12)}));
}

// The first tile's left edge is minus the offset taken modulo 54, kept non-negative. Offset 10
// gives -10, offset -10 gives -44, 108 gives 0, and for y, -1 gives -53 and 55 gives -1.
TEST(BoardGrid, FirstColumnFollowsThePage) {
    // A 54-pixel tile at 100 %, zoom 1: the grid's edges lie at page multiples of 54.
    const QImage tile(54, 54, QImage::Format_ARGB32_Premultiplied);
    const struct {
        int OffsetX, OffsetY;
        int FirstX, FirstY;
    } cases[] = {{-10, 0, -44, 0}, {10, 0, -10, 0}, {0, 54, 0, 0}, {108, -1, 0, -53}, {-54, 55, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.OffsetX << "," << c.OffsetY);
        TRecordingCanvas canvas(QSize(200, 120));
        DrawBoardBackground(canvas, {BoardGreenColor, &tile, 100, 1.0, c.OffsetX, c.OffsetY});
        const auto tiles = canvas.Images();
        ASSERT_FALSE(tiles.empty());
        EXPECT_EQ(tiles[0].Target, QRect(c.FirstX, c.FirstY, 54, 54));
        // Columns step by the tile until the canvas' right edge, then the next row starts.
        const int columns = (200 - c.FirstX + 53) / 54, rows = (120 - c.FirstY + 53) / 54;
        EXPECT_EQ(int(tiles.size()), columns * rows);
        EXPECT_EQ(tiles[1].Target.left(), c.FirstX + 54);
        // Tiles are recorded row by row, so index columns is the first tile of the second row.
        EXPECT_EQ(tiles[std::size_t(columns)].Target.topLeft(), QPoint(c.FirstX, c.FirstY + 54));
    }
}

TEST(BoardGrid, TileSizeFollowsScaleAndZoom) {
    const QImage tile(54, 54, QImage::Format_ARGB32_Premultiplied);
    TRecordingCanvas canvas(QSize(300, 100));
    // 150 %: 81 page pixels; zoom 0.5: 40.5 on screen, drawn 40 wide and stepped by trunc(x + 40.5).
    DrawBoardBackground(canvas, {BoardBlackColor, &tile, 150, 0.5, 0, 0});
    const auto tiles = canvas.Images();
    ASSERT_GE(tiles.size(), 3u);
    // Each left edge is trunc(previous left + 40.5), so the steps go 0, then 40, then trunc(80.5)
    // = 80; the drawn width stays 40.
    EXPECT_EQ(tiles[0].Target, QRect(0, 0, 40, 40));
    EXPECT_EQ(tiles[1].Target.left(), 40);
    EXPECT_EQ(tiles[2].Target.left(), 80);
}

struct EraseCase {
    const char* Name;
    bool ImagePage;
    double Zoom;
    int OffsetX, OffsetY;
};

// This fixture is parameterised by EraseCase; each instance runs both eraser kinds.
class Erasure : public testing::TestWithParam<EraseCase> {};

// An erasure over all of the ink leaves exactly the page as it was before any ink.
TEST_P(Erasure, ShowsExactlyWhatLiesUnderneath) {
    const EraseCase& c = GetParam();
    const QSize size(320, 240);
    const QImage picture = Picture(QSize(173, 131));
    for (TOpKind eraser : {okRectErase, okTrapErase}) {
        SCOPED_TRACE(eraser);
        TPage page(QString(), bsXiao, btTian, bmBlack);
        TBoardBkgCache cache;
        TPaintState state;
        state.Page = &page;
        state.BkgBitmap = c.ImagePage ? &picture : nullptr;
        state.GridType = btTian;
        state.Zoom = c.Zoom;
        state.OffsetX = c.OffsetX;
        state.OffsetY = c.OffsetY;
        state.BkgCache = &cache;
        // The clean frame is painted before any ink and is the reference the erased frame must
        // equal.
        const QImage clean = Paint(state, size);

        AddInk(page);
        // Without this check, a painter that drew no ink at all would pass the equality below.
        ASSERT_NE(Paint(state, size), clean); // the ink shows
        // Each erasure must cover all of AddInk's ink. The lasso's six corners span x 30..135 and
        // y 20..118, around the ink's 44..115 by 40..96.
        if (eraser == okRectErase)
            page.Ops.push_back(MakeOp(okRectErase, 0, pcRed, {{{0, 125, 105, 35, 37}}}));
        else
            page.Ops.push_back(MakeOp(okTrapErase, 0, pcRed,
                                      {{{0, 30, 35, 0, 0},
                                        {0, 80, 20, 0, 0},
                                        {0, 135, 35, 0, 0},
                                        {0, 135, 105, 0, 0},
                                        {0, 80, 118, 0, 0},
                                        {0, 30, 105, 0, 0}}}));
        const QImage erased = Paint(state, size);
        // Every pixel is compared, grid lines and the picture included, so an erasure that
        // repaints the background slightly differently fails.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                ASSERT_EQ(erased.pixel(x, y), clean.pixel(x, y)) << x << "," << y;
    }
}

// The cases mix board and picture pages at zooms 1, 2 and 1.5, with offsets of both signs; each
// case's name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(BoardAndImagePages, Erasure,
                         testing::Values(EraseCase{"BoardZoom1", false, 1.0, 0, 0},
                                         EraseCase{"BoardZoom2", false, 2.0, 20, 15},
                                         EraseCase{"ImageZoom1", true, 1.0, -40, -30},
                                         EraseCase{"ImageZoom2", true, 2.0, 25, 20},
                                         EraseCase{"ImageZoomOneAndAHalf", true, 1.5, -7, 3},
                                         EraseCase{"BoardZoomOneAndAHalf", false, 1.5, -7, 3}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The red stroke runs from x 20 to 160 along y 50, and the lasso encloses x 10..80 by y 30..70. At
// (50,50), inside the lasso, the board shows; at (120,50), outside it, the red ink stays.
TEST(PagePainter, LassoLeavesInkOutsideItself) {
    TPage page(QString(), bsXiao, btNone, bmGreen);
    page.Ops.push_back(MakeOp(okSoftPen, 9, pcRed, {Line(20, 50, 10, 0, 15)})); // x 20 .. 160
    page.Ops.push_back(
        MakeOp(okTrapErase, 0, pcRed,
               {{{0, 10, 30, 0, 0}, {0, 80, 30, 0, 0}, {0, 80, 70, 0, 0}, {0, 10, 70, 0, 0}}}));
    TBoardBkgCache cache;
    TPaintState state;
    state.Page = &page;
    state.BkgCache = &cache;
    const QImage image = Paint(state, QSize(200, 100));
    EXPECT_EQ(image.pixel(50, 50), BoardGreenColor);
    EXPECT_EQ(image.pixel(120, 50), PenColors[pcRed]);
}

TEST(PagePainter, PaintingTwiceGivesTheSamePixels) {
    TPage page(QString(), bsZhong, btXian, bmWhite);
    AddInk(page);
    page.Ops.push_back(MakeOp(okRectErase, 0, pcRed, {{{0, 60, 60, 70, 70}}}));
    const QImage picture = Picture(QSize(90, 70));
    // The cast gives the initializer list one element type, so the loop runs once with no picture
    // and once with one.
    for (const QImage* bkg : {static_cast<const QImage*>(nullptr), &picture}) {
        TBoardBkgCache cache;
        TPaintState state;
        state.Page = &page;
        state.BkgBitmap = bkg;
        state.GridType = btXian;
        state.GridSize = bsZhong;
        state.Zoom = 1.25;
        state.OffsetX = 13;
        state.EraserSquare = QRectF(20, 20, 50, 50);
        state.BkgCache = &cache;
        const QImage first = Paint(state, QSize(300, 200));
        EXPECT_EQ(Paint(state, QSize(300, 200)), first);
        // The block eraser's frame is grey.
        EXPECT_EQ(first.pixel(20, 40), FrameBrushColor);
    }
}

// A default state has no page, so every pixel must be NoPageColor and no magenta may be left.
TEST(PagePainter, NoPageIsBlack) {
    TPaintState state;
    const QImage image = Paint(state, QSize(64, 48));
    QImage black(QSize(64, 48), QImage::Format_ARGB32_Premultiplied);
    black.fill(NoPageColor);
    EXPECT_EQ(image, black);
}

TEST(PagePainter, ImagePageIsPlacedTruncatedOnBlack) {
    TPage page(QString(), bsXiao, btTian, bmScreen);
    const QImage picture = Picture(QSize(10, 10));
    TPaintState state;
    state.Page = &page;
    state.BkgBitmap = &picture;
    state.Zoom = 2.5;
    // The picture's left edge is -OffsetX * Zoom = 7.5, truncated to 7. Ten pixels at zoom 2.5
    // span 25, so the picture covers columns 7..31 and rows 0..24; the checks take both corners
    // and a pixel just outside on each side.
    state.OffsetX = -3; // left trunc(7.5) = 7, width 25
    const QImage image = Paint(state, QSize(40, 30));
    EXPECT_EQ(image.pixel(6, 5), NoPageColor);
    EXPECT_EQ(image.pixel(7, 0), picture.pixel(0, 0));
    EXPECT_EQ(image.pixel(31, 24), picture.pixel(9, 9));
    EXPECT_EQ(image.pixel(32, 5), NoPageColor);
    EXPECT_EQ(image.pixel(5, 25), NoPageColor);
}

// An image page never fills the cache, so it stays null after the first paint. A board paint fills
// it at the window size, and a later image page keeps it. A new size remakes it, which is the
// second recreation counted.
TEST(BoardBkgCache, ImagePagesLeaveItAloneAndANewSizeRemakesIt) {
    TBoardBkgCache cache;
    TPage board(QString(), bsXiao, btTian, bmGreen);
    TPage imagePage(QString(), bsXiao, btNone, bmScreen);
    const QImage picture = Picture(QSize(50, 40));
    TPaintState state;
    state.BkgCache = &cache;
    state.GridType = btTian;

    state.Page = &imagePage;
    state.BkgBitmap = &picture;
    Paint(state, QSize(200, 100));
    EXPECT_TRUE(cache.Image().isNull());

    state.Page = &board;
    state.BkgBitmap = nullptr;
    const QImage boardImage = Paint(state, QSize(200, 100));
    ASSERT_EQ(cache.Image().size(), QSize(200, 100));
    // The copy is converted first because its format may differ from the painted image's.
    EXPECT_EQ(cache.Image().convertToFormat(boardImage.format()), boardImage);
    // The cache key stands for the image data: an unchanged key after the image page shows the
    // copy was not remade.
    const qint64 key = cache.Image().cacheKey();

    state.Page = &imagePage;
    state.BkgBitmap = &picture;
    Paint(state, QSize(200, 100));
    EXPECT_EQ(cache.Image().cacheKey(), key);

    // A larger window: the copy is made anew at the new size and still matches the window.
    state.Page = &board;
    state.BkgBitmap = nullptr;
    const QImage larger = Paint(state, QSize(260, 130));
    EXPECT_EQ(cache.Image().size(), QSize(260, 130));
    EXPECT_EQ(cache.Recreations(), 2);
    EXPECT_EQ(cache.Image().convertToFormat(larger.format()), larger);
}

// The cases span both grid types and no grid, every size and colour, scales of 100 to 300,
// fractional zooms and offsets far past the canvas. The 333 by 211 canvas is no multiple of any
// tile.
TEST(BoardBkgCache, CopyEqualsTilingEveryTile) {
    // The copy lays one row of tiles and copies it; the plain walk draws tile by tile.
    const struct {
        TGridType Type;
        TGridSize Size;
        TBkgKind Kind;
        int Scale;
        double Zoom;
        int OffsetX, OffsetY;
    } cases[] = {
        {btTian, bsXiao, bmGreen, 100, 1.0, 0, 0},    {btTian, bsXiao, bmBlack, 100, 1.0, -10, 37},
        {btXian, bsZhong, bmWhite, 150, 0.7, 13, -5}, {btTian, bsDa, bmGreen, 125, 2.0, -333, 91},
        {btXian, bsXiao, bmBlack, 100, 0.2, 7, 7},    {btTian, bsZhong, bmWhite, 200, 1.37, -1, -1},
        {btNone, bsXiao, bmBlack, 100, 1.0, 5, 5},    {btXian, bsDa, bmGreen, 300, 3.3, 1000, -1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Type << " " << c.Size << " zoom " << c.Zoom << " at "
                                        << c.OffsetX << "," << c.OffsetY);
        const TBoardBackground background{
            BoardColor(c.Kind), GridTileFor(c.Type, c.Size), c.Scale, c.Zoom, c.OffsetX, c.OffsetY};
        const QSize size(333, 211);
        QImage walked(size, QImage::Format_RGB32);
        {
            QPainter painter(&walked);
            // The reference is drawn tile by tile through a painter canvas into an RGB32 image and
            // compared directly with what Prepare returns.
            TPainterCanvas canvas(painter, size);
            DrawBoardBackground(canvas, background);
        }
        TBoardBkgCache cache;
        EXPECT_EQ(cache.Prepare(size, background), walked);
    }
}

TEST(PagePainter, AWindowWithoutPixelsPaintsNothing) {
    TPage page(QString(), bsXiao, btTian, bmGreen);
    AddInk(page);
    TBoardBkgCache bkg;
    TPageLayerCache layer;
    TPaintState state;
    state.Page = &page;
    state.GridType = btTian;
    state.BkgCache = &bkg;
    QImage image(QSize(10, 10), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    // Each size has no pixels in one direction or both. Neither paint may touch the painter, fill
    // the background cache or render the layer, so the magenta stays.
    for (QSize empty : {QSize(0, 0), QSize(0, 30), QSize(30, 0)}) {
        PaintBoardPage(painter, empty, state, layer);
        PaintBoardPageFromScratch(painter, empty, state);
    }
    EXPECT_TRUE(bkg.Image().isNull());
    EXPECT_EQ(layer.Renders(), 0);
    EXPECT_EQ(image.pixel(5, 5), QColor(Qt::magenta).rgba());
}

TEST(BoardBkgCache, BoardColours) {
    EXPECT_EQ(BoardColor(bmGreen), 0xFF274143u);
    EXPECT_EQ(BoardColor(bmBlack), 0xFF21282Fu);
    EXPECT_EQ(BoardColor(bmWhite), 0xFFFFFFFFu);
    // A screen page with no picture set falls back to the green board's colour.
    EXPECT_EQ(BoardColor(bmScreen), 0xFF274143u); // a screen page without a picture
}

} // namespace
