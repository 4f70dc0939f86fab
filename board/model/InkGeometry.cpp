/*
 * Implements the window-free capture geometry. A screen point becomes a page point by dividing by
 * the zoom and adding the offset. The block eraser gets a screen square clipped to the window and
 * a page rectangle that is not clipped. The soft pen's corner test compares, in single precision,
 * the direction of the chord from the piece's start to an older point with the direction of the
 * step from that point to the new one.
 */
#include "board/model/InkGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float PiF = 3.14159265358979f;
constexpr float HalfPiF = PiF / 2.0f;
constexpr float TwoPiF = PiF * 2.0f;

float Distance(const TInkPoint& a, const TInkPoint& b) {
    return std::hypot(b.X - a.X, b.Y - a.Y);
}

} // namespace

QPointF ScreenToPage(const TView& view, double x, double y) {
    return QPointF(x / view.Zoom + view.OffsetX, y / view.Zoom + view.OffsetY);
}

QPointF BoundsPointOf(const TView& view, int x, int y) {
    return ScreenToPage(view, x, y);
}

QRectF EraserScreenSquare(const TView& view, int x, int y, int halfSize, QSize window) {
    // The half side is truncated after scaling: zoom 1.5 and halfSize 7 give 10.5, so o = 10.
    const int o = TruncToInt(view.Zoom * halfSize);
    // Wide sums: the square's edges must not overflow near the int limits.
    const double left = std::max<double>(double(x) - o, 0);
    const double top = std::max<double>(double(y) - o, 0);
    const double right = std::min<double>(double(x) + o, window.width());
    const double bottom = std::min<double>(double(y) + o, window.height());
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

TInkPoint EraserPageRect(const TView& view, int x, int y, int halfSize, int time) {
    const QPointF p = ScreenToPage(view, x, y);
    TInkPoint r;
    r.Time = time;
    // Each edge is truncated on its own: a page x of 12.7 with halfSize 5 gives X = 7 and X2 = 17.
    r.X = float(TruncToInt(p.x() - halfSize));
    r.Y = float(TruncToInt(p.y() - halfSize));
    r.X2 = float(TruncToInt(p.x() + halfSize));
    r.Y2 = float(TruncToInt(p.y() + halfSize));
    return r;
}

bool SamePlace(const TInkPoint& a, const TInkPoint& b) {
    return a.X == b.X && a.Y == b.Y && a.X2 == b.X2 && a.Y2 == b.Y2;
}

bool IsDuplicateOf(const TInkPoint& last, const TInkPoint& p) {
    return SamePlace(last, p);
}

float DirectionAngle(const TInkPoint& a, const TInkPoint& b) {
    const float dx = b.X - a.X;
    const float dy = b.Y - a.Y;
    // atan of |dy/dx| gives the angle within a quadrant, 0 .. pi/2, and the signs then pick the
    // quadrant. For dx = -1 and dy = 1, t = pi/4 and the result is pi - t = 3pi/4. When dx is 0
    // there is no division, and dy < 0 gives 2pi - pi/2.
    const float t = dx == 0.0f ? HalfPiF : std::atan(std::fabs(dy / dx));
    if (dx >= 0.0f) return dy >= 0.0f ? t : TwoPiF - t;
    return dy >= 0.0f ? PiF - t : PiF + t;
}

float CornerAngle(const TInkPoint& a, const TInkPoint& b, const TInkPoint& c, const TInkPoint& d) {
    if (SamePlace(a, b) || SamePlace(c, d)) return 0.0f;
    const float diff = (DirectionAngle(a, b) - DirectionAngle(c, d)) * 180.0f / PiF;
    // The difference wraps around the full turn: directions of 350 and 10 degrees give |diff| =
    // 340, and 360 - 340 = 20 is kept.
    return std::min(std::fabs(diff), std::fabs(360.0f - std::fabs(diff)));
}

bool NearPieceStart(const TInkPoint& f, const TInkPoint& q, int width) {
    return Distance(f, q) < float(CornerStartDistanceWidths * width);
}

bool IsCornerFor(const TInkPoint& f, const TInkPoint& q, const TInkPoint& p, int width) {
    // The turn is measured between the chord from the piece start f to q and the step from q to p.
    return Distance(q, p) >= float(CornerReachWidths * width) &&
           CornerAngle(f, q, q, p) > CornerSplitAngleDeg;
}

bool SoftPenSplitsLiteral(const std::vector<TInkPoint>& points, const TInkPoint& p, int width) {
    if (points.size() < 2) return false;
    const TInkPoint& f = points.front();
    // The walk runs from the newest point down to index 1. Index 0 is f itself and is never
    // tested. The size check above keeps i from starting below 1.
    for (size_t i = points.size() - 1; i >= 1; --i) {
        const TInkPoint& q = points[i];
        if (NearPieceStart(f, q, width)) return false;
        if (IsCornerFor(f, q, p, width)) return true;
    }
    return false;
}
