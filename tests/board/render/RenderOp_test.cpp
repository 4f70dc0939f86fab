// Geometry of the board's ink: where stamps and curves go, and how wide, checked on a canvas
// that records every call.
#include "board/render/BoardResources.h"
#include "board/render/RenderOp.h"
#include "tests/common/BoardResourcesEnv.h"
#include "tests/common/InkPages.h"
#include "tests/common/RecordingCanvas.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using inkpages::Line;
using inkpages::MakeOp;

constexpr QSize CanvasPx(200, 200);

const auto* const Resources = testing::AddGlobalTestEnvironment(new TBoardResourcesEnvironment);

TInkPoint P(float x, float y, int t = 0) {
    return {t, x, y, 0, 0};
}

// The pixel a stamp was centred on: its square starts at trunc(centre - side / 2).
QPoint StampCentre(const QRect& r) {
    return {int(std::ceil(r.left() + r.width() / 2.0)), int(std::ceil(r.top() + r.height() / 2.0))};
}

// Which DOT_k (1-based) of colour a stamp used; 0 when it is none of them.
int DotIndex(const TRecordedCall& call, TPenColorIndex color) {
    for (int k = 1; k <= DotStampCount; ++k)
        if (call.Source == &DotBitmaps[color][k - 1]) return k;
    return 0;
}

TEST(StampDots, StampSideFollowsTheZoom) {
    const struct {
        float Width;
        double Zoom;
        int Side;
    } cases[] = {{9, 1, 9}, {9, 2, 19}, {9, 0.2, 3}, {6, 1, 7}, {3, 1, 3}, {1, 1, 3}, {20, 1.5, 31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " at " << c.Zoom);
        EXPECT_EQ(StampSide(c.Width, c.Zoom), c.Side);
        TRecordingCanvas canvas(CanvasPx);
        StampDots(canvas, pcRed, P(50, 50), P(50, 50), c.Width, 0, 0, c.Zoom);
        const auto stamps = canvas.Images();
        ASSERT_EQ(stamps.size(), 1u);
        EXPECT_EQ(stamps[0].Target.size(), QSize(c.Side, c.Side));
        EXPECT_EQ(DotIndex(stamps[0], pcRed), int(c.Width));
    }
}

TEST(StampDots, WidthIsClampedToOneToTwenty) {
    const struct {
        float Width;
        int Dot;
        int Side;
    } cases[] = {{25, 20, 21}, {20.9f, 20, 21},       {0.3f, 1, 3},
                 {-4, 1, 3},   {std::nanf(""), 1, 3}, {9.7f, 9, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Width);
        TRecordingCanvas canvas(CanvasPx);
        StampDots(canvas, pcBlue, P(100, 100), P(100, 100), c.Width, 0, 0, 1.0);
        const auto stamps = canvas.Images();
        ASSERT_EQ(stamps.size(), 1u);
        EXPECT_EQ(DotIndex(stamps[0], pcBlue), c.Dot);
        EXPECT_EQ(stamps[0].Target.width(), c.Side);
    }
}

TEST(StampDots, SegmentStampsOnePixelAlongTheMajorAxis) {
    TRecordingCanvas canvas(CanvasPx);
    StampDots(canvas, pcRed, P(10, 10), P(13, 11), 9, 0, 0, 1.0);
    std::vector<QPoint> centres;
    for (const auto& stamp : canvas.Images())
        centres.push_back(StampCentre(stamp.Target));
    EXPECT_EQ(centres, (std::vector<QPoint>{{10, 10}, {11, 10}, {12, 10}, {13, 11}}));

    // A tie between the axes walks along y; the view maps and rounds the ends first.
    TRecordingCanvas tie(CanvasPx);
    StampDots(tie, pcRed, P(20.4f, 20.6f), P(22.4f, 22.6f), 9, 10, 10, 2.0);
    centres.clear();
    for (const auto& stamp : tie.Images())
        centres.push_back(StampCentre(stamp.Target));
    EXPECT_EQ(centres, (std::vector<QPoint>{{21, 21}, {22, 22}, {23, 23}, {24, 24}, {25, 25}}));
}

TEST(StampDots, SegmentWithAnEndOffTheCanvasDrawsNothing) {
    const struct {
        TInkPoint A, B;
        bool Drawn;
    } cases[] = {
        {P(190, 50), P(199, 50), true},  {P(190, 50), P(200, 50), false}, {P(0, 50), P(10, 50), true},
        {P(-1, 50), P(10, 50), false},   {P(50, 199), P(50, 190), true},  {P(50, 200), P(50, 190), false},
        {P(50, -0.6f), P(50, 9), false}, {P(50, -0.4f), P(50, 9), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.A.X << "," << c.A.Y << " -> " << c.B.X << "," << c.B.Y);
        TRecordingCanvas canvas(CanvasPx);
        StampDots(canvas, pcRed, c.A, c.B, 3, 0, 0, 1.0);
        EXPECT_EQ(!canvas.Images().empty(), c.Drawn);
    }
}

