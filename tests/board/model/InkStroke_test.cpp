/*
 * Tests TStrokeBuilder, which turns screen presses and moves into page ops and returns a
 * TStrokeStep telling the caller what to draw or repaint. Pen points stay in screen coordinates
 * while the stroke runs and are converted on End with the view they were drawn in. Eraser ops
 * store page coordinates at once. The fixture's Begin and Move pass its page, style and view, and
 * Move advances Now by 10 ms. Further tests cover soft-pen corner splits, page bounds with
 * non-finite and out-of-range values, TBoardModel dropping the stroke on undo, clear and page
 * switch, and CornerAngle.
 */
#include "board/model/BoardModel.h"
#include "board/model/InkGeometry.h"
#include "board/model/InkStroke.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

const QSize Window(1920, 1080);

class InkStrokeTest : public ::testing::Test {
protected:
    // Uses Now without advancing it, so a press shares the tick of the move before it.
    TStrokeStep Begin(int x, int y, bool overControls = false) {
        return B.Begin(&Page, Style, View, Window, x, y, Now, overControls);
    }
    // Advances the clock before the call so that moves carry rising times; pressed false makes the
    // move a hover.
    TStrokeStep Move(int x, int y, bool pressed = true, bool drawing = true) {
        Now += 10;
        return B.Continue(&Page, Style, View, Window, x, y, pressed, drawing, Now);
    }
    // Counts across all pieces, because a soft-pen stroke can split into several.
    size_t PointCount(const TBoardOp& op) const {
        size_t n = 0;
        for (const auto& piece : op.Pieces)
            n += piece->Points.size();
        return n;
    }
    // A finished pen stroke already on the page.
    void AddFinishedStroke() {
        TStrokeStyle pen;
        // In the default view these points are also page coordinates. MaxX becomes 15 and the
        // first X stays 5, values that later tests check.
        B.Begin(&Page, pen, View, Window, 5, 5, Now, false);
        B.Continue(&Page, pen, View, Window, 15, 5, true, true, Now + 1);
        B.End();
    }

    TPage Page{QString(), bsXiao, btNone, bmGreen};
    TStrokeBuilder B;
    TStrokeStyle Style;
    TView View;
    std::uint32_t Now = 70000;
};

TEST_F(InkStrokeTest, PenConvertsAtZoomTwoWithOffsets) {
    View = TView{2.0, 100, 50};
    Style.Width = 3;
    const TStrokeStep first = Begin(300, 200);
    // The bounds widen at once in page coordinates, (300 / 2 + 100, 200 / 2 + 50) = (250, 150),
    // while the stored point stays on screen.
    EXPECT_EQ(Page.MinX, 250);
    EXPECT_EQ(Page.MinY, 150);
    ASSERT_TRUE(first.Segment);
    EXPECT_EQ(first.Segment->From, first.Segment->To); // a dot
    EXPECT_EQ(*first.Segment->Thickness, 3.0);         // the first dot is not zoomed
    EXPECT_FALSE(first.Repaint);
    const TStrokeStep next = Move(320, 210);
    ASSERT_TRUE(next.Segment);
    // Segments after the first dot use the width times the zoom: 3 x 2.
    EXPECT_EQ(*next.Segment->Thickness, 6.0);
    // 320 / 2 + 100 = 260.
    EXPECT_EQ(Page.MaxX, 260);
    const TBoardOp& op = *Page.Ops.back();
    EXPECT_EQ(op.Pieces[0]->Points[0].X, 300); // screen until the release
    ASSERT_TRUE(B.HoldsScreenPoints());
    // End converts the points with the stroke's view, asks for a toolbar update and a repaint, and
    // drops the builder's op.
    const TStrokeStep end = B.End();
    EXPECT_TRUE(end.UpdateToolbar && end.Repaint);
    EXPECT_EQ(op.Pieces[0]->Points[0].X, 250);
    EXPECT_EQ(op.Pieces[0]->Points[0].Y, 150);
    EXPECT_EQ(op.Pieces[0]->Points[1].X, 260);
    EXPECT_EQ(op.StartTime, 70000);
    EXPECT_EQ(B.Op(), nullptr);
}

