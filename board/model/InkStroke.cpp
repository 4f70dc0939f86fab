/*
 * Turns pointer calls into one board op. Begin accepts or refuses a press and calls StartOp, which
 * puts the op on the page and records the page, the capture view and the scanner. Continue appends
 * pen points through AddStrokePoint or block-erase rectangles, and first ends or breaks the stroke
 * when the page or the view differs. End converts screen points to page points with the capture
 * view. Break leaves a TResume so the next pressed move starts an op of the same kind. Every end
 * and removal clears the op reference through Drop.
 */
#include "board/model/InkStroke.h"

#include "board/model/InkGeometry.h"

#include <memory>

namespace {

TInkPoint ScreenPoint(int time, float x, float y) {
    TInkPoint p;
    p.Time = time;
    p.X = x;
    p.Y = y;
    return p;
}

std::unique_ptr<TOpPiece> PieceWith(const TInkPoint& first) {
    auto piece = std::make_unique<TOpPiece>();
    piece->Points.push_back(first);
    return piece;
}

TInkSegment Segment(const TInkPoint& from, const TInkPoint& to, int brush, std::optional<double> thickness) {
    return TInkSegment{QPointF(from.X, from.Y), QPointF(to.X, to.Y), brush, thickness};
}

// With a scanner, the scanner is handed the current piece and answers from its own state. Without
// one, the whole piece is walked each time.
bool SoftPenSplits(const TOpPiece& piece, const TInkPoint& p, int width, TCornerScanner* scanner) {
    if (!scanner) return SoftPenSplitsLiteral(piece.Points, p, width);
    scanner->Follow(piece, width);
    return scanner->WouldSplit(p);
}

} // namespace

std::optional<TInkSegment> PressDot(const TBoardOp& op) {
    if (op.Kind != okHardPen && op.Kind != okSoftPen) return std::nullopt;
    // An op with no piece, or an empty first piece, gets no dot.
    if (op.Pieces.empty() || op.Pieces[0]->Points.empty()) return std::nullopt;
    const TInkPoint& first = op.Pieces[0]->Points[0];
    // Both ends are the first point, so the segment is a round dot at op.Width, which is not
    // scaled by the zoom.
    return Segment(first, first, op.ColorIndex, op.Width);
}

std::optional<TInkSegment> StrokeSegment(const TBoardOp& op, const TInkPoint& from, const TInkPoint& to,
                                         double zoom) {
    switch (op.Kind) {
    case okHardPen:
    case okSoftPen:
        // The thickness scales with the zoom: width 4 at zoom 2 draws 8 pixels.
        return Segment(from, to, op.ColorIndex, zoom * op.Width);
    case okTrapErase:
        return Segment(from, to, LassoFrameBrush, std::nullopt);
    case okRectErase:
        break;
    }
    return std::nullopt;
}

void ForEachCapturedSegment(const TBoardOp& op, double zoom,
                            const std::function<void(const TInkSegment&)>& visit) {
    if (const auto dot = PressDot(op)) visit(*dot);
    for (const auto& piece : op.Pieces)
        for (std::size_t i = 1; i < piece->Points.size(); ++i)
            if (const auto s = StrokeSegment(op, piece->Points[i - 1], piece->Points[i], zoom)) visit(*s);
}

std::optional<TInkSegment> AddStrokePoint(TBoardOp& op, int time, float x, float y, double zoom,
                                          TCornerScanner* scanner) {
    if (op.Pieces.empty() || op.Pieces.back()->Points.empty()) return std::nullopt;
    TOpPiece& piece = *op.Pieces.back();
    const TInkPoint p = ScreenPoint(time, x, y);
    // last is a copy, not a reference. The push_back calls below may reallocate Points, and last
    // is still needed afterwards for the segment.
    const TInkPoint last = piece.Points.back();
    switch (op.Kind) {
    case okHardPen:
    case okTrapErase:
    case okRectErase:
        // A point equal to the last one is dropped, so no zero-length segment is handed out.
        if (IsDuplicateOf(last, p)) return std::nullopt;
        piece.Points.push_back(p);
        return StrokeSegment(op, last, p, zoom);
    case okSoftPen:
        if (SoftPenSplits(piece, p, op.Width, scanner)) {
            // The corner goes at the point before the new one.
            auto next = PieceWith(ScreenPoint(last.Time, last.X, last.Y));
            // The new piece starts with the step just taken, from last to p.
            next->Points.push_back(p);
            op.Pieces.push_back(std::move(next));
            // The scanner moves to the new piece, so later corners are measured from the corner
            // point.
            if (scanner) scanner->Follow(*op.Pieces.back(), op.Width);
        } else {
            piece.Points.push_back(p);
            // The scanner is told about the kept point so its state stays in step with the piece.
            if (scanner) scanner->Add(p);
        }
        return StrokeSegment(op, last, p, zoom);
    }
    return std::nullopt;
}