TEST(SoftPen, SegmentOffTheCanvasIsSkippedWhileItsNeighboursDraw) {
    // The third point lies one pixel right of the canvas: both segments touching it draw nothing.
    const auto op = MakeOp(okSoftPen, 3, pcRed,
                           {{P(180, 50, 0), P(199, 50, 10), P(200, 50, 20), P(199, 60, 30), P(180, 60, 40)}});
    TRecordingCanvas canvas(CanvasPx);
    RenderOp(canvas, nullptr, nullptr, *op, 0, 0, 1.0);
    const auto stamps = canvas.Images();
    ASSERT_EQ(stamps.size(), 40u); // 20 for the first segment, 20 for the last
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        const QPoint c = StampCentre(stamps[i].Target);
        EXPECT_EQ(c.y(), i < 20 ? 50 : 60) << i;
        EXPECT_LE(c.x(), 199) << i;
    }
}

TEST(SoftPen, IdenticalPointsDrawOneDotOfThePenWidth) {
    for (int n : {2, 3, 5}) {
        SCOPED_TRACE(n);
        const auto op = MakeOp(okSoftPen, 9, pcGreen, {std::vector<TInkPoint>(std::size_t(n), P(60, 70, 5))});
        TRecordingCanvas canvas(CanvasPx);
        RenderOp(canvas, nullptr, nullptr, *op, 0, 0, 1.0);
        const auto stamps = canvas.Images();
        ASSERT_FALSE(stamps.empty());
        for (const auto& stamp : stamps) {
            EXPECT_EQ(DotIndex(stamp, pcGreen), 9);
            EXPECT_EQ(stamp.Target, QRect(55, 65, 9, 9));
        }
    }
}

// A press and release on one spot leaves an op of one point: it draws the round dot the
// teacher saw while holding, the pen's width x zoom, with either pen.
TEST(Tap, OnePointDrawsARoundDotOfThePenWidthTimesTheZoom) {
    for (TOpKind kind : {okHardPen, okSoftPen})
        for (double zoom : {0.5, 1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << kind << " at " << zoom);
            const auto tap = MakeOp(kind, 9, pcGreen, {{P(60, 70)}});
            TRecordingCanvas canvas(QSize(400, 400));
            RenderOp(canvas, nullptr, nullptr, *tap, 0, 0, zoom);
            EXPECT_TRUE(canvas.Images().empty());
            const auto strokes = canvas.Strokes();
            ASSERT_EQ(strokes.size(), 1u);
            EXPECT_EQ(strokes[0].Pen.widthF(), 9 * zoom);
            EXPECT_EQ(strokes[0].Pen.capStyle(), Qt::RoundCap);
            EXPECT_EQ(strokes[0].Pen.color().rgba(), PenColors[pcGreen]);
            const QRectF dot = strokes[0].Path.boundingRect();
            EXPECT_EQ(dot.topLeft(), QPointF(60 * zoom, 70 * zoom));
            EXPECT_LT(dot.width(), 0.1) << "a line too short to see: the pen's round end";
        }
}

// The DOT index of each segment of a soft-pen op whose segments are all 5 px along an axis
// (6 stamps each).
std::vector<int> SegmentDots(const TBoardOp& op, std::size_t stampsPerSegment = 6) {
    TRecordingCanvas canvas(QSize(400, 400));
    RenderOp(canvas, nullptr, nullptr, op, 0, 0, 1.0);
    const auto stamps = canvas.Images();
    std::vector<int> dots;
    for (std::size_t i = 0; i < stamps.size(); i += stampsPerSegment)
        dots.push_back(DotIndex(stamps[i], op.ColorIndex));
    return dots;
}