// The hard pen and both erasers drop a move that repeats the last point, leaving only the press;
// the soft pen keeps every repeat.
TEST_F(InkStrokeTest, DuplicatesDroppedExceptForTheSoftPen) {
    struct Case {
        TBoardTool tool;
        TPenModel model;
        size_t points; // after the press and two moves to the press point
    } cases[] = {
        {tlPen, pmHard, 1}, {tlTrapEraser, pmHard, 1}, {tlRectEraser, pmHard, 1}, {tlPen, pmSoft, 3}};
    for (const Case& c : cases) {
        TPage page(QString(), bsXiao, btNone, bmGreen);
        TStrokeBuilder b;
        TStrokeStyle pen;
        b.Begin(&page, pen, View, Window, 1, 1, Now, false); // erasers need ops on the page
        b.End();
        TStrokeStyle style;
        style.Tool = c.tool;
        style.PenModel = c.model;
        style.EraserHalfSize = 20;
        // Changed shows the press was accepted, so the count depends only on the duplicate rule.
        ASSERT_TRUE(b.Begin(&page, style, View, Window, 400, 300, Now, false).Changed);
        b.Continue(&page, style, View, Window, 400, 300, true, true, Now + 10);
        b.Continue(&page, style, View, Window, 400, 300, true, true, Now + 20);
        EXPECT_EQ(PointCount(*page.Ops.back()), c.points) << c.tool << "/" << c.model;
    }
}

TEST_F(InkStrokeTest, SoftPenCornerSplitTable) {
    // Width 2: the corner must lie 10 (5W) from the start, the new point 4 (2W) past it.
    struct Case {
        float qx, qy, px, py;
        bool split;
    } cases[] = {
        {10, 0, 10, 4, true},  // right angle at exactly 5W, newest exactly 2W past
        {9, 0, 9, 4, false},   // corner too near the start
        {10, 0, 10, 3, false}, // newest point not yet 2W past
        {20, 0, 20 + 10 * 0.7771460f, 10 * 0.6293204f, false}, // 39 degrees
        {20, 0, 20 + 10 * 0.7547096f, 10 * 0.6560590f, true},  // 41 degrees
        {20, 0, 10, 0, true},                                  // reversal
        {20, 0, 30, 0, false},                                 // straight on
    };
    for (const Case& c : cases) {
        TBoardOp op;
        op.Kind = okSoftPen;
        op.Width = 2;
        op.Pieces.push_back(std::make_unique<TOpPiece>());
        // A start at the origin and the candidate corner q. The third point p goes through
        // AddStrokePoint, and the table is checked against SoftPenSplitsLiteral too.
        op.Pieces[0]->Points = {TInkPoint{1, 0, 0, 0, 0}, TInkPoint{2, c.qx, c.qy, 0, 0}};
        TCornerScanner scanner;
        EXPECT_EQ(SoftPenSplitsLiteral(op.Pieces[0]->Points, TInkPoint{3, c.px, c.py, 0, 0}, 2), c.split);
        // The fourth argument of 1.5 with width 2 yields a thickness of 3.0, whether or not the
        // piece splits.
        const auto seg = AddStrokePoint(op, 3, c.px, c.py, 1.5, &scanner);
        ASSERT_TRUE(seg);
        EXPECT_EQ(*seg->Thickness, 3.0);
        EXPECT_EQ(seg->From, QPointF(c.qx, c.qy)); // drawn from the point before
        ASSERT_EQ(op.Pieces.size(), c.split ? 2u : 1u)
            << c.qx << "," << c.qy << " -> " << c.px << "," << c.py;
        if (c.split) {
            // The new piece starts at the point before the new one, with its time.
            const auto& pts = op.Pieces[1]->Points;
            ASSERT_EQ(pts.size(), 2u);
            EXPECT_EQ(pts[0].X, c.qx);
            EXPECT_EQ(pts[0].Time, 2);
            EXPECT_EQ(pts[1].X, c.px);
            // The old piece keeps q as well, so the corner point lies in both pieces.
            EXPECT_EQ(op.Pieces[0]->Points.size(), 2u);
        }
    }
}

