// The board window's pointer input: mouse, wheel and touch events through the gesture rules,
// the stroke they start, continue and end, the live ink drawn into the back buffer, and the
// snap-back timer.
#include "board/render/BoardResources.h"
#include "board/render/LiveInk.h"
#include "board/ui/BoardForm.h"
#include "board/ui/BoardWidgets.h"
#include "platform/Guard.h"
#include "platform/Tick.h"

#include <QPainter>
#include <QTimer>
#include <QTouchEvent>
#include <cmath>

namespace {

// The middle and extra mouse buttons all map to gbOther.
TGestureButton GestureButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return gbLeft;
    case Qt::RightButton:
        return gbRight;
    default:
        return gbOther;
    }
}

// Left and top inclusive, right and bottom exclusive.
bool Inside(const QRectF& rect, QPointF p) {
    // For a rect at x 0 with width 10, x 10 is outside, so two adjacent rects never both claim a
    // point.
    return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom();
}

} // namespace

// The frame is built fresh for every event, so a tool or width chosen a moment ago applies to the
// next point. The hit tests call back into the form.
TInputFrame TBoardForm::InputFrame() const {
    TInputFrame frame;
    frame.Window = size();
    frame.Style = Style();
    frame.OnControlsAsDrawn = [this](QPointF p) { return OnControlsAsDrawn(p); };
    frame.OnControlsAsDesigned = [this](QPoint p) { return OnControlsAsDesigned(p); };
    return frame;
}

// Without a background bitmap this is an empty QSize.
QSize TBoardForm::PictureSize() const {
    return Model.BkgBitmap.isNull() ? QSize() : Model.BkgBitmap.size();
}

// PenWidth is clamped before indexing PenWidths; for example, 7 becomes 2.
TStrokeStyle TBoardForm::Style() const {
    TStrokeStyle style;
    style.Tool = Tool;
    style.PenModel = PenModel;
    style.Width = PenWidths[std::clamp(PenWidth, 0, PenWidthCount - 1)];
    style.Color = Model.PenColor;
    style.EraserHalfSize = EraserHalfSize;
    return style;
}

// This is the hit test in on-screen pixels: the popups use their fractional scaled rectangles.
bool TBoardForm::OnControlsAsDrawn(QPointF point) const {
    // The bar's widget has its on-screen size already.
    if (Inside(QRectF(BarRect->geometry()), point)) return true;
    for (const TBoardPopup* popup : {BoardRect, PenRect, EraserrRect, SaveRect})
        if (!popup->isHidden() && Inside(popup->OnScreenRect(), point)) return true;
    return false;
}

// This is the hit test in designed units: the bar's and the popups' positions with their unscaled
// design sizes.
bool TBoardForm::OnControlsAsDesigned(QPoint point) const {
    if (Inside(QRectF(BarRect->pos(), QSizeF(BarDesignWidth, BarDesignHeight)), point)) return true;
    for (const TBoardPopup* popup : {PenRect, EraserrRect, BoardRect, SaveRect})
        if (!popup->isHidden() && Inside(QRectF(popup->Pos(), popup->DesignSize), point)) return true;
    return false;
}

void TBoardForm::FormMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, float x, float y) {
    // The timestamp comes from timeGetTime, in milliseconds. Modifiers are ignored by every
    // pointer handler.
    Carry(Input.MouseDown(GestureButton(button), QPointF(x, y), timeGetTime(), InputFrame()));
}

void TBoardForm::FormMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers, float x, float y) {
    Carry(Input.MouseMove(buttons.testFlag(Qt::LeftButton), buttons.testFlag(Qt::RightButton), QPointF(x, y),
                          timeGetTime(), InputFrame()));
}

void TBoardForm::FormMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, float x, float y) {
    Carry(Input.MouseUp(GestureButton(button), QPointF(x, y), timeGetTime(), InputFrame()));
}

// The handled flag is left untouched.
void TBoardForm::FormMouseWheel(Qt::KeyboardModifiers, int wheelDelta, bool&) {
    Carry(Input.MouseWheel(wheelDelta, timeGetTime(), InputFrame()));
}

