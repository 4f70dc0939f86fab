/*
 * Checks how TGestures turns mouse, wheel and touch events into stroke commands, view changes and
 * moves between the tsNone, tsDraw, tsPan and tsPinch states. Each test feeds events with explicit
 * millisecond ticks through a TGestureScene that points at the fixture's page, view and stroke
 * builder. It then reads both the returned TGestureResult flags and the fields the call changed:
 * State, Anchor, the view's zoom and offsets, and the page's ops. Mouse events are judged against
 * LastTouchTime with unsigned wraparound, and the touch helpers at the end pin down the rounding
 * the gestures rely on.
 */
#include "board/model/Gestures.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using Points = std::vector<QPointF>;

class GesturesTest : public ::testing::Test {
protected:
    // The scene holds pointers into the fixture, so a test that assigns View or edits Page.Ops is
    // seen by G through Scene. The 1920-pixel window width sets the pinch threshold tested below.
    void SetUp() override {
        Scene.Page = &Page;
        Scene.View = &View;
        Scene.Window = QSize(1920, 1080);
        Scene.Stroke = &Stroke;
    }

    // A pen op on the page begun at tick start, as the stroke builder makes it.
    TBoardOp& AddOp(std::uint32_t start) {
        // Builds the op by hand rather than through the stroke builder, so a move in the draw
        // state has a page op to extend. The page owns the op through a unique_ptr, so the
        // returned reference lasts as long as the op stays on the page.
        auto op = std::make_unique<TBoardOp>();
        op->Kind = okHardPen;
        op->StartTime = int(start);
        auto piece = std::make_unique<TOpPiece>();
        piece->Points.push_back(TInkPoint{int(start), 40, 50, 0, 0});
        op->Pieces.push_back(std::move(piece));
        Page.Ops.push_back(std::move(op));
        return *Page.Ops.back();
    }

    TPage Page{QString(), bsXiao, btNone, bmGreen};
    TView View;
    TStrokeBuilder Stroke;
    TGestureScene Scene;
    TGestures G;
};

TEST_F(GesturesTest, MouseTimeWindowsAfterTouchWrapAround) {
    struct Case {
        std::uint32_t touch;
        std::uint32_t delay;
        bool pressIgnored;
        bool moveIgnored;
    } cases[] = {
        {1000, 150, true, true},          {1000, 199, true, true},   {1000, 200, false, true},
        {1000, 250, false, true},         {1000, 400, false, true},  {1000, 499, false, true},
        {1000, 500, false, false},        {1000, 600, false, false}, {0xFFFFFF9Cu, 199, true, true},
        {0xFFFFFF9Cu, 200, false, true}, // 0xFFFFFF9C -> 100
        {0xFFFFFF9Cu, 500, false, false},
    };
    // Each case uses a fresh TGestures, so only LastTouchTime differs between cases. now is
    // computed in unsigned arithmetic, so 0xFFFFFF9C + 200 wraps to 100, and the delay must still
    // read as 200, as the final check confirms.
    for (const Case& c : cases) {
        TGestures g;
        g.LastTouchTime = c.touch;
        const std::uint32_t now = c.touch + c.delay;
        // A press 200 ms or more after the touch begins a stroke; an earlier press is dropped.
        const TGestureResult down = g.MouseDown(gbLeft, QPointF(10, 10), now, Scene);
        EXPECT_TRUE(down.HidePopups) << "popups close even on an ignored press";
        EXPECT_EQ(down.Ignored, c.pressIgnored) << c.touch << " +" << c.delay;
        EXPECT_EQ(down.Stroke == scBegin, !c.pressIgnored);
        // The move is sent with the button held. Like the wheel, it stays ignored until 500 ms, so
        // from 200 to 499 ms a stroke begins but its moves are dropped.
        const TGestureResult move = g.MouseMove(true, false, QPointF(20, 20), now, Scene);
        EXPECT_EQ(move.Ignored, c.moveIgnored) << c.touch << " +" << c.delay;
        EXPECT_EQ(g.MouseWheel(120, now, Scene).Ignored, c.moveIgnored);
    }
    EXPECT_EQ(std::uint32_t(100 - 0xFFFFFF9Cu), 200u);
}

