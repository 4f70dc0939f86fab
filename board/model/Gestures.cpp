#include "board/model/Gestures.h"

#include <cmath>

namespace {

int CeilToInt(float v) {
    return TruncToInt(std::ceil(double(v)));
}

// Ink points are the pointer position truncated.
QPoint InkPoint(QPointF p) {
    return QPoint(TruncToInt(float(p.x())), TruncToInt(float(p.y())));
}

bool Within(std::uint32_t now, std::uint32_t since, std::uint32_t windowMs) {
    return std::uint32_t(now - since) < windowMs;
}

} // namespace

QPoint TouchMidpoint(const std::vector<QPointF>& points) {
    const long long x = (long long)CeilToInt(float(points[0].x())) + CeilToInt(float(points[1].x()));
    const long long y = (long long)CeilToInt(float(points[0].y())) + CeilToInt(float(points[1].y()));
    return QPoint(int(x / 2), int(y / 2));
}

QPoint TouchCentroid(const std::vector<QPointF>& points) {
    long long x = 0, y = 0;
    for (const QPointF& p : points) {
        x += CeilToInt(float(p.x()));
        y += CeilToInt(float(p.y()));
    }
    const long long n = (long long)points.size();
    return QPoint(int(x / n), int(y / n));
}

int TouchDistance(const std::vector<QPointF>& points) {
    const float dx = float(points[1].x()) - float(points[0].x());
    const float dy = float(points[1].y()) - float(points[0].y());
    return TruncToInt(std::hypot(dx, dy));
}

TGestureResult TGestures::MouseDown(TGestureButton button, QPointF pos, std::uint32_t now,
                                    TGestureScene& scene) {
    TGestureResult r;
    // Popups close on every press, also one ignored as following a touch.
    r.HidePopups = true;
    if (Within(now, LastTouchTime, TouchMousePressQuietMs)) {
        r.Ignored = true;
        return r;
    }
    if (button == gbLeft) {
        State = tsDraw;
        Owner = soMouse;
        r.Stroke = scBegin;
        r.StrokeAt = LastStrokePoint = InkPoint(pos);
    } else if (button == gbRight) {
        Anchor = AnchorAt(*scene.View, float(pos.x()), float(pos.y()));
    }
    return r;
}

TGestureResult TGestures::MouseMove(bool leftHeld, bool rightHeld, QPointF pos, std::uint32_t now,
                                    TGestureScene& scene) {
    TGestureResult r;
    if (Within(now, LastTouchTime, TouchMouseQuietMs)) {
        r.Ignored = true;
        return r;
    }
    if (leftHeld) {
        r.Stroke = scContinue;
        r.StrokeAt = LastStrokePoint = InkPoint(pos);
        r.Pressed = true;
        r.Drawing = State == tsDraw;
    } else if (rightHeld) {
        if (RightPan(*scene.View, Anchor, float(pos.x()), float(pos.y()), scene.Window, scene.Picture)) {
            r.ViewChanged = true;
            r.Repaint = true;
        }
    } else {
        // Hovering keeps the wheel's anchor under the pointer and lets the block eraser's
        // square follow it.
        Anchor = AnchorAt(*scene.View, float(pos.x()), float(pos.y()));
        r.Stroke = scContinue;
        r.StrokeAt = InkPoint(pos);
        r.Pressed = false;
        r.Drawing = State == tsDraw;
    }
    return r;
}

TGestureResult TGestures::MouseUp(TGestureButton button, QPointF pos, std::uint32_t now, TGestureScene&) {
    TGestureResult r;
    if (Within(now, LastTouchTime, TouchMouseQuietMs)) {
        // A mouse stroke still ends on its own release, or it would never be converted to
        // page coordinates. Only the stroke ends: a finger gesture that took over goes on.
        if (button == gbLeft && Owner == soMouse) {
            r.Stroke = scEnd;
            r.StrokeAt = InkPoint(pos);
            Owner = soNone;
            if (State == tsDraw) State = tsNone;
        } else {
            r.Ignored = true;
        }
        return r;
    }
    if (button == gbLeft) {
        EndStroke(r, InkPoint(pos));
        // The stroke's press stopped a running snap-back; an image page left out of range
        // springs back now that nothing is drawn over it.
        r.DragReset = true;
    } else if (button == gbRight) {
        r.Repaint = true;
        r.DragReset = true;
    }
    return r;
}

TGestureResult TGestures::MouseWheel(int delta, std::uint32_t now, TGestureScene& scene) {
    TGestureResult r;
    if (Within(now, LastTouchTime, TouchMouseQuietMs)) {
        r.Ignored = true;
        return r;
    }
    WheelZoom(*scene.View, Anchor, delta);
    r.ViewChanged = true;
    r.Repaint = true;
    r.DragReset = true;
    return r;
}

