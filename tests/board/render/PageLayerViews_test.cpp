// The page layer when the view changes: a pan moves the layer and draws only what changed, a
// frame drawn in bands on the worker threads, and a zoom shown as a preview until its sharp
// frame comes. Every frame at rest and every pan step equals the from-scratch paint exactly;
// a sharp frame cancelled by a newer view is never shown.
#include "board/render/BoardBkgCache.h"
#include "board/render/BoardResources.h"
#include "board/render/PageLayerCache.h"
#include "board/render/PagePainter.h"
#include "tests/common/BoardResourcesEnv.h"
#include "tests/common/InkPages.h"

#include <QPainter>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace {

using inkpages::Line;
using inkpages::MakeOp;

const auto* const Resources = testing::AddGlobalTestEnvironment(new TBoardResourcesEnvironment);

QImage Picture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 3) & 0xFF, (x + y) & 0xFF));
    return image;
}

// Equal images, or where they differ.
testing::AssertionResult SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return testing::AssertionFailure() << "sizes differ";
    int n = 0;
    QRect where;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++n;
                where |= QRect(x, y, 1, 1);
            }
    if (n == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << n << " pixels differ, within " << where.x() << "," << where.y()
                                       << " " << where.width() << "x" << where.height();
}

// A page with both pens, wide and thin, strokes that reach past every edge of the canvas, a
// tap, a block erasure and a lasso.
void FillPage(TPage& page, int seed) {
    inkpages::TStrokeSpec spec;
    spec.StrokeCount = 30;
    spec.AreaWidth = 420;
    spec.AreaHeight = 300;
    spec.Seed = std::uint32_t(seed);
    inkpages::AddStrokes(page, okSoftPen, spec);
    spec.Seed = std::uint32_t(seed + 1);
    inkpages::AddStrokes(page, okHardPen, spec);
    page.Ops.push_back(MakeOp(okSoftPen, 9, pcYellow, {Line(-30, 40, 6, 1.5f, 70)}));
    page.Ops.push_back(MakeOp(okHardPen, 9, pcWhite, {Line(150, -20, 0.5f, 5.25f, 70)}));
    page.Ops.push_back(MakeOp(okSoftPen, 6, pcRed, {{{0, 2.5f, 3.5f, 0, 0}}}));
    page.Ops.push_back(MakeOp(okRectErase, 0, pcRed, {{{0, 40, 30, 140, 95}}}));
    page.Ops.push_back(
        MakeOp(okTrapErase, 0, pcRed, {{{0, 200, 60, 0, 0}, {0, 330, 110, 0, 0}, {0, 230, 210, 0, 0}}}));
    page.Ops.push_back(MakeOp(okSoftPen, 3, pcBlue, {Line(60, 250, 4.5f, -3.25f, 50)}));
}

struct TViewFixture {
    TPage Page{QString(), bsXiao, btTian, bmGreen};
    QImage Image = Picture(QSize(380, 260));
    TBoardBkgCache Bkg, ScratchBkg;
    TPageLayerCache Layer;
    TPaintState State;
    QSize Size{360, 250};

    TViewFixture() {
        FillPage(Page, 3);
        State.Page = &Page;
        State.GridType = btTian;
        State.BkgCache = &Bkg;
    }
    QImage Frame() {
        QImage frame;
        PaintBoardFrame(frame, Size, State, Layer);
        return frame;
    }
    QImage FromScratch() {
        QImage fresh(Size, QImage::Format_ARGB32_Premultiplied);
        fresh.fill(Qt::cyan);
        TPaintState scratch = State;
        scratch.BkgCache = &ScratchBkg;
        QPainter painter(&fresh);
        PaintBoardPageFromScratch(painter, Size, scratch);
        return fresh;
    }
};

struct TPanCase {
    const char* Name;
    double Zoom;
    int Step; // page units per pan move
    bool ImagePage;
    int ScalePercent;
};