TStrokeStep TStrokeBuilder::Begin(TPage* page, const TStrokeStyle& style, const TView& view, QSize window,
                                  int x, int y, std::uint32_t now, bool overControls) {
    Square.reset();
    TStrokeStep step;
    // A refused press returns an empty step before End is called, so a pending stroke keeps
    // running.
    if (overControls || !page) return step;
    const bool eraser = style.Tool == tlRectEraser || style.Tool == tlTrapEraser;
    // An empty page never gets an erase op.
    if (eraser && page->Ops.empty()) return step;

    // The press is accepted: a stroke still pending ends first, in the view it was drawn in.
    const TStrokeStep ended = End();
    // The eraser tools take priority over the pen model.
    TOpKind kind = style.PenModel == pmSoft ? okSoftPen : okHardPen;
    if (style.Tool == tlTrapEraser) kind = okTrapErase;
    if (style.Tool == tlRectEraser) kind = okRectErase;
    step = StartOp(*page, kind, style.Width, style.Color, style.EraserHalfSize, view, window, x, y, now);
    // The ended stroke's repaint and toolbar update are carried over, so the window still finishes
    // the old op.
    step.Repaint = step.Repaint || ended.Repaint;
    step.UpdateToolbar = ended.UpdateToolbar;
    return step;
}

TStrokeStep TStrokeBuilder::StartOp(TPage& page, TOpKind kind, int width, TPenColorIndex color,
                                    int eraserHalfSize, const TView& view, QSize window, int x, int y,
                                    std::uint32_t now) {
    TStrokeStep step;
    // Point and op times are the tick cast to int.
    const int t = static_cast<int>(now);
    auto op = std::make_unique<TBoardOp>();
    op->StartTime = t;
    op->Kind = kind;
    switch (kind) {
    case okTrapErase:
        op->Pieces.push_back(PieceWith(ScreenPoint(t, float(x), float(y))));
        break;
    case okRectErase:
        // The block eraser's op has width 0 and brush pcRed.
        op->Width = 0;
        op->ColorIndex = pcRed;
        Square = EraserScreenSquare(view, x, y, eraserHalfSize, window);
        op->Pieces.push_back(PieceWith(EraserPageRect(view, x, y, eraserHalfSize, t)));
        step.Repaint = true;
        break;
    case okSoftPen:
    case okHardPen:
        op->Width = width;
        op->ColorIndex = color;
        op->Pieces.push_back(PieceWith(ScreenPoint(t, float(x), float(y))));
        // Only pens widen the bounds at the press. The lasso widens them only on its moves in
        // Continue.
        page.WidenBounds(BoundsPointOf(view, x, y));
        step.Segment = PressDot(*op);
        break;
    }
    page.Ops.push_back(std::move(op));
    // The page owns the op through its unique_ptr. StrokeOp is a raw pointer into that list, valid
    // only until Drop clears it.
    StrokeOp = page.Ops.back().get();
    StrokePage = &page;
    CaptureView = view;
    LastAt = QPoint(x, y);
    // A freshly started op ends any pending resume.
    Resume.reset();
    Scanner.Follow(*StrokeOp->Pieces.back(), StrokeOp->Width);
    step.Changed = true;
    return step;
}

