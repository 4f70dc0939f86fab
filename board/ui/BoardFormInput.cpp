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
    return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom();
}

} // namespace

TGestureScene TBoardForm::Scene(TView& view) {
    TGestureScene scene;
    scene.Page = Model.CurrentPage();
    scene.View = &view;
    scene.Window = size();
    scene.Picture = PictureSize();
    scene.Stroke = &Model.Stroke;
    scene.OnControls = [this](QPointF p) { return OnControlsAsDrawn(p); };
    return scene;
}

QSize TBoardForm::PictureSize() const {
    return Model.BkgBitmap.isNull() ? QSize() : Model.BkgBitmap.size();
}

TStrokeStyle TBoardForm::Style() const {
    TStrokeStyle style;
    style.Tool = Tool;
    style.PenModel = PenModel;
    style.Width = PenWidths[std::clamp(PenWidth, 0, PenWidthCount - 1)];
    style.Color = Model.PenColor;
    style.EraserHalfSize = EraserHalfSize;
    return style;
}

bool TBoardForm::OnControlsAsDrawn(QPointF point) const {
    // The bar's widget has its on-screen size already.
    if (Inside(QRectF(BarRect->geometry()), point)) return true;
    for (const TBoardPopup* popup : {BoardRect, PenRect, EraserrRect, SaveRect})
        if (!popup->isHidden() && Inside(popup->OnScreenRect(), point)) return true;
    return false;
}

bool TBoardForm::OnControlsAsDesigned(QPoint point) const {
    if (Inside(QRectF(BarRect->pos(), QSizeF(BarDesignWidth, BarDesignHeight)), point)) return true;
    for (const TBoardPopup* popup : {PenRect, EraserrRect, BoardRect, SaveRect})
        if (!popup->isHidden() && Inside(QRectF(popup->Pos(), popup->DesignSize), point)) return true;
    return false;
}

void TBoardForm::FormMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, float x, float y) {
    TView view = View();
    TGestureScene scene = Scene(view);
    Carry(Gestures.MouseDown(GestureButton(button), QPointF(x, y), timeGetTime(), scene), view);
}

void TBoardForm::FormMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers, float x, float y) {
    TView view = View();
    TGestureScene scene = Scene(view);
    Carry(Gestures.MouseMove(buttons.testFlag(Qt::LeftButton), buttons.testFlag(Qt::RightButton),
                             QPointF(x, y), timeGetTime(), scene),
          view);
}

void TBoardForm::FormMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, float x, float y) {
    TView view = View();
    TGestureScene scene = Scene(view);
    Carry(Gestures.MouseUp(GestureButton(button), QPointF(x, y), timeGetTime(), scene), view);
}

void TBoardForm::FormMouseWheel(Qt::KeyboardModifiers, int wheelDelta, bool&) {
    TView view = View();
    TGestureScene scene = Scene(view);
    Carry(Gestures.MouseWheel(wheelDelta, timeGetTime(), scene), view);
}

bool TBoardForm::FormTouch(const std::vector<QPointF>& touches, TTouchAction action) {
    TView view = View();
    TGestureScene scene = Scene(view);
    const TGestureResult result = Gestures.Touch(action, touches, timeGetTime(), scene);
    Carry(result, view);
    return !result.Refused;
}

void TBoardForm::Carry(const TGestureResult& r, const TView& view) {
    if (r.HidePopups) HidePopups();
    if (r.Ignored || r.Refused) return;
    if (r.ViewChanged || view != View()) {
        // A stroke's points belong to the view they were captured in: its op ends first, and
        // the drag goes on with a new one in the new view.
        ApplyStrokeStep(Model.Stroke.Break());
        Model.Zoom = view.Zoom;
        Model.OffsetX = view.OffsetX;
        Model.OffsetY = view.OffsetY;
    }
    if (r.OpRemoved) UpdateToolbar();

    TPage* page = Model.CurrentPage();
    const std::uint32_t now = timeGetTime();
    const QPoint at = r.StrokeAt;
    switch (r.Stroke) {
    case scBegin: {
        const bool hadSquare = Model.Stroke.EraserSquare().has_value();
        const TStrokeStep step =
            Model.Stroke.Begin(page, Style(), view, size(), at.x(), at.y(), now, OnControlsAsDesigned(at));
        // The view never moves under a stroke.
        if (Model.Stroke.Op()) StopSnapBack();
        // The square is freed also by a refused press.
        if (hadSquare && !Model.Stroke.EraserSquare()) Invalidate();
        ApplyStrokeStep(step);
        break;
    }
    case scContinue:
        ApplyStrokeStep(
            Model.Stroke.Continue(page, Style(), view, size(), at.x(), at.y(), r.Pressed, r.Drawing, now));
        break;
    case scEnd:
        ApplyStrokeStep(Model.Stroke.End());
        break;
    case scNone:
        break;
    }
    if (r.ClearEraserSquare) Model.Stroke.ClearEraserSquare();
    if (r.Repaint) Invalidate();
    if (r.DragReset) StartSnapBack();
}

void TBoardForm::ApplyStrokeStep(const TStrokeStep& step) {
    if (step.Segment) DrawInkSegment(*step.Segment);
    if (step.UpdateToolbar) UpdateToolbar();
    if (step.Repaint) Invalidate();
}

void TBoardForm::EndPendingStroke() {
    ApplyStrokeStep(Model.Stroke.Finish());
}

void TBoardForm::DrawInkSegment(const TInkSegment& segment) {
    InkRect = QRect();
    // A repaint is due anyway: it draws the running stroke with everything else.
    if (BufferStale || Buffer.size() != size()) {
        update();
        return;
    }
    {
        QPainter painter(&Buffer);
        TPainterCanvas canvas(painter, Buffer.size());
        InkRect = ::DrawInkSegment(canvas, segment).intersected(rect());
    }
    update(InkRect);
}

void TBoardForm::StartSnapBack() {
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
    TView view = View();
    const bool more = SnapBack.Tick(view);
    if (view != View()) {
        ApplyStrokeStep(Model.Stroke.Break());
        Model.Zoom = view.Zoom;
        Model.OffsetX = view.OffsetX;
        Model.OffsetY = view.OffsetY;
    }
    Invalidate();
    if (!more) SnapBackTimer->stop();
}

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
    bool taken = true;
    GuardEvent([&] { taken = FormTouch(points, action); });
    // A refused press goes to the controls as a mouse click.
    event->setAccepted(taken);
    return true;
}