TEST_F(InkStrokeTest, RefusedPressCreatesNothingAndChangesNothing) {
    AddFinishedStroke();
    const float x0 = Page.Ops[0]->Pieces[0]->Points[1].X;
    const size_t n0 = PointCount(*Page.Ops[0]);
    // The press lands on the controls. The moves and End that follow must neither add ops nor
    // touch the finished stroke's points.
    const TStrokeStep r = Begin(600, 1050, /*overControls=*/true);
    EXPECT_FALSE(r.Changed);
    EXPECT_FALSE(r.Segment);
    EXPECT_EQ(Page.Ops.size(), 1u);
    Move(650, 900);
    Move(700, 800);
    B.End();
    EXPECT_EQ(PointCount(*Page.Ops[0]), n0);
    EXPECT_EQ(Page.Ops[0]->Pieces[0]->Points[1].X, x0);
}

TEST_F(InkStrokeTest, ErasersNeedOpsAndThePressAlwaysClearsTheSquare) {
    Style.Tool = tlRectEraser;
    Style.EraserHalfSize = 30;
    EXPECT_FALSE(Begin(500, 500).Changed); // empty page
    Move(510, 500, false);
    // Hovering over an empty page shows no square.
    EXPECT_FALSE(B.EraserSquare()); // hovering over an empty page: no square
    Style.Tool = tlTrapEraser;
    EXPECT_FALSE(Begin(500, 500).Changed);
    EXPECT_TRUE(Page.Ops.empty());

    AddFinishedStroke();
    Style.Tool = tlRectEraser;
    Move(700, 400, false); // hover: the square follows
    ASSERT_TRUE(B.EraserSquare());
    // The hover square is the pointer plus or minus the half size: 700 and 400, plus or minus 30.
    EXPECT_EQ(*B.EraserSquare(), QRectF(QPointF(670, 370), QPointF(730, 430)));
    Begin(10, 10, /*overControls=*/true);
    EXPECT_FALSE(B.EraserSquare()); // freed even by a refused press
}

TEST_F(InkStrokeTest, BlockEraserSquareClippedPageRectNot) {
    AddFinishedStroke();
    View = TView{2.0, 100, 50};
    Style.Tool = tlRectEraser;
    Style.EraserHalfSize = 20; // 40 on screen at zoom 2
    // At zoom 2 the square is 40 on screen around (10, 1070), and the window clips it to (0, 1030)
    // to (50, 1080).
    const TStrokeStep r = Begin(10, 1070);
    EXPECT_TRUE(r.Repaint);
    ASSERT_TRUE(B.EraserSquare());
    EXPECT_EQ(*B.EraserSquare(), QRectF(QPointF(0, 1030), QPointF(50, 1080)));
    const TInkPoint& rect = Page.Ops.back()->Pieces[0]->Points[0];
    EXPECT_EQ(rect.X, 85);  // 10 / 2 + 100 - 20
    EXPECT_EQ(rect.Y, 565); // 1070 / 2 + 50 - 20
    // The page rectangle is not clipped: its centre (105, 585) plus or minus 20 gives (85, 565) to
    // (125, 605).
    EXPECT_EQ(rect.X2, 125);
    EXPECT_EQ(rect.Y2, 605);
    const int bounds = Page.MaxX;
    Move(1919, 5);
    // The move's square would be (1879, -35) to (1959, 45); the window clips it at 0 and 1920.
    EXPECT_EQ(*B.EraserSquare(), QRectF(QPointF(1879, 0), QPointF(1920, 45)));
    EXPECT_EQ(Page.MaxX, bounds); // erasing never widens the bounds
    B.End();
    EXPECT_EQ(Page.Ops.back()->Pieces[0]->Points[0].X, 85); // already page coordinates
}

TEST_F(InkStrokeTest, LassoWidensBoundsUntilRecomputed) {
    AddFinishedStroke();
    Style.Tool = tlTrapEraser;
    Begin(100, 100);
    const TStrokeStep s = Move(800, 600);
    ASSERT_TRUE(s.Segment);
    // The lasso frame uses its own brush and no thickness.
    EXPECT_EQ(s.Segment->Brush, LassoFrameBrush);
    EXPECT_FALSE(s.Segment->Thickness);
    // The lasso widens the bounds to the pointer, 800 at zoom 1. RecomputeBounds then counts only
    // the pen stroke again, which ends at 15.
    EXPECT_EQ(Page.MaxX, 800);
    B.End();
    Page.RecomputeBounds();
    EXPECT_EQ(Page.MaxX, 15);
}

