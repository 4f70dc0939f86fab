#include "board/model/ViewMath.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

const QSize Window(1920, 1080);
const QSize BoardPage; // no picture

// Where the page point p shows on screen.
double ScreenX(const TView& v, double p) {
    return (p - v.OffsetX) * v.Zoom;
}
double ScreenY(const TView& v, double p) {
    return (p - v.OffsetY) * v.Zoom;
}

TEST(WheelZoom, StepsAndLimitsOnBoardPage) {
    struct Case {
        int delta;
        int steps;
        double zoom;
    } cases[] = {
        {120, 1, 1.1},   {120, 2, 1.21},  {-120, 1, 0.9}, {-120, 2, 0.81}, {0, 1, 0.9}, // no delta zooms out
        {120, 60, 30.0}, {-120, 40, 0.2},
    };
    for (const Case& c : cases) {
        TView v;
        TSnapBack snap;
        for (int i = 0; i < c.steps; ++i) {
            WheelZoom(v, QPointF(0, 0), c.delta);
            EXPECT_FALSE(snap.DragReset(v, Window, BoardPage)) << "no snap-back on board pages";
        }
        EXPECT_NEAR(v.Zoom, c.zoom, 1e-9) << c.delta << " x" << c.steps;
    }
}

TEST(WheelZoom, KeepsThePointUnderThePointer) {
    // After an earlier pan and zoom, the page point under (400, 300) stays there.
    TView v{1.3, 57, -21};
    const QPointF anchor = AnchorAt(v, 400, 300);
    const int deltas[] = {120, 120, -120, 120, -120, -120, -120, 120, 120, 120};
    // Each step loses at most the truncated fraction of a page unit, zoom pixels on screen;
    // the pointer does not move, so nothing takes the anchor again between steps.
    double slack = 1e-3;
    for (int d : deltas) {
        WheelZoom(v, anchor, d);
        slack += v.Zoom;
        EXPECT_NEAR(ScreenX(v, anchor.x()), 400.0, slack);
        EXPECT_NEAR(ScreenY(v, anchor.y()), 300.0, slack);
    }
    // One mouse move takes the anchor again, and the next step keeps it to within one unit.
    const QPointF again = AnchorAt(v, 400, 300);
    WheelZoom(v, again, 120);
    EXPECT_NEAR(ScreenX(v, again.x()), 400.0, v.Zoom + 1e-3);
    EXPECT_NEAR(ScreenY(v, again.y()), 300.0, v.Zoom + 1e-3);
}

TEST(RightPan, BoardPageKeepsGrabbedPointAndSkipsNoOpMoves) {
    TView v{2.0, 10, 20};
    QPointF anchor = AnchorAt(v, 100, 100);
    const QPointF grabbed = anchor;
    ASSERT_TRUE(RightPan(v, anchor, 161, 133, Window, BoardPage));
    EXPECT_NEAR(ScreenX(v, grabbed.x()), 161, v.Zoom);
    EXPECT_NEAR(ScreenY(v, grabbed.y()), 133, v.Zoom);
    // The anchor was taken again at the pointer: the same position moves nothing.
    const TView before = v;
    EXPECT_FALSE(RightPan(v, anchor, 161, 133, Window, BoardPage));
    EXPECT_EQ(v, before);
}

TEST(RightPan, OvershootIsDampedAndSnapsBackInSixSteps) {
    // A picture the size of the window at zoom 1.0 (the fit, in single precision).
    ASSERT_EQ(FitZoom(Window, Window), 1.0f);
    TView v{1.0, 0, 0};
    QPointF anchor = AnchorAt(v, 500, 500);
    ASSERT_TRUE(RightPan(v, anchor, 600, 500, Window, Window)); // 100 units past the left edge
    EXPECT_EQ(v.OffsetX, -39);                                  // trunc(-(100^0.8))
    EXPECT_EQ(v.OffsetY, 0);

    TSnapBack snap;
    ASSERT_TRUE(snap.DragReset(v, Window, Window));
    const int expected[] = {-32, -25, -18, -11, -4, 0}; // steps of trunc(39 / 5) = 7
    for (int x : expected) {
        ASSERT_TRUE(snap.Running());
        snap.Tick(v);
        EXPECT_EQ(v.OffsetX, x);
        EXPECT_EQ(v.Zoom, 1.0);
    }
    EXPECT_FALSE(snap.Running());
    EXPECT_EQ(TSnapBack::SnapBackTickMs, 40);
}

TEST(RightPan, NarrowPictureStaysCentredWhileTouchPanSpringsBack) {
    const QSize picture(960, 1080); // half the window's width at zoom 1
    TView v{1.0, -480, 0};
    QPointF anchor = AnchorAt(v, 700, 400);
    for (float x : {650.f, 900.f, 100.f}) {
        RightPan(v, anchor, x, 400, Window, picture);
        EXPECT_EQ(v.OffsetX, -480) << x; // trunc((960 - 1920) / 2), locked
    }

    // A touch pan pulls it toward the centre with damping instead: 100 off shows as 39 off.
    TView t{1.0, -380, 0};
    ApplyRubberBand(t, Window, picture);
    EXPECT_EQ(t.OffsetX, -440); // trunc(39.8 - 480)
    TSnapBack snap;
    ASSERT_TRUE(snap.DragReset(t, Window, picture));
    int ticks = 0;
    while (snap.Running() && ticks < 20) {
        snap.Tick(t);
        ++ticks;
    }
    EXPECT_EQ(t.OffsetX, -480);
    EXPECT_EQ(ticks, 5); // steps of trunc(40 / 5) = 8
}