TGestureResult TGestures::Touch(TTouchAction action, const std::vector<QPointF>& points, std::uint32_t now,
                                TGestureScene& scene) {
    LastTouchTime = now;
    switch (action) {
    case taDown:
        return TouchDown(points, now, scene);
    case taMove:
        return TouchMove(points, scene);
    // A cancelled touch ends what it began as a release would, or a stroke would never end.
    case taUp:
    case taCancel:
        return TouchUp(points, scene);
    case taNone:
        break;
    }
    return {};
}

TGestureResult TGestures::TouchDown(const std::vector<QPointF>& points, std::uint32_t now,
                                    TGestureScene& scene) {
    TGestureResult r;
    const size_t n = points.size();
    if (n == 1) {
        if (scene.OnControls && scene.OnControls(QPointF(float(points[0].x()), float(points[0].y())))) {
            r.Refused = true;
            return r;
        }
        // The state turns to drawing even when the stroke then refuses the press.
        r.Stroke = scBegin;
        r.StrokeAt = LastStrokePoint = InkPoint(points[0]);
        State = tsDraw;
        Owner = soTouch;
        return r;
    }

    if (scene.Page && !scene.Page->Ops.empty()) {
        const std::uint32_t age = now - std::uint32_t(scene.Page->Ops.back()->StartTime);
        if (State == tsDraw && age > YoungOpMaxAgeMs) {
            // The drawing finger goes on drawing; a stray second finger changes nothing.
            r.Ignored = true;
            return r;
        }
        if (age <= YoungOpMaxAgeMs) {
            // The first finger of a gesture began a stroke: it was never meant as ink.
            if (scene.Stroke)
                scene.Stroke->RemoveLastOp(*scene.Page);
            else
                scene.Page->Ops.pop_back();
            r.OpRemoved = true;
        }
    }
    if (scene.Page) {
        scene.Page->RecomputeBounds();
        r.BoundsRecomputed = true;
    }
    if (n == 3) {
        if (State == tsNone || State == tsDraw) State = tsPan;
    } else if (n == 2) {
        PinchStartDistance = TouchDistance(points);
        const QPoint m = TouchMidpoint(points);
        Anchor = AnchorAt(*scene.View, float(m.x()), float(m.y()));
        if (PinchStartDistance > scene.Window.width() / PinchWidthDivisor) {
            State = tsPinch;
            PinchStartZoom = scene.View->Zoom;
        } else {
            State = tsPan;
        }
    }
    r.Repaint = true;
    return r;
}

TGestureResult TGestures::TouchMove(const std::vector<QPointF>& points, TGestureScene& scene) {
    TGestureResult r;
    const size_t n = points.size();
    // A move that reports no point has nowhere to go.
    if (n == 0) return r;
    TView& view = *scene.View;
    switch (State) {
    case tsDraw:
        if (scene.Page && !scene.Page->Ops.empty()) {
            r.Stroke = scContinue;
            r.StrokeAt = LastStrokePoint = InkPoint(points[0]);
            r.Pressed = true;
            r.Drawing = true;
        }
        break;
    case tsPinch:
        if (n >= 2 && PinchStartDistance > 0) {
            view.Zoom = LimitZoom(TouchDistance(points) * PinchStartZoom / PinchStartDistance);
            ApplyRubberBand(view, scene.Window, scene.Picture);
            // The offsets follow the fingers undamped until the release.
            const QPoint m = TouchMidpoint(points);
            view.OffsetX = TruncToInt(Anchor.x() - m.x() / view.Zoom);
            view.OffsetY = TruncToInt(Anchor.y() - m.y() / view.Zoom);
            r.ViewChanged = true;
            r.Repaint = true;
        }
        break;
    case tsPan:
        if (n >= 2) {
            const QPoint c = TouchCentroid(points);
            view.OffsetX = TruncToInt(Anchor.x() - c.x() / view.Zoom);
            view.OffsetY = TruncToInt(Anchor.y() - c.y() / view.Zoom);
            ApplyRubberBand(view, scene.Window, scene.Picture);
            r.ViewChanged = true;
            r.Repaint = true;
        }
        break;
    case tsNone:
        break;
    }
    return r;
}

TGestureResult TGestures::TouchUp(const std::vector<QPointF>& points, TGestureScene&) {
    TGestureResult r;
    if (State == tsDraw) EndStroke(r, points.empty() ? LastStrokePoint : InkPoint(points[0]));
    // More fingers stay down: the gesture goes on with them.
    if (points.size() >= 3) return r;
    r.ClearEraserSquare = true;
    State = tsNone;
    r.Repaint = true;
    r.DragReset = true;
    return r;
}

void TGestures::EndStroke(TGestureResult& r, QPoint at) {
    r.Stroke = scEnd;
    r.StrokeAt = at;
    // Whatever the stroke found (no page, no op), the gesture is over.
    State = tsNone;
    Owner = soNone;
}
