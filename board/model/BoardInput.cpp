/*
 * Turns each pointer event into one outcome. Every entry point builds a gesture scene from the
 * model and the window's frame, runs the matching TGestures call, and hands its result to Carry.
 * Carry drives the model's stroke builder (begin, continue, end or break) and merges each stroke
 * step into the outcome. ViewMoved and EndStroke skip the gestures and act on the stroke directly.
 * Outcome flags are only ever raised while merging, never lowered, so a request made by an earlier
 * step in the same event is kept.
 */
#include "board/model/BoardInput.h"

namespace {

// A step's segment replaces any earlier one only when the step has one, while the toolbar and
// repaint flags only accumulate; so a Break followed by a Begin keeps both of their requests.
void Take(TInputOutcome& out, const TStrokeStep& step) {
    if (step.Segment) out.Segment = step.Segment;
    out.UpdateToolbar = out.UpdateToolbar || step.UpdateToolbar;
    out.Repaint = out.Repaint || step.Repaint;
}

} // namespace

// The scene points at the model's view and stroke rather than holding copies of them, and Picture
// is an empty size when there is no background bitmap.
TGestureScene TBoardInput::Scene(const TInputFrame& frame) {
    TGestureScene scene;
    scene.Page = Model.CurrentPage();
    scene.View = &Model.View;
    scene.Window = frame.Window;
    scene.Picture = Model.BkgBitmap.isNull() ? QSize() : Model.BkgBitmap.size();
    scene.Stroke = &Model.Stroke;
    scene.OnControls = frame.OnControlsAsDrawn;
    return scene;
}

TInputOutcome TBoardInput::MouseDown(TGestureButton button, QPointF pos, std::uint32_t now,
                                     const TInputFrame& frame) {
    TGestureScene scene = Scene(frame);
    return Carry(Gestures.MouseDown(button, pos, now, scene), now, frame);
}

TInputOutcome TBoardInput::MouseMove(bool leftHeld, bool rightHeld, QPointF pos, std::uint32_t now,
                                     const TInputFrame& frame) {
    TGestureScene scene = Scene(frame);
    return Carry(Gestures.MouseMove(leftHeld, rightHeld, pos, now, scene), now, frame);
}

TInputOutcome TBoardInput::MouseUp(TGestureButton button, QPointF pos, std::uint32_t now,
                                   const TInputFrame& frame) {
    TGestureScene scene = Scene(frame);
    return Carry(Gestures.MouseUp(button, pos, now, scene), now, frame);
}

TInputOutcome TBoardInput::MouseWheel(int delta, std::uint32_t now, const TInputFrame& frame) {
    TGestureScene scene = Scene(frame);
    return Carry(Gestures.MouseWheel(delta, now, scene), now, frame);
}

TInputOutcome TBoardInput::Touch(TTouchAction action, const std::vector<QPointF>& points, std::uint32_t now,
                                 const TInputFrame& frame) {
    TGestureScene scene = Scene(frame);
    return Carry(Gestures.Touch(action, points, now, scene), now, frame);
}

TInputOutcome TBoardInput::ViewMoved() {
    TInputOutcome out;
    Take(out, Model.Stroke.Break());
    return out;
}

TInputOutcome TBoardInput::EndStroke() {
    TInputOutcome out;
    Take(out, Model.Stroke.Finish());
    return out;
}

TInputOutcome TBoardInput::Carry(const TGestureResult& r, std::uint32_t now, const TInputFrame& frame) {
    TInputOutcome out;
    out.HidePopups = r.HidePopups;
    out.Refused = r.Refused;
    // An ignored or refused gesture still passes on its popup hiding and its refusal, but it
    // touches no stroke and asks for no repaint.
    if (r.Ignored || r.Refused) return out;
    // A stroke's points belong to the view they were captured in: its op ends, and the drag
    // goes on with a new one in the new view.
    if (r.ViewChanged) Take(out, Model.Stroke.Break());
    if (r.OpRemoved) out.UpdateToolbar = true;

    TPage* page = Model.CurrentPage();
    const QPoint at = r.StrokeAt;
    switch (r.Stroke) {
    case scBegin: {
        // This is read before Begin, so that a square freed by Begin itself, even on a refused
        // press, is noticed and repainted away.
        const bool hadSquare = Model.Stroke.EraserSquare().has_value();
        const bool onControls = frame.OnControlsAsDesigned && frame.OnControlsAsDesigned(at);
        const TStrokeStep step =
            Model.Stroke.Begin(page, frame.Style, Model.View, frame.Window, at.x(), at.y(), now, onControls);
        // The view never moves under a stroke.
        if (Model.Stroke.Op()) out.StopSnapBack = true;
        // The square is freed also by a refused press.
        if (hadSquare && !Model.Stroke.EraserSquare()) out.Repaint = true;
        Take(out, step);
        break;
    }
    case scContinue:
        Take(out, Model.Stroke.Continue(page, frame.Style, Model.View, frame.Window, at.x(), at.y(),
                                        r.Pressed, r.Drawing, now));
        break;
    case scEnd:
        Take(out, Model.Stroke.End());
        break;
    case scNone:
        break;
    }
    if (r.ClearEraserSquare) Model.Stroke.ClearEraserSquare();
    out.Repaint = out.Repaint || r.Repaint;
    // The view never moves under a drag that is still inking (a right release during it).
    out.StartSnapBack = r.DragReset && !Model.Stroke.Drawing();
    return out;
}