TEST_F(GesturesTest, MouseStrokeEndsOnItsOwnReleaseEvenRightAfterATouch) {
    const TGestureResult down = G.MouseDown(gbLeft, QPointF(10.9f, 20.7f), 5000, Scene);
    EXPECT_EQ(down.Stroke, scBegin);
    EXPECT_EQ(down.StrokeAt, QPoint(10, 20)); // ink points truncate
    EXPECT_EQ(G.State, tsDraw);
    // An empty touch move while State is tsDraw; the mouse stroke must still end on the release
    // that follows.
    G.Touch(taMove, {}, 5100, Scene); // a touch event arrives in the middle
    const TGestureResult up = G.MouseUp(gbLeft, QPointF(30, 30), 5200, Scene);
    EXPECT_EQ(up.Stroke, scEnd);
    EXPECT_EQ(G.State, tsNone);
    // Only the stroke's ending passes: other releases in the window stay ignored.
    EXPECT_TRUE(G.MouseUp(gbRight, QPointF(30, 30), 5200, Scene).Ignored);
    // With the stroke over, even a left release at the same tick is ignored, since the touch at
    // 5100 is still inside the window.
    EXPECT_TRUE(G.MouseUp(gbLeft, QPointF(30, 30), 5200, Scene).Ignored);
}

TEST_F(GesturesTest, AMouseStrokesReleaseAsksForTheSnapBack) {
    G.MouseDown(gbLeft, QPointF(10, 20), 5000, Scene);
    G.MouseMove(true, false, QPointF(30, 20), 5010, Scene);
    const TGestureResult up = G.MouseUp(gbLeft, QPointF(30, 20), 5020, Scene);
    EXPECT_EQ(up.Stroke, scEnd);
    // The release reports DragReset so the caller can restart the snap-back that the press
    // stopped.
    EXPECT_TRUE(up.DragReset) << "its press stopped the snap-back";
}

TEST_F(GesturesTest, MouseButtonsAndHover) {
    // At zoom 2 with offsets (100, 50), the screen point (x, y) maps to the page point (x / 2 +
    // 100, y / 2 + 50). So the right press at (300, 200) anchors (250, 150) and starts no stroke.
    View = TView{2.0, 100, 50};
    EXPECT_EQ(G.MouseDown(gbRight, QPointF(300, 200), 9000, Scene).Stroke, scNone);
    EXPECT_EQ(G.Anchor, QPointF(250, 150));
    EXPECT_EQ(G.State, tsNone);
    // Dragging 10 pixels right moves OffsetX from 100 to 95, so the anchored point stays under the
    // pointer: 310 / 2 + 95 = 250.
    const TGestureResult pan = G.MouseMove(false, true, QPointF(310, 200), 9010, Scene);
    EXPECT_TRUE(pan.ViewChanged);
    EXPECT_EQ(View.OffsetX, 95);
    const TGestureResult upRight = G.MouseUp(gbRight, QPointF(310, 200), 9020, Scene);
    EXPECT_TRUE(upRight.Repaint);
    EXPECT_TRUE(upRight.DragReset);
    // A move with no button still yields scContinue with Pressed false, and it takes the anchor
    // again: (40 / 2 + 95, 60 / 2 + 50) = (115, 80).
    const TGestureResult hover = G.MouseMove(false, false, QPointF(40, 60), 9030, Scene);
    EXPECT_EQ(hover.Stroke, scContinue);
    EXPECT_FALSE(hover.Pressed);
    EXPECT_EQ(G.Anchor, QPointF(115, 80));
}

// A tenth of the 1920-pixel window is 192, so fingers 192 apart stay a pan and 193 apart make a
// pinch. PinchStartDistance holds the truncated distance in either state.
TEST_F(GesturesTest, PinchThresholdIsATenthOfTheWidth) {
    struct Case {
        float apart;
        TTouchState state;
    } cases[] = {{192, tsPan}, {193, tsPinch}, {200, tsPinch}, {10, tsPan}};
    for (const Case& c : cases) {
        TGestures g;
        g.Touch(taDown, {QPointF(500, 500), QPointF(500 + c.apart, 500)}, 1000, Scene);
        EXPECT_EQ(g.State, c.state) << c.apart;
        EXPECT_EQ(g.PinchStartDistance, int(c.apart));
    }
}