TEST(RubberBand, PinchBelowFitShowsGeometricMeanAndGrowsBackInFifths) {
    TView v{0.25, 0, 0};
    ApplyRubberBand(v, Window, Window);
    EXPECT_DOUBLE_EQ(v.Zoom, 0.5); // sqrt(1.0 x 0.25)

    TSnapBack snap;
    ASSERT_TRUE(snap.DragReset(v, Window, Window));
    EXPECT_EQ(snap.Target().Zoom, 1.0);
    // The zoom arrives in five steps of a fifth; the offsets, undamped back from the
    // centring of the smaller zoom, may take a step more.
    int ticks = 0, zoomTicks = 0;
    while (snap.Running() && ticks < TSnapBack::SnapBackMaxTicks) {
        snap.Tick(v);
        ++ticks;
        if (v.Zoom == 1.0 && zoomTicks == 0) zoomTicks = ticks;
    }
    EXPECT_EQ(v.Zoom, 1.0);
    EXPECT_EQ(zoomTicks, 5);
    EXPECT_TRUE(InSnapRange(v, SnapTargetOf(v, Window, Window)));
    EXPECT_FALSE(snap.Running());
}

TEST(RubberBand, DampsOvershootPastTheFarEdgeAndLeavesBoardPages) {
    // Picture twice the window at zoom 1: offsets 0 .. 1920 x 1080 allowed.
    const QSize picture(3840, 2160);
    TView v{1.0, 1920 + 100, -100};
    ApplyRubberBand(v, Window, picture);
    EXPECT_EQ(v.OffsetX, 1920 + 39);
    EXPECT_EQ(v.OffsetY, -39);

    TView b{0.1, -5000, 7000};
    ApplyRubberBand(b, Window, BoardPage);
    EXPECT_EQ(b, (TView{0.1, -5000, 7000}));
}

TEST(SnapBack, SmallOvershootStaysAndTheStepperEndsAfterTenTicks) {
    TView v{1.0, -3, 0}; // step trunc(3 / 5) = 0
    TSnapBack snap;
    ASSERT_TRUE(snap.DragReset(v, Window, Window));
    int ticks = 0;
    while (snap.Tick(v))
        ++ticks;
    EXPECT_EQ(ticks + 1, TSnapBack::SnapBackMaxTicks);
    EXPECT_EQ(v.OffsetX, -3);
    EXPECT_FALSE(snap.Running());
    EXPECT_FALSE(snap.Tick(v)); // a stray timer tick after the end moves nothing
    EXPECT_EQ(v.OffsetX, -3);
}

TEST(SnapBack, NothingStartsInRangeOrOnBoardPages) {
    TSnapBack snap;
    EXPECT_FALSE(snap.DragReset(TView{1.0, 0, 0}, Window, Window));
    EXPECT_FALSE(snap.DragReset(TView{2.0, 900, 500}, Window, Window)); // inside the picture
    EXPECT_FALSE(snap.DragReset(TView{0.05, -9000, 9000}, Window, BoardPage));
    EXPECT_FALSE(snap.Running());
}

TEST(SnapBack, EveryDragResetStopsTheRunningOne) {
    // A snap-back toward the fit zoom is running ...
    TView v{0.5, 0, 0};
    TSnapBack snap;
    ASSERT_TRUE(snap.DragReset(v, Window, Window));
    snap.Tick(v);
    // ... when the wheel takes the zoom above fit, in range there: the old target is stale.
    v = TView{2.0, 100, 100};
    EXPECT_FALSE(snap.DragReset(v, Window, Window));
    EXPECT_FALSE(snap.Running());
    EXPECT_FALSE(snap.Tick(v));
    EXPECT_EQ(v, (TView{2.0, 100, 100}));

    // A new out-of-range view replaces the target instead of racing it.
    v = TView{2.0, -50, 0};
    ASSERT_TRUE(snap.DragReset(v, Window, Window));
    EXPECT_EQ(snap.Target().Zoom, 2.0);
    while (snap.Tick(v)) {
    }
    EXPECT_EQ(v, (TView{2.0, 0, 0}));
}

TEST(SnapBack, WheelBelowFitIsUndampedThenSnapsBackCentred) {
    const QSize picture(1920, 1080);
    TView v{1.0, 0, 0};
    WheelZoom(v, QPointF(960, 540), -120);
    EXPECT_DOUBLE_EQ(v.Zoom, 0.9);
    TSnapBack snap;
    ASSERT_TRUE(snap.DragReset(v, Window, picture));
    while (snap.Tick(v)) {
    }
    EXPECT_EQ(v.Zoom, 1.0);
    EXPECT_TRUE(InSnapRange(v, SnapTargetOf(v, Window, picture)));
}

TEST(ViewMath, TruncationSaturatesAndNeverFails) {
    EXPECT_EQ(TruncToInt(-2.9), -2);
    EXPECT_EQ(TruncToInt(2.9), 2);
    EXPECT_EQ(TruncToInt(1e300), INT_MAX);
    EXPECT_EQ(TruncToInt(-1e300), INT_MIN);
    EXPECT_EQ(TruncToInt(std::numeric_limits<double>::infinity()), INT_MAX);
    EXPECT_EQ(TruncToInt(std::nan("")), 0);
    EXPECT_EQ(FitZoom(Window, QSize()), 0.0f);
    EXPECT_EQ(FitZoom(Window, QSize(3840, 1080)), 0.5f);
}

} // namespace