TStrokeStep TStrokeBuilder::Continue(TPage* page, const TStrokeStyle& style, const TView& view, QSize window,
                                     int x, int y, bool pressed, bool drawing, std::uint32_t now) {
    TStrokeStep step;
    if (!page) return step;
    // Points of one op share one view and one page: anything else ends the stroke first.
    if (StrokeOp && page != StrokePage) step = End();
    // A view change breaks the stroke rather than ending it, so the same drag can resume. A page
    // change has already cleared StrokeOp above.
    if (StrokeOp && view != CaptureView) step = Break();
    bool resumed = false;
    // A resume needs no running op, the same page, and a pressed, drawing move.
    if (!StrokeOp && Resume && Resume->Page == page && pressed && drawing) {
        // A drag the view changed under goes on inking in the view it has now, from where the
        // pointer was then (the change moved the page, not the pointer). The new op is drawn
        // by the repaint, as a pending stroke.
        const TResume r = *Resume;
        // The step from End or Break is kept, so its toolbar update survives the restart.
        const TStrokeStep ended = step;
        step = StartOp(*page, r.Kind, r.Width, r.Color, style.EraserHalfSize, view, window, r.At.x(),
                       r.At.y(), now);
        step.Segment.reset();
        step.Repaint = true;
        step.UpdateToolbar = ended.UpdateToolbar;
        resumed = true;
    }
    // LastAt follows only pressed moves, so a Break resumes from the last inked position.
    if (StrokeOp && pressed) LastAt = QPoint(x, y);

    const int t = static_cast<int>(now);
    // A running stroke goes by its op's kind; without one only the block eraser's square
    // follows the hovering pointer.
    const bool rectErase = StrokeOp ? StrokeOp->Kind == okRectErase : style.Tool == tlRectEraser;
    if (rectErase) {
        // On an empty page the square is not moved and nothing repaints.
        if (page->Ops.empty()) return step;
        Square = EraserScreenSquare(view, x, y, style.EraserHalfSize, window);
        if (pressed && StrokeOp) {
            const TInkPoint rect = EraserPageRect(view, x, y, style.EraserHalfSize, t);
            TOpPiece& piece = *StrokeOp->Pieces.back();
            // A rectangle equal to the last one is skipped, as when small moves truncate to the
            // same page position.
            if (piece.Points.empty() || !IsDuplicateOf(piece.Points.back(), rect)) {
                piece.Points.push_back(rect);
                step.Changed = true;
            }
        }
        // Every block-eraser move repaints, because the square moves even while hovering.
        step.Repaint = true;
        return step;
    }
    // Hovering, non-drawing moves, an empty page or no running op add nothing for the pens and the
    // lasso.
    if (!drawing || !pressed || page->Ops.empty() || !StrokeOp) return step;
    const auto segment = AddStrokePoint(*StrokeOp, t, float(x), float(y), view.Zoom, &Scanner);
    // The lasso widens the bounds too while it is drawn; a later recompute drops it again.
    page->WidenBounds(BoundsPointOf(view, x, y));
    // Every point that is kept is drawn; a dropped duplicate draws nothing.
    step.Changed = resumed || segment.has_value();
    // A resumed op's first segment is not handed out, because the full repaint already draws it.
    if (!resumed) step.Segment = segment;
    return step;
}

TStrokeStep TStrokeBuilder::Break() {
    if (!StrokeOp) return {};
    // The resume is captured first, because End clears StrokeOp and resets Resume.
    const TResume resume{StrokePage, StrokeOp->Kind, StrokeOp->Width, StrokeOp->ColorIndex, LastAt};
    const TStrokeStep step = End();
    // Set after End for the same reason: End would reset it.
    Resume = resume;
    return step;
}

TStrokeStep TStrokeBuilder::End() {
    TStrokeStep step;
    Resume.reset();
    if (!StrokeOp) return step;
    // The op stays owned by the page. Only the builder's reference is dropped.
    TBoardOp* op = StrokeOp;
    const TView view = CaptureView;
    Drop();
    // Block-erase rectangles are page coordinates from the start.
    if (op->Kind == okRectErase) return step;
    for (auto& piece : op->Pieces)
        for (TInkPoint& p : piece->Points) {
            // screen x 200 at zoom 2 with offset 50 gives page x 150.
            p.X = float(view.OffsetX + p.X / view.Zoom);
            p.Y = float(view.OffsetY + p.Y / view.Zoom);
        }
    step.Changed = true;
    step.UpdateToolbar = true;
    step.Repaint = true;
    return step;
}

void TStrokeBuilder::RemoveLastOp(TPage& page) {
    Forget();
    // On an empty page only the reference is dropped.
    if (!page.Ops.empty()) page.Ops.pop_back();
}

void TStrokeBuilder::ClearOps(TPage& page) {
    Forget();
    // The page's own clear also empties its content bounds.
    page.ClearOps();
}

void TStrokeBuilder::Forget() {
    Drop();
    Resume.reset();
}

void TStrokeBuilder::Drop() {
    StrokeOp = nullptr;
    StrokePage = nullptr;
    // The scanner is reset with an empty point and width 0, so it keeps no state from the dropped
    // op.
    Scanner.Reset(TInkPoint{}, 0);
}
