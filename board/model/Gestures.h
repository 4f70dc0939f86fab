#pragma once
// The board's pointer rules: what a mouse button, the wheel and one, two or three fingers
// do. The board's input (TBoardInput) turns each event into a call below (touch events with
// every point they carry, times from the 32-bit millisecond tick) and carries out the
// answer: the stroke call (TStrokeBuilder), a repaint, clearing the eraser square, a
// snap-back. The view changes of the wheel, the right-button pan, the pinch and the finger
// pan, and the removal of a stroke that a second finger turned into a gesture, happen here
// directly.
//
// Touch comes first: mouse presses within TouchMousePressQuietMs of the last touch event,
// and mouse moves, releases and wheel steps within TouchMouseQuietMs, are ignored (the
// system's mouse events synthesised from touch arrive that way). Ticks are compared as
// unsigned 32-bit differences, so the windows hold across the tick's wrap-around.
#include "board/model/BoardPage.h"
#include "board/model/InkStroke.h"
#include "board/model/ViewMath.h"

#include <QPoint>
#include <QPointF>
#include <QSize>
#include <cstdint>
#include <functional>
#include <vector>

enum TTouchAction : int {
    taNone = 0,
    taUp = 1,
    taDown = 2,
    taMove = 3,
    taCancel = 4,
};

enum TGestureButton : int {
    gbLeft = 0,
    gbRight = 1,
    gbOther = 2,
};

constexpr std::uint32_t TouchMousePressQuietMs = 200;
constexpr std::uint32_t TouchMouseQuietMs = 500;
// A stroke at most this old when more fingers land was the first finger of that gesture.
constexpr std::uint32_t YoungOpMaxAgeMs = 100;
// Two fingers landing farther apart than the window width / this start a pinch, else a pan.
constexpr int PinchWidthDivisor = 10;

// What the window is showing, for the rules that need it.
struct TGestureScene {
    TPage* Page = nullptr;            // the current page; null when there is none
    TView* View = nullptr;            // the view, changed in place
    QSize Window;                     // client size in pixels
    QSize Picture;                    // the image page's picture; empty on board pages
    TStrokeBuilder* Stroke = nullptr; // removes ops so the stroke never keeps a deleted one
    // Whether a touch press at this point lands on the toolbar (on-screen size, visible or
    // not) or an open popup. Null: nowhere.
    std::function<bool(QPointF)> OnControls;
};

enum TStrokeCall : int {
    scNone = 0,
    scBegin,    // TStrokeBuilder::Begin at StrokeAt
    scContinue, // TStrokeBuilder::Continue at StrokeAt with Pressed and Drawing
    scEnd,      // TStrokeBuilder::End
};

// The window's part after one event, in this order: popups, stroke call, eraser square,
// repaint, snap-back.
struct TGestureResult {
    bool Ignored = false; // nothing at all happens (no bounds recomputed, no repaint)
    bool Refused = false; // a touch press on the toolbar or a popup: leave it to the controls
    bool HidePopups = false;
    TStrokeCall Stroke = scNone;
    QPoint StrokeAt;
    bool Pressed = false;
    bool Drawing = false;
    bool OpRemoved = false; // the young-op rule removed the page's last op
    bool BoundsRecomputed = false;
    bool ViewChanged = false; // end a pending stroke: its points belong to the old view
    bool ClearEraserSquare = false;
    bool Repaint = false;
    bool DragReset = false; // call TSnapBack::DragReset with the new view
};

// Finger geometry, from the points as single-precision floats.
QPoint TouchMidpoint(const std::vector<QPointF>& points); // of T0 and T1, ceilings then div 2
QPoint TouchCentroid(const std::vector<QPointF>& points); // of all, ceilings then div n
int TouchDistance(const std::vector<QPointF>& points);    // trunc(hypot(T1 - T0)), single precision

class TGestures {
public:
    TGestureResult MouseDown(TGestureButton button, QPointF pos, std::uint32_t now, TGestureScene& scene);
    // leftHeld / rightHeld: the buttons held during the move.
    TGestureResult MouseMove(bool leftHeld, bool rightHeld, QPointF pos, std::uint32_t now,
                             TGestureScene& scene);
    TGestureResult MouseUp(TGestureButton button, QPointF pos, std::uint32_t now, TGestureScene& scene);
    TGestureResult MouseWheel(int delta, std::uint32_t now, TGestureScene& scene);
    // One touch event with every point it carries, in the event's order.
    TGestureResult Touch(TTouchAction action, const std::vector<QPointF>& points, std::uint32_t now,
                         TGestureScene& scene);

    TTouchState State = tsNone;
    std::uint32_t LastTouchTime = 0;
    double PinchStartZoom = 1.0;
    int PinchStartDistance = 0;
    // The page point a gesture keeps under the pointer or the fingers.
    QPointF Anchor;

private:
    enum TStrokeOwner { soNone, soMouse, soTouch };

    TGestureResult TouchDown(const std::vector<QPointF>& points, std::uint32_t now, TGestureScene& scene);
    TGestureResult TouchMove(const std::vector<QPointF>& points, TGestureScene& scene);
    TGestureResult TouchUp(const std::vector<QPointF>& points, TGestureScene& scene);
    void EndStroke(TGestureResult& r, QPoint at);

    // Which pointer began the stroke now running, so a late mouse release ends only its own.
    TStrokeOwner Owner = soNone;
    QPoint LastStrokePoint;
};