TEST(SoftPen, WidthOfStraightStrokesAtSteadySpeed) {
    // 21 points 5 px apart, 10 ms apart: length 100, 20 segments.
    const std::vector<int> full(20, 9);
    EXPECT_EQ(SegmentDots(*MakeOp(okSoftPen, 9, pcRed, {Line(100, 100, 0, 5, 21)})), full); // down
    EXPECT_EQ(SegmentDots(*MakeOp(okSoftPen, 9, pcRed, {Line(100, 100, 5, 0, 21)})), full); // right

    // Up: the width falls linearly with the distance left, 9 x d / 100, at least 1.
    std::vector<int> up;
    for (int i = 0; i < 20; ++i)
        up.push_back(std::max(1, 9 * (100 - 5 * i) / 100));
    EXPECT_EQ(SegmentDots(*MakeOp(okSoftPen, 9, pcRed, {Line(100, 300, 0, -5, 21)})), up);

    // Left as the op's last piece: full width, then thinner over the last third.
    std::vector<int> left(14, 9);
    left.insert(left.end(), {8, 6, 4, 2, 1, 1});
    EXPECT_EQ(SegmentDots(*MakeOp(okSoftPen, 9, pcRed, {Line(300, 100, -5, 0, 21)})), left);
    // Left but followed by another piece: full width throughout.
    const auto notLast = MakeOp(okSoftPen, 9, pcRed, {Line(300, 100, -5, 0, 21), {P(10, 10)}});
    EXPECT_EQ(SegmentDots(*notLast), full);
}

TEST(SoftPen, LevelCarriesOverToTheNextPiece) {
    // First piece: all at one tick, so every target is 0 and the level falls 9 -> 8 -> 7 -> 6.
    // Second piece at steady speed climbs back one pixel per point from 6, not from the pen width.
    const auto op = MakeOp(okSoftPen, 9, pcBlue, {Line(50, 50, 5, 0, 4, 100, 0), Line(50, 80, 5, 0, 5, 200)});
    EXPECT_EQ(SegmentDots(*op), (std::vector<int>{8, 7, 6, 7, 8, 9, 9}));
}

TEST(SoftPen, RestingPointsOfALongPieceAreSkipped) {
    // Steps of 11 px (12 stamps each), then the pen rests at the fourth point three times.
    auto points = Line(20, 50, 11, 0, 4);
    for (int i = 0; i < 3; ++i)
        points.push_back({40 + 10 * i, 53, 50, 0, 0});
    const auto op = MakeOp(okSoftPen, 9, pcRed, {points});
    TRecordingCanvas canvas(CanvasPx);
    RenderOp(canvas, nullptr, nullptr, *op, 0, 0, 1.0);
    const auto stamps = canvas.Images();
    // The resting time slows the piece's average, so the moving points narrow the level
    // 9 -> 8 -> 7 -> 6; the first rest widens it by one and stamps once; the two after it are skipped.
    ASSERT_EQ(stamps.size(), 3u * 12 + 1);
    EXPECT_EQ(DotIndex(stamps[0], pcRed), 8);
    EXPECT_EQ(DotIndex(stamps[35], pcRed), 6);
    EXPECT_EQ(DotIndex(stamps.back(), pcRed), 7);
    EXPECT_EQ(StampCentre(stamps.back().Target), QPoint(53, 50));
}

TEST(SoftPen, TickDifferencesWrapLikeTheClock) {
    // The ticks pass INT_MAX in the middle of the stroke: speed stays steady, so does the width.
    const auto op = MakeOp(okSoftPen, 9, pcRed, {Line(100, 100, 5, 0, 21, INT_MAX - 95)});
    EXPECT_EQ(SegmentDots(*op), std::vector<int>(20, 9));
}

TEST(SoftPen, PointsThatAreNotNumbersDrawNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const auto op = MakeOp(okSoftPen, 6, pcRed,
                           {{P(10, 10, 0), P(15, 10, 10), P(nan, 10, 20), P(inf, 5, 30), P(30, 30, 40)}});
    TRecordingCanvas canvas(CanvasPx);
    RenderOp(canvas, nullptr, nullptr, *op, 0, 0, 1.0);
    for (const auto& stamp : canvas.Images())
        EXPECT_EQ(StampCentre(stamp.Target).y(), 10); // only the first segment drew
    EXPECT_EQ(canvas.Images().size(), 6u);
}