TEST_F(GesturesTest, PinchZoomsAboutTheMidpointWithinLimits) {
    // Fingers 300 apart on the default view make a pinch anchored at their midpoint, (950, 500).
    G.Touch(taDown, {QPointF(800, 500), QPointF(1100, 500)}, 1000, Scene);
    ASSERT_EQ(G.State, tsPinch);
    EXPECT_EQ(G.Anchor, QPointF(950, 500));
    // Spreading to 600 apart doubles the zoom. The offsets then become 950 - 950 / 2 = 475 and 500
    // - 500 / 2 = 250.
    TGestureResult r = G.Touch(taMove, {QPointF(650, 500), QPointF(1250, 500)}, 1010, Scene);
    EXPECT_TRUE(r.ViewChanged);
    EXPECT_DOUBLE_EQ(View.Zoom, 2.0);
    // The anchored page point stays under the midpoint.
    EXPECT_EQ(View.OffsetX, 475);
    EXPECT_EQ(View.OffsetY, 250);
    // A full-window diagonal and then a 1-pixel spread drive the zoom down to its 0.2 floor.
    G.Touch(taMove, {QPointF(0, 0), QPointF(1919, 1079)}, 1020, Scene);
    G.Touch(taMove, {QPointF(900, 500), QPointF(901, 500)}, 1030, Scene);
    EXPECT_DOUBLE_EQ(View.Zoom, 0.2);
    View.Zoom = 1.0;
    // A 1900-pixel spread over a start distance of 10 would zoom far past 30 and is clamped there.
    G.PinchStartDistance = 10;
    G.Touch(taMove, {QPointF(0, 0), QPointF(1900, 0)}, 1040, Scene);
    EXPECT_DOUBLE_EQ(View.Zoom, 30.0);
}

TEST_F(GesturesTest, PinchBelowFitDampsZoomButNotOffsets) {
    // A picture the size of the window makes 1.0 the fit zoom, so pinching to a quarter falls
    // below fit. The rubber band then shows the zoom as sqrt(1.0 x 0.25) = 0.5.
    Scene.Picture = QSize(1920, 1080);
    G.Touch(taDown, {QPointF(560, 540), QPointF(1360, 540)}, 1000, Scene);
    ASSERT_EQ(G.State, tsPinch);
    G.Touch(taMove, {QPointF(860, 540), QPointF(1060, 540)}, 1010, Scene); // 800 -> 200: x0.25
    EXPECT_DOUBLE_EQ(View.Zoom, 0.5);
    EXPECT_EQ(View.OffsetX, 960 - 1920); // trunc(960 - 960 / 0.5), undamped
    // Lifting both fingers ends the pinch and asks for the snap-back.
    const TGestureResult up = G.Touch(taUp, {QPointF(860, 540), QPointF(1060, 540)}, 1020, Scene);
    EXPECT_TRUE(up.DragReset);
    EXPECT_EQ(G.State, tsNone);
}

// A two-finger press at most 100 ms after the newest op began removes that op in tsDraw, tsNone
// and tsPan. At 101 ms the press is ignored while drawing and the op is kept otherwise; in tsPinch
// the op is kept even at 5000 ms.
TEST_F(GesturesTest, YoungOpRule) {
    struct Case {
        TTouchState state;
        std::uint32_t age;
        bool removed;
        bool ignored;
    } cases[] = {
        {tsDraw, 100, true, false},  {tsDraw, 101, false, true}, {tsNone, 100, true, false},
        {tsNone, 101, false, false}, {tsPan, 100, true, false},  {tsPinch, 5000, false, false},
    };
    for (const Case& c : cases) {
        // Each case also runs just below the 32-bit wrap, where start + age overflows, so the age
        // must be taken modulo 2^32.
        for (std::uint32_t start : {50000u, 0xFFFFFFF0u}) {
            // A local page and stroke builder stand in for the fixture's, and Scene is pointed at
            // them so the gesture sees them.
            TPage page(QString(), bsXiao, btNone, bmGreen);
            Scene.Page = &page;
            Page.Ops.clear();
            TStrokeBuilder stroke;
            Scene.Stroke = &stroke;
            TStrokeStyle style;
            // First an older finished op, then the live op at start. A removal leaves exactly one
            // op, which tells it apart from clearing the page.
            stroke.Begin(&page, TStrokeStyle{}, View, Scene.Window, 10, 10, start - 1000, false);
            stroke.End();
            stroke.Begin(&page, style, View, Scene.Window, 40, 50, start, false);
            ASSERT_EQ(page.Ops.size(), 2u);
            page.MinX = -7; // shows whether the bounds were recomputed
            TGestures g;
            g.State = c.state;
            const TGestureResult r =
                g.Touch(taDown, {QPointF(100, 100), QPointF(900, 100)}, start + c.age, Scene);
            const char* what = c.removed ? "removed" : c.ignored ? "ignored" : "kept";
            EXPECT_EQ(r.OpRemoved, c.removed) << c.state << " +" << c.age << " " << what;
            EXPECT_EQ(page.Ops.size(), c.removed ? 1u : 2u);
            EXPECT_EQ(r.Ignored, c.ignored);
            // Ignored entirely: no bounds recomputed, no repaint, drawing goes on.
            EXPECT_EQ(page.MinX == -7, c.ignored);
            EXPECT_EQ(r.Repaint, !c.ignored);
            EXPECT_EQ(g.State, c.ignored ? tsDraw : tsPinch);
            // A removed op is gone from the stroke too: later moves extend nothing.
            EXPECT_EQ(stroke.Op() == nullptr, c.removed);
            if (c.removed) {
                const auto before = page.Ops.back()->Pieces[0]->Points.size();
                // A held, drawing move after the removal must leave the older op's point count
                // unchanged.
                stroke.Continue(&page, style, View, Scene.Window, 60, 70, true, true, start + 200);
                EXPECT_EQ(page.Ops.back()->Pieces[0]->Points.size(), before);
            }
        }
    }
}