TEST(PageLayerViews, EveryPanStepEqualsTheFromScratchFrameAndDrawsOnlyWhatChanged) {
    const TPanCase cases[] = {
        {"zoom 1", 1.0, 1, false, 100},
        {"zoom 1, display at 150 %", 1.0, 1, false, 150},
        {"zoom 2", 2.0, 1, false, 100},
        {"zoom 0.5, even steps", 0.5, 2, false, 100},
        {"zoom 1.5, even steps", 1.5, 2, false, 100},
        {"an image page", 1.0, 1, true, 100},
        {"an image page at zoom 2", 2.0, 1, true, 100},
    };
    // Moves in steps: small, diagonal, backwards, large, across the whole page and back.
    const QPoint moves[] = {{1, 0},   {0, 1},  {3, -2},   {-7, -5}, {12, 6},   {-40, 0}, {0, -33},
                            {25, 25}, {-2, 9}, {60, -48}, {1, 1},   {-90, 70}, {5, -3}};
    for (const TPanCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TViewFixture f;
        f.State.Zoom = c.Zoom;
        f.State.ScalePercent = c.ScalePercent;
        if (c.ImagePage) f.State.BkgBitmap = &f.Image;
        f.State.OffsetX = -20;
        f.State.OffsetY = -16;
        ASSERT_TRUE(SamePixels(f.Frame(), f.FromScratch()));
        int step = 0;
        for (const QPoint move : moves) {
            SCOPED_TRACE(step++);
            f.State.OffsetX += move.x() * c.Step;
            f.State.OffsetY += move.y() * c.Step;
            const int pans = f.Layer.PanSteps();
            const QImage frame = f.Frame();
            ASSERT_TRUE(SamePixels(frame, f.FromScratch()));
            // At zoom 1 a move that uncovers a tenth of the canvas at most is drawn as a pan (at
            // other zooms on this small canvas the strokes along the edges may take more).
            const double uncovered = std::abs(move.x() * c.Step * c.Zoom) * f.Size.height() +
                                     std::abs(move.y() * c.Step * c.Zoom) * f.Size.width();
            if (c.Zoom == 1.0 && uncovered <= 0.1 * f.Size.width() * f.Size.height()) {
                EXPECT_EQ(f.Layer.PanSteps(), pans + 1);
            }
        }
        EXPECT_GE(f.Layer.PanSteps(), 3);
    }
}

TEST(PageLayerViews, InkWhosePointsLeaveOrEnterTheCanvasByAPanIsDrawnAsFromScratch) {
    // A wide stroke along an edge of the 360 x 250 canvas: its points on the canvas in one view
    // and just off it in the other, its ink reaching in either way.
    struct TEdgeCase {
        const char* Name;
        TOpKind Kind;
        QPoint From, To; // the offsets before and after the pan
        bool Vertical;
        float At; // the line's page x (vertical) or y
    };
    const TEdgeCase cases[] = {
        {"hard pen leaves at the left", okHardPen, {-1, 0}, {1, 0}, true, 0},
        {"hard pen enters at the left", okHardPen, {1, 0}, {-1, 0}, true, 0},
        {"hard pen leaves at the top", okHardPen, {0, -1}, {0, 1}, false, 0},
        {"hard pen leaves at the right", okHardPen, {0, 0}, {-2, 0}, true, 359},
        {"soft pen leaves at the left", okSoftPen, {-1, 0}, {1, 0}, true, 0},
        {"soft pen enters at the top", okSoftPen, {0, 1}, {0, -1}, false, 0},
        {"soft pen leaves at the right", okSoftPen, {0, 0}, {-2, 0}, true, 359},
        {"soft pen enters at the bottom", okSoftPen, {0, -2}, {0, 0}, false, 249},
    };
    for (const TEdgeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TViewFixture f;
        f.Page.Ops.clear();
        f.Page.Ops.push_back(
            MakeOp(c.Kind, 9, pcWhite, {c.Vertical ? Line(c.At, 20, 0, 7, 30) : Line(20, c.At, 7, 0, 30)}));
        f.State.OffsetX = c.From.x();
        f.State.OffsetY = c.From.y();
        f.Frame();
        f.State.OffsetX = c.To.x();
        f.State.OffsetY = c.To.y();
        const int pans = f.Layer.PanSteps();
        ASSERT_TRUE(SamePixels(f.Frame(), f.FromScratch()));
        EXPECT_EQ(f.Layer.PanSteps(), pans + 1);
    }
}