TEST_F(InkStrokeTest, DeletionsDropTheStrokeReference) {
    AddFinishedStroke();
    const size_t older = PointCount(*Page.Ops[0]);
    for (int way = 0; way < 3; ++way) {
        Begin(100, 100);
        ASSERT_EQ(Page.Ops.size(), 2u);
        // Three ways to delete: the builder's RemoveLastOp; Forget, then removing the op by hand;
        // and ClearOps followed by a fresh finished stroke. Forget comes before the pop, so the
        // builder holds no pointer to the freed op.
        if (way == 0) B.RemoveLastOp(Page);
        if (way == 1) {
            B.Forget();
            Page.Ops.pop_back();
        }
        if (way == 2) {
            B.ClearOps(Page);
            AddFinishedStroke();
        }
        EXPECT_EQ(B.Op(), nullptr);
        // With no op held, a move changes nothing, and the older stroke's points stay as they
        // were.
        EXPECT_FALSE(Move(150, 120).Changed);
        B.End();
        EXPECT_EQ(PointCount(*Page.Ops[0]), older) << way;
        EXPECT_EQ(Page.Ops[0]->Pieces[0]->Points[0].X, 5);
    }
}

TEST_F(InkStrokeTest, ViewChangeOrNewPressEndsThePendingStrokeInItsOwnView) {
    View = TView{2.0, 100, 50};
    Begin(300, 200);
    TBoardOp* first = Page.Ops.back().get();
    View = TView{1.0, 0, 0}; // the wheel zoomed out under the stroke
    // The move sees the view differ from the stroke's. It ends the pending op, converting with
    // zoom 2 (300 / 2 + 100 = 250), draws no segment and asks for a repaint.
    const TStrokeStep moved = Move(400, 400);
    EXPECT_FALSE(moved.Segment);
    EXPECT_TRUE(moved.Repaint);
    EXPECT_EQ(first->Pieces[0]->Points.size(), 1u);
    EXPECT_EQ(first->Pieces[0]->Points[0].X, 250); // converted with the view it was drawn in
    // The drag goes on in a new op, from where the pointer was when the view changed.
    ASSERT_EQ(Page.Ops.size(), 2u);
    EXPECT_EQ(B.Op(), Page.Ops.back().get());
    const auto& resumed = Page.Ops.back()->Pieces[0]->Points;
    ASSERT_EQ(resumed.size(), 2u);
    EXPECT_EQ(QPointF(resumed[0].X, resumed[0].Y), QPointF(300, 200));
    EXPECT_EQ(QPointF(resumed[1].X, resumed[1].Y), QPointF(400, 400));

    // A second press while a stroke is live ends that stroke first. Its view is unchanged at zoom
    // 1, so X stays 10, and there are now four ops: first, resumed, second and the new one.
    Begin(10, 10);
    TBoardOp* second = Page.Ops.back().get();
    View = TView{1.0, 0, 0};
    Begin(20, 20); // a touch press during a mouse stroke
    EXPECT_EQ(second->Pieces[0]->Points[0].X, 10);
    EXPECT_EQ(B.Op(), Page.Ops.back().get());
    EXPECT_EQ(Page.Ops.size(), 4u);
}

TEST_F(InkStrokeTest, ModelEndsOrDropsTheStrokeOnUndoClearAndPageSwitch) {
    TBoardModel model(nullptr, QString());
    model.GoToNewPage();
    model.Stroke.Begin(model.CurrentPage(), Style, View, Window, 1, 1, Now, false);
    model.Stroke.End();
    model.GoToNewPage(); // a second page, since the first has ink
    ASSERT_EQ(model.CurPageIndex, 1);
    TPage* page = model.CurrentPage();
    model.Stroke.Begin(page, Style, View, Window, 5, 5, Now, false);
    model.Stroke.Continue(page, Style, View, Window, 9, 9, true, true, Now + 5);
    // Undo removes the live op, and the model drops the builder's reference to it.
    model.UndoLastOp();
    EXPECT_EQ(model.Stroke.Op(), nullptr);
    EXPECT_TRUE(page->Ops.empty());

    const TView zoomed{2.0, 10, 10};
    model.Stroke.Begin(page, Style, zoomed, Window, 40, 40, Now, false);
    // Switching pages ends the stroke, converting in its zoomed view: 40 / 2 + 10 = 30.
    model.ShowPage(0);
    EXPECT_EQ(model.Stroke.Op(), nullptr);
    EXPECT_EQ(page->Ops[0]->Pieces[0]->Points[0].X, 30); // converted in its own view

    model.ShowPage(1);
    model.Stroke.Begin(model.CurrentPage(), Style, View, Window, 5, 5, Now, false);
    model.ClearAllPages();
    EXPECT_EQ(model.Stroke.Op(), nullptr);
    // After ClearAllPages the builder holds nothing, so End reports no change.
    EXPECT_FALSE(model.Stroke.End().Changed);
}