TEST_F(GesturesTest, ThreeFingerPanKeepsGoingAfterAnUpWithThree) {
    G.Anchor = QPointF(500, 400); // left by an earlier mouse move
    // Three fingers start a pan and recompute the page bounds.
    const TGestureResult down =
        G.Touch(taDown, {QPointF(100, 100), QPointF(200, 100), QPointF(150, 200)}, 1000, Scene);
    EXPECT_EQ(G.State, tsPan);
    EXPECT_EQ(G.Anchor, QPointF(500, 400)); // three fingers leave the anchor alone
    EXPECT_TRUE(down.BoundsRecomputed);
    // The pan keeps the page point at Anchor under the centroid, so each offset is the anchor
    // minus the centroid: 500 - 150 = 350 and 400 - 133 = 267.
    G.Touch(taMove, {QPointF(100.2f, 100), QPointF(200, 100), QPointF(150, 200.5f)}, 1010, Scene);
    // Centroid: ceilings (101 + 200 + 150) div 3 = 150, (100 + 100 + 201) div 3 = 133.
    EXPECT_EQ(View.OffsetX, 350);
    EXPECT_EQ(View.OffsetY, 267);
    // An Up that still reports three points keeps the pan going and asks for no snap-back.
    const TGestureResult up =
        G.Touch(taUp, {QPointF(100, 100), QPointF(200, 100), QPointF(150, 200)}, 1020, Scene);
    EXPECT_FALSE(up.DragReset);
    EXPECT_EQ(G.State, tsPan);
    G.Touch(taMove, {QPointF(400, 400), QPointF(500, 400)}, 1030, Scene); // jumps to the new centroid
    // The new centroid is (450, 400) under the same anchor: 500 - 450 = 50 and 400 - 400 = 0.
    EXPECT_EQ(View.OffsetX, 50);
    EXPECT_EQ(View.OffsetY, 0);
    // An Up with two points ends the pan, asks for the snap-back and clears the eraser square.
    const TGestureResult end = G.Touch(taUp, {QPointF(400, 400), QPointF(500, 400)}, 1040, Scene);
    EXPECT_TRUE(end.DragReset);
    EXPECT_TRUE(end.ClearEraserSquare);
    EXPECT_EQ(G.State, tsNone);
    EXPECT_EQ(G.Touch(taMove, {QPointF(0, 0), QPointF(10, 0)}, 1050, Scene).ViewChanged, false);
}

TEST_F(GesturesTest, NoneOrManyFingersRecomputeAndRepaintOnly) {
    // Zero, four or five points leave State as it was in each state tried. They only recompute the
    // bounds, which moves MinX off -7, and repaint.
    for (size_t n : {0u, 4u, 5u}) {
        for (TTouchState state : {tsNone, tsPinch, tsPan}) {
            TGestures g;
            g.State = state;
            Points pts(n, QPointF(300, 300));
            Page.MinX = -7;
            const TGestureResult r = g.Touch(taDown, pts, 1000, Scene);
            EXPECT_EQ(g.State, state) << n;
            EXPECT_TRUE(r.Repaint);
            EXPECT_NE(Page.MinX, -7);
            EXPECT_EQ(r.Stroke, scNone);
        }
    }
}

