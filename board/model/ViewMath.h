#pragma once
// The board's view transform and how gestures move it: screen = (page - offset) x zoom. Wheel
// zoom about the anchor, the right-button pan, the elastic limits of an image page while a
// gesture runs (ApplyRubberBand) and the stepped return into range when it ends (TSnapBack).
// Everything here is plain arithmetic on a TView so the window only feeds it input and
// repaints; the snap-back's timer lives in the window, which ticks the stepper.
//
// An image page's allowed range: the zoom never below the zoom at which the whole picture
// fits, no empty space shown beyond the picture's edges, and a picture narrower (or lower)
// than the window centred on that axis. Board pages have no range (picture size empty).
#include <QPointF>
#include <QSize>

struct TView {
    double Zoom = 1.0;
    int OffsetX = 0; // page x shown at the window's left edge
    int OffsetY = 0; // page y shown at the window's top edge

    bool operator==(const TView&) const = default;
};

constexpr double MinZoom = 0.2;
constexpr double MaxZoom = 30.0;
constexpr double WheelZoomInFactor = 1.1;
constexpr double WheelZoomOutFactor = 0.9;
// Exponent that damps an overshoot beyond an image page's range (100 units show as 39).
constexpr double RubberBandExponent = 0.8;

// Truncation toward zero into an int, saturating at the int range; NaN gives 0. Every
// floating-point to integer conversion of the view goes through it, so no input can make
// the conversion undefined.
int TruncToInt(double value);

// Limits a zoom to MinZoom .. MaxZoom (upper limit first).
double LimitZoom(double zoom);

// The zoom at which the whole picture fits the window, in single precision as the window
// computes it. 0 when either size is empty.
float FitZoom(QSize window, QSize picture);

// The page point under a screen point, stored as the float anchor a gesture keeps in place.
QPointF AnchorAt(const TView& view, float x, float y);

// One wheel step about the anchor: zoom x1.1 for delta > 0, else x0.9 (a delta of 0 zooms
// out), limited, with the anchored page point kept at its screen position. The window then
// repaints and calls DragReset.
void WheelZoom(TView& view, QPointF anchor, int delta);

// Right-button pan to the pointer (x, y): the anchor stays under the pointer and is taken
// again afresh (dropping the truncated fraction); on an image page an overshoot is damped and
// a narrow axis stays centred. Returns false when the offsets would not change (no repaint).
bool RightPan(TView& view, QPointF& anchor, float x, float y, QSize window, QSize picture);

// Damps the zoom below fit and the offsets beyond the allowed range of an image page; a
// narrow axis is pulled toward its centre. Nothing on board pages. Callers repaint.
void ApplyRubberBand(TView& view, QSize window, QSize picture);

// The view an image page springs back to: the target zoom and, per axis, the allowed offsets
// (Min below 0: centred at Min exactly; else Min = 0 .. Max).
struct TSnapTarget {
    double Zoom = 1.0;
    int MinX = 0, MinY = 0;
    int MaxX = 0, MaxY = 0;
};

// The snap-back target of an image page's view.
TSnapTarget SnapTargetOf(const TView& view, QSize window, QSize picture);
// True when view has arrived at target (zoom equal, both axes in range).
bool InSnapRange(const TView& view, const TSnapTarget& target);

// The animated return of an image page's view into range after a gesture. DragReset fixes the
// target and the steps (fifths of the distance at the start, so the view arrives in about
// five ticks); the window runs a timer of SnapBackTickMs while Running() and calls Tick on
// each. At most SnapBackMaxTicks steps run; a distance below five units has a step of 0 and
// stays until then.
class TSnapBack {
public:
    static constexpr int SnapBackTickMs = 40;
    static constexpr int SnapBackMaxTicks = 10;

    // Stops the running snap-back, whatever happens next: a new one must never race an
    // older one toward a stale target. Then starts one when the view of an image page is
    // out of range. Returns Running().
    bool DragReset(const TView& view, QSize window, QSize picture);
    // Ends the snap-back where it is (a stroke begins, the page changes, the board hides).
    void Stop() { Active = false; }
    bool Running() const { return Active; }
    // One timer tick: one step toward the target. Returns Running() afterwards; the window
    // repaints after every step and stops its timer when this turns false.
    bool Tick(TView& view);

    const TSnapTarget& Target() const { return Goal; }

private:
    bool Active = false;
    int Ticks = 0;
    TSnapTarget Goal;
    float ZoomStep = 0;
    int StepX = 0;
    int StepY = 0;
};
