#pragma once
// The board's pointer input without a widget. One call per mouse, wheel or touch event runs
// the gesture rules (TGestures) and the stroke they start, continue or end (the model's
// stroke builder) on the model's current page and its one view, and returns one outcome for
// the window to carry out: the segment to draw, a repaint, a toolbar refresh, the snap-back
// to start or stop, the popups to hide, or a touch press refused for the controls. The
// window only translates its events and carries the outcome out.
#include "board/model/BoardModel.h"
#include "board/model/Gestures.h"
#include "board/model/InkStroke.h"

#include <QPoint>
#include <QPointF>
#include <QSize>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// What the window does after one event, in this order: hide the popups, stop the snap-back,
// draw the segment, refresh the toolbar, repaint, start the snap-back.
struct TInputOutcome {
    bool Refused = false; // a touch press on the toolbar or a popup: leave it to the controls
    bool HidePopups = false;
    bool StopSnapBack = false;          // a stroke began: the view never moves under it
    std::optional<TInkSegment> Segment; // draw it into the back buffer, update its rectangle
    bool UpdateToolbar = false;
    bool Repaint = false;       // paint the whole window anew
    bool StartSnapBack = false; // an image page left out of range springs back
};

// What only the window knows at an event.
struct TInputFrame {
    QSize Window;       // client size in pixels
    TStrokeStyle Style; // the tool settings a press takes
    // Whether a touch press lands on the toolbar or an open popup as drawn, and a stroke's
    // press on them at their designed size. Null: nowhere.
    std::function<bool(QPointF)> OnControlsAsDrawn;
    std::function<bool(QPoint)> OnControlsAsDesigned;
};

class TBoardInput {
public:
    explicit TBoardInput(TBoardModel& model) : Model(model) {}

    TInputOutcome MouseDown(TGestureButton button, QPointF pos, std::uint32_t now, const TInputFrame& frame);
    // leftHeld / rightHeld: the buttons held during the move.
    TInputOutcome MouseMove(bool leftHeld, bool rightHeld, QPointF pos, std::uint32_t now,
                            const TInputFrame& frame);
    TInputOutcome MouseUp(TGestureButton button, QPointF pos, std::uint32_t now, const TInputFrame& frame);
    TInputOutcome MouseWheel(int delta, std::uint32_t now, const TInputFrame& frame);
    // One touch event with every point it carries, in the event's order.
    TInputOutcome Touch(TTouchAction action, const std::vector<QPointF>& points, std::uint32_t now,
                        const TInputFrame& frame);
    // The model's view was moved by something else than a pointer event (a snap-back step):
    // a running drag's op ends in its own view and the drag goes on with a new one.
    TInputOutcome ViewMoved();
    // Ends a running stroke as its release would (a tool change, the board hides).
    TInputOutcome EndStroke();

    // The gesture state: what the pointer is doing, the last touch, the pinch, the anchor.
    TGestures Gestures;

private:
    TGestureScene Scene(const TInputFrame& frame);
    TInputOutcome Carry(const TGestureResult& result, std::uint32_t now, const TInputFrame& frame);

    TBoardModel& Model;
};
