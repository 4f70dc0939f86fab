// The kept page layer: every frame equals the from-scratch paint, pixel for pixel, over a
// sequence of changes, and a repaint that changes nothing the page shows draws nothing anew.
#include "board/render/BoardBkgCache.h"
#include "board/render/BoardResources.h"
#include "board/render/PageLayerCache.h"
#include "board/render/PagePainter.h"
#include "tests/common/BoardResourcesEnv.h"
#include "tests/common/InkPages.h"

#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace {

using inkpages::Line;
using inkpages::MakeOp;

// Registering the environment with gtest sets up the board resources before the tests run; the
// pointer is kept only so that the registration happens during static initialisation.
const auto* const Resources = testing::AddGlobalTestEnvironment(new TBoardResourcesEnvironment);

// The pixels depend on position and seed, so two seeds of one size differ everywhere. At (0,0),
// seed 1 gives red 1, green 1, blue 0, and seed 2 gives 2, 2, 0. The step "another picture in the
// same place" relies on this: only the contents change, never the size.
QImage Picture(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed) & 0xFF, (y * 3 + seed) & 0xFF, (x + y) & 0xFF));
    return image;
}

// One step of the sequence is a change plus the render count it must cause. Redraws true expects
// exactly one new layer render, and false expects none.
struct Step {
    const char* Name;
    std::function<void()> Change;
    bool Redraws; // whether the change shows on the page layer
};

// The steps run in order, and each builds on the page and state the earlier ones left. For
// example, "the last stroke grows" edits the stroke pushed just before it, and "the stroke ends"
// clears the PendingOp set two steps earlier.
TEST(PageLayerCache, EveryFrameEqualsTheFromScratchPaint) {
    TPage page(QString(), bsXiao, btTian, bmGreen);
    TPage other(QString(), bsZhong, btXian, bmBlack);
    inkpages::TStrokeSpec spec;
    spec.StrokeCount = 12;
    spec.AreaWidth = 300;
    spec.AreaHeight = 200;
    inkpages::AddStrokes(page, okSoftPen, spec);
    spec.Seed = 7;
    inkpages::AddStrokes(other, okHardPen, spec);
    QImage picture = Picture(QSize(250, 160), 1);

    TBoardBkgCache bkg;
    TPageLayerCache layer;
    TPaintState state;
    state.Page = &page;
    state.GridType = btTian;
    state.BkgCache = &bkg;
    QSize size(320, 240);

    const Step steps[] = {
        {"first paint", [] {}, true},
        {"hover: nothing changes", [] {}, false},
        {"the eraser's frame moves", [&] { state.EraserSquare = QRectF(30, 40, 50, 50); }, false},
        {"a new stroke",
         [&] { page.Ops.push_back(MakeOp(okSoftPen, 6, pcYellow, {Line(40, 40, 5, 2, 10)})); }, true},
        {"the last stroke grows",
         [&] {
             // This appends a point to a stroke already drawn into the layer, so only the contents
             // of an existing op change and the op count stays the same.
             page.Ops.back()->Pieces.back()->Points.push_back({200, 120, 80, 0, 0});
         },
         true},
        {"undo, then a stroke of the same size elsewhere",
         [&] {
             // After this undo and redo the op count and the last stroke's point count equal the
             // previous frame's. Only the first point's x moves, from 40 to 60, yet the step still
             // expects one render and equal pixels.
             page.Ops.pop_back();
             page.Ops.push_back(MakeOp(okSoftPen, 6, pcYellow, {Line(60, 40, 5, 2, 10)}));
             page.Ops.back()->Pieces.back()->Points.push_back({200, 140, 80, 0, 0});
         },
         true},
        {"a point moves by a fraction", [&] { page.Ops.back()->Pieces.back()->Points[3].X += 0.25f; }, true},
        {"the colour of a stroke", [&] { page.Ops.back()->ColorIndex = pcBlue; }, true},
        {"a block erasure",
         [&] {
             page.Ops.push_back(MakeOp(okRectErase, 0, pcRed, {{{0, 50, 50, 120, 90}}}));
         },
         true},
        {"a lasso",
         [&] {
             page.Ops.push_back(MakeOp(okTrapErase, 0, pcRed,
                                       {{{0, 150, 20, 0, 0}, {0, 260, 60, 0, 0}, {0, 170, 150, 0, 0}}}));
         },
         true},
        {"a running stroke, still in screen points",
         [&] {
             // Adding an op is not enough to redraw the layer here.
             page.Ops.push_back(MakeOp(okHardPen, 6, pcBlue, {Line(250, 30, 3, 3, 5)}));
             // A pending op is drawn over the layer in screen points, so marking it pending keeps
             // the layer unchanged: Redraws is false.
             state.PendingOp = page.Ops.back().get();
         },
         false},
        {"the running stroke grows",
         [&] {
             // Growing the pending stroke still leaves the layer as it was.
             page.Ops.back()->Pieces.back()->Points.push_back({90, 280, 70, 0, 0});
         },
         false},
        {"the stroke ends", [&] { state.PendingOp = nullptr; }, true},
        {"a running lasso",
         [&] {
             // A pending lasso also stays off the layer until it ends; the step after it clears
             // PendingOp and expects one render.
             page.Ops.push_back(MakeOp(okTrapErase, 0, pcRed, {Line(20, 200, 4, -3, 6)}));
             state.PendingOp = page.Ops.back().get();
         },
         false},
        {"the lasso ends", [&] { state.PendingOp = nullptr; }, true},
        {"zoom", [&] { state.Zoom = 1.5; }, true},
        {"pan", [&] { state.OffsetX = -17; }, true},
        {"pan vertically", [&] { state.OffsetY = 9; }, true},
        {"the window grows", [&] { size = QSize(400, 260); }, true},
        {"grid type", [&] { state.GridType = btXian; }, true},
        {"grid size", [&] { state.GridSize = bsDa; }, true},
        {"no grid", [&] { state.GridType = btNone; }, true},
        {"board colour", [&] { page.BkgKind = bmWhite; }, true},
        {"the grid back on", [&] { state.GridType = btTian; }, true},
        {"display scale 150", [&] { state.ScalePercent = 150; }, true},
        {"an image page", [&] { state.BkgBitmap = &picture; }, true},
        {"hover over the image page", [] {}, false},
        {"another picture in the same place", [&] { picture = Picture(QSize(250, 160), 2); }, true},
        {"the picture is changed in place", [&] { picture.setPixel(10, 10, 0xFF123456); }, true},
        {"back to the board", [&] { state.BkgBitmap = nullptr; }, true},
        {"another page", [&] { state.Page = &other; }, true},
        {"the resources are loaded again", [] { InitBoardResourcesAt(100); }, true},
        {"no page", [&] { state.Page = nullptr; }, true},
        {"no page, hover", [] {}, false},
        {"a page again, frame gone",
         [&] {
             // Both changes are made in one step and must cause a single render together.
             state.Page = &page;
             state.EraserSquare.reset();
         },
         true},
    };
    for (const Step& step : steps) {
        // The step's name is attached to every failure reported inside this iteration.
        SCOPED_TRACE(step.Name);
        step.Change();
        // The count is read after the change and before painting, so the difference covers only
        // this step's PaintBoardPage call.
        const int before = layer.Renders();
        QImage cached(size, QImage::Format_ARGB32_Premultiplied),
            fresh(size, QImage::Format_ARGB32_Premultiplied);
        // The two images start in different colours, so a pixel that either paint leaves untouched
        // shows up as a mismatch.
        cached.fill(Qt::magenta);
        fresh.fill(Qt::cyan);
        {
            QPainter painter(&cached);
            PaintBoardPage(painter, size, state, layer);
        }
        {
            QPainter painter(&fresh);
            PaintBoardPageFromScratch(painter, size, state);
        }
        EXPECT_EQ(layer.Renders() - before, step.Redraws ? 1 : 0);
        // ASSERT ends the test at the first step whose pixels differ.
        ASSERT_EQ(cached, fresh);
    }
}