bool TBoardForm::FormTouch(const std::vector<QPointF>& touches, TTouchAction action) {
    const TInputOutcome outcome = Input.Touch(action, touches, timeGetTime(), InputFrame());
    Carry(outcome);
    // False means the gesture rules refused the touch, and event() then leaves the touch event
    // unaccepted.
    return !outcome.Refused;
}

// The order matters. Popups hide and any snap-back stops before the ink segment is drawn. The
// toolbar and repaint follow, and snap-back starts last so it measures the view as this event left
// it.
void TBoardForm::Carry(const TInputOutcome& outcome) {
    if (outcome.HidePopups) HidePopups();
    if (outcome.StopSnapBack) StopSnapBack();
    if (outcome.Segment) DrawInkSegment(*outcome.Segment);
    if (outcome.UpdateToolbar) UpdateToolbar();
    if (outcome.Repaint) Invalidate();
    if (outcome.StartSnapBack) StartSnapBack();
}

void TBoardForm::EndPendingStroke() {
    Carry(Input.EndStroke());
}

void TBoardForm::DrawInkSegment(const TInkSegment& segment) {
    // The dirty rect is cleared first, so the rect from an earlier segment is never reused when
    // the buffer is stale.
    InkRect = QRect();
    // A repaint is due anyway: it draws the running stroke with everything else.
    if (BufferStale || Buffer.size() != size()) {
        update();
        return;
    }
    {
        QPainter painter(&Buffer);
        TPainterCanvas canvas(painter, Buffer.size());
        // Only the part of the segment inside the window is marked for repaint.
        InkRect = ::DrawInkSegment(canvas, segment).intersected(rect());
    }
    update(InkRect);
}

void TBoardForm::StartSnapBack() {
    // DragReset decides whether the view has to move back. The page Id is remembered (0 without a
    // page), and with ManualSnapBack the timer stays off.
    if (SnapBack.DragReset(View(), size(), PictureSize())) {
        const TPage* page = Model.CurrentPage();
        SnapBackPage = page ? page->Id : 0;
        if (!ManualSnapBack) SnapBackTimer->start();
    } else {
        SnapBackTimer->stop();
    }
}

void TBoardForm::StopSnapBack() {
    SnapBack.Stop();
    SnapBackTimer->stop();
}

void TBoardForm::TickSnapBack() {
    const TPage* page = Model.CurrentPage();
    // The view it was heading for belonged to another page.
    if (!page || page->Id != SnapBackPage) StopSnapBack();
    if (!SnapBack.Running()) {
        SnapBackTimer->stop();
        return;
    }
    const TView before = Model.View;
    const bool more = SnapBack.Tick(Model.View);
    // The input rules hear about the move only when the view actually changed.
    if (Model.View != before) Carry(Input.ViewMoved());
    Invalidate();
    if (!more) SnapBackTimer->stop();
}

// Turns touch events into gesture actions with every current point's position. All other events go
// to QWidget.
bool TBoardForm::event(QEvent* event) {
    TTouchAction action = taNone;
    switch (event->type()) {
    case QEvent::TouchBegin:
        action = taDown;
        break;
    case QEvent::TouchUpdate: {
        // A finger that lands or lifts while others stay down arrives as an update.
        action = taMove;
        const auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->touchPointStates().testFlag(QEventPoint::Pressed))
            action = taDown;
        else if (touch->touchPointStates().testFlag(QEventPoint::Released))
            action = taUp;
        break;
    }
    case QEvent::TouchEnd:
        action = taUp;
        break;
    case QEvent::TouchCancel:
        action = taCancel;
        break;
    default:
        return QWidget::event(event);
    }
    auto* touch = static_cast<QTouchEvent*>(event);
    std::vector<QPointF> points;
    for (const QEventPoint& p : touch->points())
        points.push_back(p.position());
    // The default stays true if the guarded call fails, so a failed touch is still taken and is
    // not turned into a click.
    bool taken = true;
    GuardEvent([&] { taken = FormTouch(points, action); });
    // A refused press goes to the controls as a mouse click.
    event->setAccepted(taken);
    // The event counts as handled either way; refusal is carried by the accepted flag alone.
    return true;
}