// Path element kinds: M move, L line, C one cubic curve.
QString PathShape(const QPainterPath& path) {
    QString shape;
    for (int i = 0; i < path.elementCount(); ++i) {
        switch (path.elementAt(i).type) {
        case QPainterPath::MoveToElement:
            shape += 'M';
            break;
        case QPainterPath::LineToElement:
            shape += 'L';
            break;
        case QPainterPath::CurveToElement:
            shape += 'C';
            break;
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return shape;
}

TEST(HardPen, PathStructureByPointCount) {
    const struct {
        int Points;
        const char* Shape;
    } cases[] = {{1, "ML"}, {2, "ML"}, {3, "MLL"}, {4, "MC"}, {5, "MCL"}, {6, "MCLL"}, {7, "MCC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Points);
        const auto op = MakeOp(okHardPen, 6, pcYellow, {Line(10.4f, 20.6f, 10, 3, c.Points)});
        TRecordingCanvas canvas(CanvasPx);
        RenderOp(canvas, nullptr, nullptr, *op, 0, 0, 1.0);
        const auto strokes = canvas.Strokes();
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(PathShape(strokes[0].Path), QString::fromLatin1(c.Shape));
        // Points are rounded to whole pixels: the first becomes (10, 21).
        EXPECT_EQ(strokes[0].Path.elementAt(0).x, 10);
        EXPECT_EQ(strokes[0].Path.elementAt(0).y, 21);
        EXPECT_EQ(strokes[0].Pen.color().rgba(), PenColors[pcYellow]);
    }
}

TEST(HardPen, PieceIsDrawnWholeWhenOnePointIsOnTheCanvas) {
    // All points off the canvas: nothing; one point on it: every point of the piece is in the path.
    const auto off = MakeOp(okHardPen, 3, pcRed, {Line(-50, 100, 10, 0, 5)});
    TRecordingCanvas none(CanvasPx);
    RenderOp(none, nullptr, nullptr, *off, 0, 0, 1.0);
    EXPECT_TRUE(none.Strokes().empty());

    const auto one = MakeOp(okHardPen, 3, pcRed, {Line(-50, 100, 12.5f, 0, 5)}); // the last at x 0
    TRecordingCanvas some(CanvasPx);
    RenderOp(some, nullptr, nullptr, *one, 0, 0, 1.0);
    const auto strokes = some.Strokes();
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].Path.elementCount(), 5);
    EXPECT_EQ(strokes[0].Path.elementAt(0).x, -50);
}

TEST(HardPen, DrawsAtZoomTimesWidthAndLeavesTheSharedPenAsItWas) {
    // Frames are drawn on several threads at once: nothing shared may be written.
    StrokeBrushes[pcBlue].setWidthF(3);
    const auto op = MakeOp(okHardPen, 6, pcBlue, {Line(10, 10, 10, 10, 3)});
    TRecordingCanvas canvas(CanvasPx);
    RenderOp(canvas, nullptr, nullptr, *op, 0, 0, 2.0);
    ASSERT_EQ(canvas.Strokes().size(), 1u);
    EXPECT_EQ(canvas.Strokes()[0].Pen.widthF(), 12);
    EXPECT_EQ(StrokeBrushes[pcBlue].widthF(), 3);
}

TEST(CornerAngle, DegreesBetweenTwoDirections) {
    const struct {
        TInkPoint A, B, C, D;
        float Degrees;
    } cases[] = {
        {P(0, 0), P(10, 0), P(10, 0), P(20, 0), 0},                  // straight on
        {P(0, 0), P(10, 0), P(10, 0), P(10, 10), 90},                // right angle
        {P(0, 0), P(10, 0), P(10, 0), P(0, 0), 180},                 // reversal
        {P(0, 0), P(100, -17.6327f), P(0, 0), P(100, 17.6327f), 20}, // 350 deg and 10 deg
        {P(5, 5), P(5, 5), P(0, 0), P(10, 10), 0},                   // one pair is a single point
        {P(0, 0), P(10, 10), P(3, 3), P(3, 3), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Degrees);
        EXPECT_NEAR(CornerAngle(c.A, c.B, c.C, c.D), c.Degrees, 0.01f);
    }
}

TEST(PageToScreen, AppliesOffsetThenZoom) {
    EXPECT_EQ(PageToScreen(110, 50, 10, -20, 2.0), QPointF(200, 140));
    EXPECT_EQ(PageImageRect(QSize(101, 51), -3, 7, 1.5), QRect(4, -10, 151, 76));
}

TEST(PageImageRect, APictureCoversAPixelEachWayAndFarOffsetsStayFarOff) {
    const int far = std::numeric_limits<int>::min();
    const struct {
        QSize Picture;
        int OffsetX, OffsetY;
        double Zoom;
        QRect Expected;
    } cases[] = {
        {{60000, 1}, 0, -16843, 1920.0 / 60000, QRect(0, 538, 1920, 1)}, // 0.03 high: one row
        {{1, 60000}, -959, 0, 0.018, QRect(17, 0, 1, 1080)},
        {{0, 10}, 0, 0, 1.0, QRect(0, 0, 0, 10)}, // no pixels: nothing to cover
        // The lowest offset has no positive int: it lies far right and below, not left and above.
        {{10, 10}, far, far, 1.0, QRect(1 << 28, 1 << 28, 10, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Picture.width() << "x" << c.Picture.height());
        EXPECT_EQ(PageImageRect(c.Picture, c.OffsetX, c.OffsetY, c.Zoom), c.Expected);
    }
}

} // namespace