TEST(PageBounds, RecomputeCountsPenOpsOnlyAndWideningIsSafe) {
    TPage page(QString(), bsXiao, btNone, bmGreen);
    auto erase = std::make_unique<TBoardOp>();
    erase->Kind = okRectErase;
    erase->Pieces.push_back(std::make_unique<TOpPiece>());
    erase->Pieces[0]->Points.push_back(TInkPoint{0, 5, 5, 50, 50});
    page.Ops.push_back(std::move(erase));
    // Only pen ops count, so a page with one rectangle erase keeps the empty bounds.
    page.RecomputeBounds();
    EXPECT_EQ(page.MinX, EmptyBoundsMin);
    EXPECT_EQ(page.MinY, EmptyBoundsMin);
    EXPECT_EQ(page.MaxX, EmptyBoundsMax);
    EXPECT_EQ(page.MaxY, EmptyBoundsMax);

    // Points that are not finite are skipped; values beyond the int range count as its limits.
    const double inf = std::numeric_limits<double>::infinity();
    page.WidenBounds(std::nan(""), 10);
    page.WidenBounds(inf, 10);
    page.WidenBounds(10, -inf);
    EXPECT_EQ(page.MinX, EmptyBoundsMin);
    EXPECT_EQ(page.MaxY, EmptyBoundsMax);
    // Values past the int range saturate: 1e20 sets MaxX to the int maximum, and -1e20 sets MinY
    // to the int minimum.
    page.WidenBounds(1e20, -1e20);
    EXPECT_EQ(page.MaxX, std::numeric_limits<int>::max());
    EXPECT_EQ(page.MinY, std::numeric_limits<int>::min());
    page.WidenBounds(-2.7, 3.9);
    // -2.7 truncates toward zero to -2.
    EXPECT_EQ(page.MinX, -2);

    // A stored point out of range recomputes the same way.
    auto pen = std::make_unique<TBoardOp>();
    pen->Kind = okSoftPen;
    pen->Pieces.push_back(std::make_unique<TOpPiece>());
    pen->Pieces[0]->Points = {TInkPoint{0, 3e30f, 7, 0, 0}, TInkPoint{0, std::nanf(""), 1, 0, 0}};
    page.Ops.push_back(std::move(pen));
    page.RecomputeBounds();
    EXPECT_EQ(page.MaxX, std::numeric_limits<int>::max());
    EXPECT_EQ(page.MinY, 7); // the NaN point (y 1) was skipped
}

TEST(CornerAngle, AnglesInDegrees) {
    // Each call passes the ends of the first segment, then the ends of the second. The result is
    // unsigned, from 0 for straight on to 180 for a reversal.
    auto P = [](float x, float y) { return TInkPoint{0, x, y, 0, 0}; };
    EXPECT_EQ(CornerAngle(P(0, 0), P(0, 0), P(0, 0), P(5, 5)), 0.0f); // one pair is one point
    EXPECT_NEAR(CornerAngle(P(0, 0), P(10, 0), P(10, 0), P(10, 10)), 90.0f, 1e-4);
    EXPECT_NEAR(CornerAngle(P(0, 0), P(10, 0), P(10, 0), P(0, 0)), 180.0f, 1e-4);
    EXPECT_NEAR(CornerAngle(P(0, 0), P(10, 0), P(10, 0), P(20, 0)), 0.0f, 1e-4);
    // Directions 350 and 10 degrees (y grows downward on screen).
    EXPECT_NEAR(CornerAngle(P(0, 0), P(9.848078f, -1.736482f), P(0, 0), P(9.848078f, 1.736482f)), 20.0f,
                1e-3);
}

} // namespace