TEST(PageLayerViews, APanByPartsOfAPixelDrawsTheWholeFrame) {
    TViewFixture f;
    f.State.Zoom = 1.5; // one page unit is a pixel and a half
    f.Frame();
    const int renders = f.Layer.Renders();
    f.State.OffsetX += 1;
    ASSERT_TRUE(SamePixels(f.Frame(), f.FromScratch()));
    EXPECT_EQ(f.Layer.Renders(), renders + 1);
    EXPECT_EQ(f.Layer.PanSteps(), 0);
}

TEST(PageLayerViews, BandsPutDownTheWholeFramesPixelsAtEverySize) {
    // Heights below, at and above the number of bands, and not divisible by it.
    const QSize sizes[] = {{360, 250}, {97, 5}, {200, 8}, {301, 9}, {64, 1}, {1, 40}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        TViewFixture f;
        f.Size = size;
        f.State.Zoom = 1.25;
        f.State.OffsetX = -3;
        ASSERT_TRUE(SamePixels(f.Frame(), f.FromScratch()));
    }
}

TEST(PageLayerViews, AZoomShowsAPreviewAtOnceThenTheSharpFrame) {
    TViewFixture f;
    std::atomic<int> ready{0};
    f.State.SharpFrameReady = [&] { ++ready; };
    const QImage before = f.Frame();
    EXPECT_FALSE(f.Layer.ShowingPreview()) << "nothing to show before the first frame: drawn sharp";
    const int renders = f.Layer.Renders();

    f.State.Zoom = 1.1;
    f.State.OffsetX = 7;
    const QImage preview = f.Frame();
    EXPECT_EQ(f.Layer.Previews(), 1);
    EXPECT_NE(preview, before);
    f.Layer.WaitForSharpFrame();
    EXPECT_EQ(ready.load(), 1);
    ASSERT_TRUE(SamePixels(f.Frame(), f.FromScratch())) << "the sharp frame replaces the preview";
    EXPECT_FALSE(f.Layer.ShowingPreview());
    EXPECT_EQ(f.Layer.Renders(), renders + 1);

    // A step of the snap-back back to where it was, and the frame at rest.
    f.State.Zoom = 1.0;
    f.State.OffsetX = 0;
    f.Frame();
    f.Layer.WaitForSharpFrame();
    ASSERT_TRUE(SamePixels(f.Frame(), before));
    EXPECT_EQ(ready.load(), 2);
}

struct TPreviewCase {
    const char* Name;
    double Zoom;
    int OffsetX, OffsetY;
};

// The preview is the frame before, each pixel taking the one under its centre in the newer
// view, the board's colour where that frame does not reach: zooms whose columns run on for
// long stretches, and one where they repeat pixel by pixel.
TEST(PageLayerViews, APreviewIsTheFrameBeforeScaledToTheNewerView) {
    const TPreviewCase cases[] = {
        {"in a little, moved", 1.1, 7, 5},
        {"out a little, moved back", 0.9, -40, -9},
        {"in twice", 2.0, 30, -3},
        {"out by half", 0.5, 0, 0},
    };
    for (const TPreviewCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TViewFixture f;
        f.State.SharpFrameReady = [] {};
        const QImage before = f.Frame();
        f.State.Zoom = c.Zoom;
        f.State.OffsetX = c.OffsetX;
        f.State.OffsetY = c.OffsetY;
        const QImage preview = f.Frame();
        ASSERT_TRUE(f.Layer.ShowingPreview());
        QImage expected(f.Size, before.format());
        const double left = -c.OffsetX * c.Zoom, top = -c.OffsetY * c.Zoom;
        for (int y = 0; y < f.Size.height(); ++y)
            for (int x = 0; x < f.Size.width(); ++x) {
                const int sx = int(std::floor((x + 0.5 - left) / c.Zoom));
                const int sy = int(std::floor((y + 0.5 - top) / c.Zoom));
                const bool inside = sx >= 0 && sx < before.width() && sy >= 0 && sy < before.height();
                reinterpret_cast<QRgb*>(expected.scanLine(y))[x] =
                    inside ? reinterpret_cast<const QRgb*>(before.constScanLine(sy))[sx]
                           : BoardColor(f.Page.BkgKind);
            }
        EXPECT_TRUE(SamePixels(preview, expected));
        f.Layer.WaitForSharpFrame();
    }
}