TEST_F(GesturesTest, OneFingerDrawsUnlessOnTheControls) {
    // Any press with y of 1000 or more counts as being on the controls.
    Scene.OnControls = [](QPointF p) { return p.y() >= 1000; };
    G.State = tsPan;
    const TGestureResult refused = G.Touch(taDown, {QPointF(500, 1010)}, 1000, Scene);
    EXPECT_TRUE(refused.Refused);
    EXPECT_EQ(refused.Stroke, scNone);
    EXPECT_EQ(G.State, tsPan);
    // The press is truncated to (500, 300). A touch press does not hide popups, unlike a mouse
    // press.
    const TGestureResult down = G.Touch(taDown, {QPointF(500.7f, 300.2f)}, 1010, Scene);
    EXPECT_EQ(down.Stroke, scBegin);
    EXPECT_EQ(down.StrokeAt, QPoint(500, 300));
    EXPECT_FALSE(down.HidePopups);
    EXPECT_EQ(G.State, tsDraw); // even when the stroke then refuses the press (empty page)
    // Moves need a page with ops; a move without points does nothing.
    EXPECT_EQ(G.Touch(taMove, {QPointF(510, 300)}, 1020, Scene).Stroke, scNone);
    // An op begun at tick 1000 gives the next move an op to extend.
    AddOp(1000);
    const TGestureResult move = G.Touch(taMove, {QPointF(510.9f, 300)}, 1030, Scene);
    EXPECT_EQ(move.Stroke, scContinue);
    EXPECT_EQ(move.StrokeAt, QPoint(510, 300));
    EXPECT_TRUE(move.Pressed && move.Drawing);
    const TGestureResult none = G.Touch(taMove, {}, 1040, Scene);
    EXPECT_EQ(none.Stroke, scNone);
    EXPECT_FALSE(none.Repaint);
}

TEST_F(GesturesTest, CancelAndEmptyUpEndTheStroke) {
    for (TTouchAction action : {taCancel, taUp}) {
        TGestures g;
        g.Touch(taDown, {QPointF(100, 100)}, 1000, Scene);
        g.Touch(taMove, {QPointF(120, 100)}, 1010, Scene);
        const TGestureResult r = g.Touch(action, {}, 1020, Scene);
        EXPECT_EQ(r.Stroke, scEnd) << action;
        EXPECT_EQ(g.State, tsNone);
        EXPECT_TRUE(r.DragReset);
        EXPECT_TRUE(r.ClearEraserSquare);
        // The tick of the ending event is stored in LastTouchTime, which the mouse time windows
        // read.
        EXPECT_EQ(g.LastTouchTime, 1020u);
    }
    // An Up with three points while drawing ends the stroke without a snap-back.
    TGestures g;
    g.Touch(taDown, {QPointF(100, 100)}, 1000, Scene);
    const TGestureResult r = g.Touch(taUp, Points(3, QPointF(100, 100)), 1010, Scene);
    EXPECT_EQ(r.Stroke, scEnd);
    EXPECT_FALSE(r.DragReset);
    EXPECT_EQ(g.State, tsNone);
}

TEST(TouchGeometry, CeilingsThenIntegerDivisionAndSinglePrecisionDistance) {
    // Each coordinate is rounded up before integer division: ceil(10.2) = 11 and ceil(11.1) = 12
    // give (11 + 12) / 2 = 11, and both y values round up to 21.
    EXPECT_EQ(TouchMidpoint({QPointF(10.2, 20.7), QPointF(11.1, 21.0)}), QPoint(11, 21));
    EXPECT_EQ(TouchMidpoint({QPointF(-3.5, 0), QPointF(-2.5, 0)}), QPoint(-2, 0)); // (-3 + -2) div 2
    EXPECT_EQ(TouchCentroid({QPointF(0.1, 0), QPointF(0, 0), QPointF(0, 0)}), QPoint(0, 0));
    EXPECT_EQ(TouchCentroid({QPointF(1.1, 0), QPointF(1, 0), QPointF(1, 0)}), QPoint(1, 0));
    EXPECT_EQ(TouchDistance({QPointF(0, 0), QPointF(3, 4)}), 5);
    // The distance truncates, so sqrt(2) gives 1 and 192.99 gives 192.
    EXPECT_EQ(TouchDistance({QPointF(0, 0), QPointF(1, 1)}), 1);
    EXPECT_EQ(TouchDistance({QPointF(0, 0), QPointF(0, 192.99)}), 192);
}

} // namespace