// A pending op's points are taken as screen points whatever the zoom and offsets are. Once
// PendingOp is cleared, the same points go through the page's view and land elsewhere.
TEST(PageLayerCache, ARunningStrokeIsDrawnInScreenPointsWhateverTheView) {
    TPage page(QString(), bsXiao, btNone, bmBlack);
    page.Ops.push_back(MakeOp(okHardPen, 4, pcYellow, {Line(100, 100, 10, 0, 11)}));
    TBoardBkgCache bkg;
    TPageLayerCache layer;
    TPaintState state;
    state.Page = &page;
    state.BkgCache = &bkg;
    state.Zoom = 2.0;
    state.OffsetX = 50;
    state.OffsetY = 40;
    state.PendingOp = page.Ops.back().get();
    const QSize size(320, 240);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        PaintBoardPage(painter, size, state, layer);
    }
    // The expected ink is the palette entry for the stroke's colour index.
    const QRgb ink = PenColors[pcYellow];
    EXPECT_EQ(image.pixel(150, 100), ink) << "where the pointer drew it";
    EXPECT_NE(image.pixel(200, 120), ink) << "not through the page's view";
    state.PendingOp = nullptr; // the stroke ended; its points are taken as page points now
    {
        QPainter painter(&image);
        PaintBoardPage(painter, size, state, layer);
    }
    // Only PendingOp changed and Ops stayed the same, yet the layer must now show the stroke
    // through the view.
    EXPECT_EQ(image.pixel(200, 120), ink);
}

// With unchanged state the second paint reuses the layer, so there is one render. Invalidate makes
// the next paint render again even though nothing changed. BkgCache is left at its default here.
TEST(PageLayerCache, InvalidateDrawsAnew) {
    TPage page(QString(), bsXiao, btNone, bmGreen);
    TPageLayerCache layer;
    TPaintState state;
    state.Page = &page;
    QImage image(QSize(50, 40), QImage::Format_ARGB32_Premultiplied);
    // One painter serves all three paints on the same image.
    QPainter painter(&image);
    PaintBoardPage(painter, image.size(), state, layer);
    PaintBoardPage(painter, image.size(), state, layer);
    EXPECT_EQ(layer.Renders(), 1);
    layer.Invalidate();
    PaintBoardPage(painter, image.size(), state, layer);
    EXPECT_EQ(layer.Renders(), 2);
}

} // namespace