TEST(PageLayerViews, ACancelledSharpFrameIsNeverShown) {
    TViewFixture f;
    std::atomic<int> ready{0};
    f.State.SharpFrameReady = [&] { ++ready; };
    f.Frame();
    const int renders = f.Layer.Renders();
    // The first sharp frame draws one band, then stalls until a newer view cancels it.
    std::atomic<int> jobs{0}, drawn{0};
    f.Layer.SetBandGate([&](const std::atomic<bool>& cancelled) {
        if (drawn++ == 0) ++jobs;
        if (jobs == 1 && drawn > 1)
            while (!cancelled)
                std::this_thread::yield();
    });
    f.State.Zoom = 1.1;
    const QImage first = f.FromScratch();
    f.Frame();
    while (drawn < 2) // a band is drawn and the next one held
        std::this_thread::yield();
    jobs = 2; // the gate lets the newer frame through
    f.State.Zoom = 1.21;
    const QImage preview = f.Frame();
    EXPECT_TRUE(f.Layer.ShowingPreview());
    f.Layer.WaitForSharpFrame();
    const QImage sharp = f.Frame();
    ASSERT_TRUE(SamePixels(sharp, f.FromScratch()));
    EXPECT_NE(sharp, first);
    EXPECT_EQ(ready.load(), 1) << "only the newer frame called back";
    EXPECT_EQ(f.Layer.Renders(), renders + 1) << "the cancelled frame was never taken";
    EXPECT_EQ(f.Layer.Previews(), 2);
}

TEST(PageLayerViews, InkChangedDuringAPreviewIsDrawnSharpAtOnce) {
    TViewFixture f;
    f.State.SharpFrameReady = [] {};
    f.Frame();
    f.State.Zoom = 2.0;
    f.Frame();
    f.Page.Ops.push_back(MakeOp(okHardPen, 6, pcRed, {Line(10, 10, 5, 5, 20)}));
    ASSERT_TRUE(SamePixels(f.Frame(), f.FromScratch()));
    EXPECT_FALSE(f.Layer.ShowingPreview());
}

TEST(PageLayerViews, AFrameSharesTheLayerUntilSomethingIsDrawnOverIt) {
    TViewFixture f;
    QImage frame;
    PaintBoardFrame(frame, f.Size, f.State, f.Layer);
    QImage again;
    PaintBoardFrame(again, f.Size, f.State, f.Layer);
    EXPECT_EQ(frame.constBits(), again.constBits()) << "no copy";
    f.State.EraserSquare = QRectF(20, 20, 40, 40);
    QImage framed;
    PaintBoardFrame(framed, f.Size, f.State, f.Layer);
    EXPECT_NE(framed, frame) << "the eraser's frame is drawn over its own copy";
    PaintBoardFrame(again, f.Size, f.State, f.Layer);
    EXPECT_NE(again, frame);
    f.State.EraserSquare.reset();
    PaintBoardFrame(again, f.Size, f.State, f.Layer);
    EXPECT_EQ(again, frame) << "the layer itself stayed as it was";
}

} // namespace
