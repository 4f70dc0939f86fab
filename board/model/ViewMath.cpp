#include "board/model/ViewMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool IsImagePage(QSize picture) {
    return picture.width() > 0 && picture.height() > 0;
}

// Damps how far an offset lies beyond a limit: the overshoot d shows as d^0.8.
double Damp(double distance) {
    return std::pow(distance, RubberBandExponent);
}

// The centring offset of an axis whose picture (size s) is narrower than the visible extent e.
int CentreOffset(int s, double e) {
    return TruncToInt((s - e) * 0.5);
}

// Right-button pan: a narrow axis is locked at its centre, an overshoot damped.
int PanLimitAxis(int offset, int v, int s, double zoom) {
    const double e = v / zoom;
    if (e > s) return CentreOffset(s, e);
    const int lim = TruncToInt(s - e);
    if (offset < 0) return TruncToInt(-Damp(-double(offset)));
    if (offset > lim) return TruncToInt(Damp(double(offset) - lim) + lim);
    return offset;
}

// Touch gestures: like the pan, but a narrow axis follows the fingers with damping around
// its centre instead of being locked there.
int BandAxis(int offset, int v, int s, double zoom) {
    const double e = v / zoom;
    if (e <= s) {
        const int lim = TruncToInt(s - e);
        if (offset < 0) offset = TruncToInt(-Damp(-double(offset)));
        if (offset > lim) offset = TruncToInt(Damp(double(offset) - lim) + lim);
        return offset;
    }
    const int c = CentreOffset(s, e);
    const double sign = offset < c ? -1.0 : 1.0;
    return TruncToInt(sign * Damp(std::abs(double(offset) - c)) + c);
}

bool AxisInRange(int offset, int min, int max) {
    return min < 0 ? offset == min : offset >= 0 && offset <= max;
}

// The snap-back's fixed step for one axis: a fifth of the distance at the start.
int AxisStep(int offset, int min, int max) {
    if (min < 0) return TruncToInt(std::abs(double(offset) - min) / 5.0);
    if (offset < 0) return TruncToInt(-double(offset) / 5.0);
    if (offset > max) return TruncToInt((double(offset) - max) / 5.0);
    return 0;
}

int StepAxis(int offset, int step, int min, int max) {
    // Wide arithmetic: an offset near the int limits must not overflow on the step.
    long long o = offset;
    if (min >= 0) {
        if (o < 0) o = std::min(o + step, 0LL);
        if (o > max) o = std::max(o - step, (long long)max);
        return int(o);
    }
    return int(o > min ? std::max(o - step, (long long)min) : std::min(o + step, (long long)min));
}

} // namespace

int TruncToInt(double value) {
    if (std::isnan(value)) return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(value, lo, hi));
}

double LimitZoom(double zoom) {
    return std::max(std::min(zoom, MaxZoom), MinZoom);
}

float FitZoom(QSize window, QSize picture) {
    if (!IsImagePage(picture) || window.width() <= 0 || window.height() <= 0) return 0.0f;
    return std::min(float(window.width()) / float(picture.width()),
                    float(window.height()) / float(picture.height()));
}

QPointF AnchorAt(const TView& view, float x, float y) {
    return QPointF(float(x / view.Zoom + view.OffsetX), float(y / view.Zoom + view.OffsetY));
}

void WheelZoom(TView& view, QPointF anchor, int delta) {
    const double factor = delta > 0 ? WheelZoomInFactor : WheelZoomOutFactor;
    // The anchor's screen position before the step; mouse moves keep it at the pointer.
    const double sx = (anchor.x() - view.OffsetX) * view.Zoom;
    const double sy = (anchor.y() - view.OffsetY) * view.Zoom;
    view.Zoom = LimitZoom(view.Zoom * factor);
    view.OffsetX = TruncToInt(anchor.x() - sx / view.Zoom);
    view.OffsetY = TruncToInt(anchor.y() - sy / view.Zoom);
}

bool RightPan(TView& view, QPointF& anchor, float x, float y, QSize window, QSize picture) {
    const double nx = anchor.x() - x / view.Zoom;
    const double ny = anchor.y() - y / view.Zoom;
    if (nx == view.OffsetX && ny == view.OffsetY) return false;
    view.OffsetX = TruncToInt(nx);
    view.OffsetY = TruncToInt(ny);
    // The anchor is taken before the damping, so every move damps the pointer's own
    // undamped position afresh and the release springs back from there.
    anchor = AnchorAt(view, x, y);
    if (IsImagePage(picture)) {
        view.OffsetX = PanLimitAxis(view.OffsetX, window.width(), picture.width(), view.Zoom);
        view.OffsetY = PanLimitAxis(view.OffsetY, window.height(), picture.height(), view.Zoom);
    }
    return true;
}

void ApplyRubberBand(TView& view, QSize window, QSize picture) {
    if (!IsImagePage(picture)) return;
    const double fit = FitZoom(window, picture);
    // Below fit the zoom shows the geometric mean of fit and the requested zoom.
    if (view.Zoom < fit) view.Zoom = fit / std::sqrt(fit / view.Zoom);
    view.OffsetX = BandAxis(view.OffsetX, window.width(), picture.width(), view.Zoom);
    view.OffsetY = BandAxis(view.OffsetY, window.height(), picture.height(), view.Zoom);
}

TSnapTarget SnapTargetOf(const TView& view, QSize window, QSize picture) {
    TSnapTarget t;
    t.Zoom = std::max(view.Zoom, double(FitZoom(window, picture)));
    const double ex = window.width() / t.Zoom;
    const double ey = window.height() / t.Zoom;
    t.MinX = std::min(TruncToInt(0.5 * (picture.width() - ex)), 0);
    t.MaxX = std::max(TruncToInt(picture.width() - ex), 0);
    t.MinY = std::min(TruncToInt(0.5 * (picture.height() - ey)), 0);
    t.MaxY = std::max(TruncToInt(picture.height() - ey), 0);
    return t;
}

bool InSnapRange(const TView& view, const TSnapTarget& target) {
    return view.Zoom == target.Zoom && AxisInRange(view.OffsetX, target.MinX, target.MaxX) &&
           AxisInRange(view.OffsetY, target.MinY, target.MaxY);
}

bool TSnapBack::DragReset(const TView& view, QSize window, QSize picture) {
    Stop();
    if (!IsImagePage(picture)) return false;
    const TSnapTarget target = SnapTargetOf(view, window, picture);
    if (InSnapRange(view, target)) return false;
    Goal = target;
    // The steps are fixed from the view as it is now; later ticks never recompute them.
    ZoomStep = view.Zoom < target.Zoom ? float((target.Zoom - view.Zoom) / 5.0) : 0.0f;
    StepX = AxisStep(view.OffsetX, target.MinX, target.MaxX);
    StepY = AxisStep(view.OffsetY, target.MinY, target.MaxY);
    Ticks = 0;
    Active = true;
    return true;
}

bool TSnapBack::Tick(TView& view) {
    if (!Active) return false;
    if (Goal.Zoom > view.Zoom) view.Zoom = std::min(view.Zoom + ZoomStep, Goal.Zoom);
    view.OffsetX = StepAxis(view.OffsetX, StepX, Goal.MinX, Goal.MaxX);
    view.OffsetY = StepAxis(view.OffsetY, StepY, Goal.MinY, Goal.MaxY);
    ++Ticks;
    if (Ticks >= SnapBackMaxTicks || InSnapRange(view, Goal)) Active = false;
    return Active;
}
