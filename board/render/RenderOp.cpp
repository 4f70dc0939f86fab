#include "board/render/RenderOp.h"

#include "board/render/BoardResources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr float PiF = 3.14159265358979f;
constexpr QRgb ImagePageUnderlay = 0xFF000000; // what an image page's picture is drawn on
// Pixels are clamped to this magnitude so that far-away points stay far off any canvas
// without overflowing an int.
constexpr double PixelLimit = 1 << 28;

// Soft-pen rules (widths in page pixels, lengths in page units, directions in whole degrees).
constexpr double RestingLengthMin = 30;    // a longer piece skips points it rests on
constexpr int RestingIndexMin = 4;         // ... from the fifth point on
constexpr double SpeedLengthMin = 10;      // shorter pieces keep the pen width
constexpr double RestartWidthFactor = 1.5; // a level restarting from 0 stays below 1.5 x width
constexpr int UpwardMinDeg = 181;          // pieces ending above their start thin linearly
constexpr int UpwardMaxDeg = 329;
constexpr int LeftDownMinDeg = 121; // a last piece going left and down thins at its end
constexpr int LeftDownMaxDeg = 180;
constexpr double TailFraction = 3; // ... over its last third
constexpr int MaxLevelFactor = 2;  // otherwise the width stays below 2 x the pen width

double Distance(const TInkPoint& a, const TInkPoint& b) {
    const double dx = double(b.X) - double(a.X), dy = double(b.Y) - double(a.Y);
    return std::sqrt(dx * dx + dy * dy);
}

// trunc(v) as an int, clamped to what the painter draws safely; non-finite values give 0.
int TruncToPixel(double v) {
    if (!std::isfinite(v)) return 0;
    return int(std::trunc(std::clamp(v, -PixelLimit, PixelLimit)));
}

// How far a stroke of this pen width (pixels) can put pixels from its points: half the width,
// the smoothed edge's pixel and a pixel to spare.
int PenReach(double width) {
    return std::isfinite(width) ? TruncToPixel(std::abs(width) / 2) + 2 : int(PixelLimit);
}

bool OnCanvas(int x, int y, QSize size) {
    return x >= 0 && x < size.width() && y >= 0 && y < size.height();
}

bool ScreenPixel(const TInkPoint& p, int offsetX, int offsetY, double zoom, QPoint& pixel) {
    const QPointF s = PageToScreen(p.X, p.Y, offsetX, offsetY, zoom);
    int x = 0, y = 0;
    if (!RoundToPixel(s.x(), x) || !RoundToPixel(s.y(), y)) return false;
    pixel = QPoint(x, y);
    return true;
}

// The background again, exactly as it was drawn under the page, inside the current clip.
void DrawEraseSource(IInkCanvas& canvas, const QImage* pageImage, const QImage* background, int offsetX,
                     int offsetY, double zoom) {
    if (pageImage && !pageImage->isNull()) {
        canvas.Fill(ImagePageUnderlay);
        canvas.DrawImage(*pageImage, PageImageRect(pageImage->size(), offsetX, offsetY, zoom));
    } else if (background && !background->isNull()) {
        canvas.DrawImage(*background, QRect(QPoint(0, 0), background->size()));
    }
}

void RenderRectErase(IInkCanvas& canvas, const QImage* pageImage, const QImage* background,
                     const TOpPiece& piece, int offsetX, int offsetY, double zoom) {
    for (const TInkPoint& p : piece.Points) {
        const QPointF a = PageToScreen(p.X, p.Y, offsetX, offsetY, zoom);
        const QPointF b = PageToScreen(p.X2, p.Y2, offsetX, offsetY, zoom);
        int l = 0, t = 0, r = 0, btm = 0;
        if (!RoundToPixel(std::min(a.x(), b.x()), l) || !RoundToPixel(std::max(a.x(), b.x()), r) ||
            !RoundToPixel(std::min(a.y(), b.y()), t) || !RoundToPixel(std::max(a.y(), b.y()), btm))
            continue;
        if (r <= l || btm <= t || !QRect(l, t, r - l, btm - t).intersects(canvas.Bounds())) continue;
        canvas.SetClip(QRect(l, t, r - l, btm - t));
        DrawEraseSource(canvas, pageImage, background, offsetX, offsetY, zoom);
        canvas.ResetClip();
    }
}

void RenderTrapErase(IInkCanvas& canvas, const QImage* pageImage, const QImage* background,
                     const TOpPiece& piece, int offsetX, int offsetY, double zoom) {
    QPolygonF polygon;
    polygon.reserve(qsizetype(piece.Points.size()));
    for (const TInkPoint& p : piece.Points) {
        const QPointF s = PageToScreen(p.X, p.Y, offsetX, offsetY, zoom);
        if (std::isfinite(s.x()) && std::isfinite(s.y())) polygon << s;
    }
    if (polygon.size() < 3) return; // no area to show
    if (!polygon.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1).intersects(canvas.Bounds())) return;
    canvas.SetClip(polygon);
    DrawEraseSource(canvas, pageImage, background, offsetX, offsetY, zoom);
    canvas.ResetClip();
}

void RenderHardPen(IInkCanvas& canvas, const TBoardOp& op, const TOpPiece& piece, int offsetX, int offsetY,
                   double zoom) {
    QPainterPath path;
    QPen pen;
    QRect reach;
    if (HardPenStroke(op, piece, canvas.Size(), offsetX, offsetY, zoom, path, pen, reach) &&
        reach.intersects(canvas.Bounds()))
        canvas.StrokePath(path, pen);
}

// One piece of a soft-pen op (not a tap) as segments a -> b of a width, in order, each handed to
// segment; level carries the width over to the op's next piece.
template <class Segment>
void SoftPieceSegments(const TBoardOp& op, const TOpPiece& piece, bool lastPiece, std::int32_t& level,
                       Segment&& segment) {
    const std::vector<TInkPoint>& p = piece.Points;
    const std::size_t n = p.size();
    const int w0 = op.Width;
    if (n < 2) return;
    const int deg = TruncToPixel(DirectionAngle(p[0], p[n - 1]) * 180.0f / PiF);
    // Tick differences wrap like the 32-bit millisecond clock they come from.
    const std::uint32_t duration = std::uint32_t(p[n - 1].Time) - std::uint32_t(p[0].Time);
    double length = 0;
    for (std::size_t i = 1; i < n; ++i)
        length += Distance(p[i - 1], p[i]);
    const double averageSpeed = duration == 0 ? 0 : length / duration;
    const bool upward = deg >= UpwardMinDeg && deg <= UpwardMaxDeg;
    const bool leftDown = deg >= LeftDownMinDeg && deg <= LeftDownMaxDeg;

    const TInkPoint* prev = &p[0];
    for (std::size_t i = 1; i < n; ++i) {
        const TInkPoint& cur = p[i];
        if (SamePlace(cur, *prev)) {
            if (length > RestingLengthMin && i >= RestingIndexMin && SamePlace(p[i - 2], cur)) continue;
            level = length >= SpeedLengthMin ? level + 1 : std::max(level, w0);
        } else {
            const std::uint32_t dt = std::uint32_t(cur.Time) - std::uint32_t(prev->Time);
            int target = 0;
            if (dt != 0 && duration != 0) {
                const double segmentSpeed = Distance(*prev, cur) / dt;
                const double t = std::sqrt(averageSpeed / segmentSpeed) * w0;
                // A speed ratio that is not a number (no length at all) gives no target.
                target = std::isfinite(t) ? TruncToPixel(t) : 0;
            }
            if (level == 0) {
                const int b = length >= SpeedLengthMin ? target : w0;
                level = std::min(std::max(b, 1), int(std::ceil(RestartWidthFactor * w0)));
            } else if (level < target) {
                level = std::min(target, level + 1);
            } else {
                level = std::max(target, level - 1);
            }
        }
        const double d = Distance(*prev, p[n - 1]);
        double w = 0;
        if (upward) {
            w = std::max(length > 0 ? level * d / length : double(level), 1.0);
        } else {
            const int c = std::min(MaxLevelFactor * w0, int(level));
            const double tail = length / TailFraction;
            if (leftDown && lastPiece && tail > std::trunc(d))
                w = std::max(1, TruncToPixel(c * std::trunc(d) / tail));
            else
                w = c;
            level = TruncToPixel(w);
        }
        segment(*prev, cur, float(w));
        prev = &cur;
    }
}

void RenderSoftPiece(IInkCanvas& canvas, const TBoardOp& op, const TOpPiece& piece, bool lastPiece,
                     std::int32_t& level, int offsetX, int offsetY, double zoom) {
    if (piece.Points.size() == 1 && op.Pieces.size() == 1) {
        // A tap leaves one point: the round dot it showed while held, the hard pen's dot.
        RenderHardPen(canvas, op, piece, offsetX, offsetY, zoom);
        return;
    }
    SoftPieceSegments(op, piece, lastPiece, level, [&](const TInkPoint& a, const TInkPoint& b, float w) {
        StampDots(canvas, op.ColorIndex, a, b, w, offsetX, offsetY, zoom);
    });
}

} // namespace

bool HardPenStroke(const TBoardOp& op, const TOpPiece& piece, QSize canvasSize, int offsetX, int offsetY,
                   double zoom, QPainterPath& path, QPen& pen, QRect& reach) {
    if (op.ColorIndex < 0 || op.ColorIndex >= PenColorCount) return false;
    // A copy: the shared pens keep the width they were made with, whatever was drawn before.
    pen = StrokeBrushes[op.ColorIndex];
    pen.setWidthF(zoom * op.Width);
    std::vector<QPoint> p;
    p.reserve(piece.Points.size());
    bool anyOnCanvas = false;
    for (const TInkPoint& point : piece.Points) {
        QPoint pixel;
        if (!ScreenPixel(point, offsetX, offsetY, zoom, pixel)) continue;
        anyOnCanvas = anyOnCanvas || OnCanvas(pixel.x(), pixel.y(), canvasSize);
        p.push_back(pixel);
    }
    if (!anyOnCanvas) return false;
    const int margin = PenReach(zoom * op.Width);
    reach = QRect();
    for (const QPoint& pixel : p)
        reach |= QRect(pixel, QSize(1, 1));
    reach.adjust(-margin, -margin, margin, margin);
    const std::size_t n = p.size();
    path = QPainterPath(p[0]);
    // A tap leaves one point: the pen's round end alone, the dot the teacher saw.
    if (n == 1) path.lineTo(path.currentPosition() + QPointF(DotLineLengthPx, 0));
    std::size_t i = 1;
    // Every third point after the first lies on the curve; the two before it pull it.
    for (; i + 2 < n; i += 3)
        path.cubicTo(p[i], p[i + 1], p[i + 2]);
    for (; i < n; ++i)
        path.lineTo(p[i]);
    return true;
}

bool StrokedWithHardPen(const TBoardOp& op) {
    return op.Kind == okHardPen ||
           (op.Kind == okSoftPen && op.Pieces.size() == 1 && op.Pieces[0]->Points.size() == 1);
}

QPointF PageToScreen(float x, float y, int offsetX, int offsetY, double zoom) {
    const float z = float(zoom);
    return QPointF((x - float(offsetX)) * z, (y - float(offsetY)) * z);
}

bool RoundToPixel(double v, int& pixel) {
    if (!std::isfinite(v)) return false;
    pixel = int(std::floor(std::clamp(v + 0.5, -PixelLimit, PixelLimit)));
    return true;
}

QRect PageImageRect(QSize imageSize, int offsetX, int offsetY, double zoom) {
    // A side of a picture that has pixels covers one at least, however thin the picture and
    // far out the zoom: a one-pixel line must still show and be seen to take ink.
    const auto side = [zoom](int pixels) {
        return pixels > 0 ? std::max(TruncToPixel(pixels * zoom), 1) : 0;
    };
    // Negated in floating point: the offset may be the lowest int, which has no positive.
    return QRect(TruncToPixel(-double(offsetX) * zoom), TruncToPixel(-double(offsetY) * zoom),
                 side(imageSize.width()), side(imageSize.height()));
}

int StampSide(float width, double zoom) {
    const float s = std::max(MinStampWidthPx, std::min(MaxStampWidthPx, width));
    const int n = TruncToPixel(zoom * s);
    if (n < MinStampSidePx + 1) return MinStampSidePx;
    return n % 2 ? n : n + 1;
}

bool PlanStampRun(TPenColorIndex color, const TInkPoint& a, const TInkPoint& b, float width, QSize canvasSize,
                  int offsetX, int offsetY, double zoom, TStampRun& run) {
    if (color < 0 || color >= PenColorCount) return false;
    QPoint p0, p1;
    if (!ScreenPixel(a, offsetX, offsetY, zoom, p0) || !ScreenPixel(b, offsetX, offsetY, zoom, p1))
        return false;
    if (!OnCanvas(p0.x(), p0.y(), canvasSize) || !OnCanvas(p1.x(), p1.y(), canvasSize)) return false;
    // A width that is not a number stamps the smallest dot.
    const float s =
        std::isnan(width) ? MinStampWidthPx : std::max(MinStampWidthPx, std::min(MaxStampWidthPx, width));
    run.From = p0;
    run.To = p1;
    run.Stamp = &DotBitmaps[color][int(s) - 1];
    run.Side = StampSide(s, zoom);
    // A stamp's centre may fall a pixel short of the segment's lower end (the minor axis is
    // truncated): its pixels lie within half a side and two pixels of the ends.
    const int reach = run.Side / 2 + 2;
    run.Reach = QRect(QPoint(std::min(p0.x(), p1.x()), std::min(p0.y(), p1.y())),
                      QPoint(std::max(p0.x(), p1.x()), std::max(p0.y(), p1.y())))
                    .adjusted(-reach, -reach, reach, reach);
    return true;
}

void DrawStampRun(IInkCanvas& canvas, const TStampRun& run) {
    if (!run.Reach.intersects(canvas.Bounds())) return;
    const QImage& stamp = *run.Stamp;
    const int side = run.Side;
    // trunc(v - side / 2.0) for the odd sides StampSide gives, in integers: v - side / 2 - 1
    // where that is not negative, else v - side / 2 (toward zero).
    const auto corner = [half = side / 2](int v) { return v - half >= 1 ? v - half - 1 : v - half; };
    const auto stampAt = [&](int x, int y) {
        canvas.DrawStamp(stamp, QRect(corner(x), corner(y), side, side));
    };
    const QPoint p0 = run.From, p1 = run.To;
    if (p0 == p1) {
        stampAt(p0.x(), p0.y());
        return;
    }
    const int dx = p1.x() - p0.x(), dy = p1.y() - p0.y();
    const bool majorX = std::abs(dx) > std::abs(dy); // a tie goes to y
    const int dMajor = majorX ? dx : dy, dMinor = majorX ? dy : dx;
    const int steps = std::abs(dMajor);
    const int stepSign = dMajor > 0 ? 1 : -1;
    const float slope = float(dMinor) / float(steps);
    const int major0 = majorX ? p0.x() : p0.y(), minor0 = majorX ? p0.y() : p0.x();
    for (int j = 0; j <= steps; ++j) {
        const int major = major0 + j * stepSign;
        const int minor = j == 0 ? minor0 : TruncToPixel(double(minor0) + double(slope) * j);
        if (majorX)
            stampAt(major, minor);
        else
            stampAt(minor, major);
    }
}

void StampDots(IInkCanvas& canvas, TPenColorIndex color, const TInkPoint& a, const TInkPoint& b, float width,
               int offsetX, int offsetY, double zoom) {
    TStampRun run;
    if (PlanStampRun(color, a, b, width, canvas.Size(), offsetX, offsetY, zoom, run))
        DrawStampRun(canvas, run);
}

void SoftPenRuns(const TBoardOp& op, QSize canvasSize, int offsetX, int offsetY, double zoom,
                 std::vector<TStampRun>& runs) {
    std::int32_t level = op.Width;
    for (std::size_t i = 0; i < op.Pieces.size(); ++i)
        SoftPieceSegments(
            op, *op.Pieces[i], i + 1 == op.Pieces.size(), level,
            [&](const TInkPoint& a, const TInkPoint& b, float w) {
                TStampRun run;
                if (PlanStampRun(op.ColorIndex, a, b, w, canvasSize, offsetX, offsetY, zoom, run))
                    runs.push_back(run);
            });
}

void RenderOp(IInkCanvas& canvas, const QImage* pageImage, const QImage* background, const TBoardOp& op,
              int offsetX, int offsetY, double zoom) {
    std::int32_t level = op.Width; // the soft pen's width, carried from piece to piece
    for (std::size_t i = 0; i < op.Pieces.size(); ++i) {
        const TOpPiece& piece = *op.Pieces[i];
        switch (op.Kind) {
        case okRectErase:
            RenderRectErase(canvas, pageImage, background, piece, offsetX, offsetY, zoom);
            break;
        case okTrapErase:
            RenderTrapErase(canvas, pageImage, background, piece, offsetX, offsetY, zoom);
            break;
        case okSoftPen:
            RenderSoftPiece(canvas, op, piece, i + 1 == op.Pieces.size(), level, offsetX, offsetY, zoom);
            break;
        case okHardPen:
            RenderHardPen(canvas, op, piece, offsetX, offsetY, zoom);
            break;
        }
    }
}

namespace {

// A piece's points on the canvas in one view.
struct TPlaced {
    std::vector<QPoint> Pixels; // RoundToPixel of each point
    std::vector<bool> Finite;
    QRect Reach;   // every pixel the piece can put down, before the margin
    QRect Corners; // a block erasure's rectangles' pixels (each rectangle's both corners)
};

QRect Around(QPoint a, QPoint b) {
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

void Place(const TOpPiece& piece, bool corners, const TViewPlace& view, TPlaced& placed) {
    placed.Pixels.clear();
    placed.Finite.clear();
    placed.Reach = QRect();
    placed.Corners = QRect();
    for (const TInkPoint& p : piece.Points) {
        QPoint pixel;
        const bool finite = ScreenPixel(p, view.OffsetX, view.OffsetY, view.Zoom, pixel);
        placed.Pixels.push_back(pixel);
        placed.Finite.push_back(finite);
        if (finite) placed.Reach |= QRect(pixel, QSize(1, 1));
        if (corners) { // a block erasure's far corner
            const QPointF far = PageToScreen(p.X2, p.Y2, view.OffsetX, view.OffsetY, view.Zoom);
            int x = 0, y = 0;
            if (RoundToPixel(far.x(), x) && RoundToPixel(far.y(), y)) {
                placed.Reach |= QRect(x, y, 1, 1);
                placed.Corners |= QRect(x, y, 1, 1);
            } else {
                placed.Corners = QRect(0, 0, -1000, -1000); // never moves exactly
            }
        }
    }
}

// Whether every pixel the piece is drawn from moved by exactly shift. The pens and the block
// eraser draw from their points' pixels alone; the lasso clips with its points as they are.
bool MovesExactly(const TOpPiece& piece, TOpKind kind, const TPlaced& before, const TPlaced& after,
                  const TViewPlace& from, const TViewPlace& to, QPoint shift) {
    if (kind == okTrapErase) {
        for (const TInkPoint& p : piece.Points) {
            const QPointF a = PageToScreen(p.X, p.Y, from.OffsetX, from.OffsetY, from.Zoom);
            const QPointF b = PageToScreen(p.X, p.Y, to.OffsetX, to.OffsetY, to.Zoom);
            if (b.x() != a.x() + shift.x() || b.y() != a.y() + shift.y()) return false;
        }
        return true;
    }
    for (std::size_t i = 0; i < after.Pixels.size(); ++i)
        if (before.Finite[i] != after.Finite[i] ||
            (after.Finite[i] && after.Pixels[i] != before.Pixels[i] + shift))
            return false;
    return kind != okRectErase || after.Corners == before.Corners.translated(shift);
}

} // namespace

// How far from its points' pixels an op of this kind and width can draw, in a zoom.
int OpMargin(const TBoardOp& op, double zoom) {
    switch (op.Kind) {
    case okSoftPen:
        return std::max(StampSide(MaxStampWidthPx, zoom) / 2 + 2, PenReach(zoom * op.Width));
    case okHardPen:
        return PenReach(zoom * op.Width);
    default:
        return 2;
    }
}

QRect OpReach(const TBoardOp& op, const TViewPlace& view) {
    const int margin = OpMargin(op, view.Zoom);
    TPlaced placed;
    QRect reach;
    for (const auto& piece : op.Pieces) {
        Place(*piece, op.Kind == okRectErase, view, placed);
        if (!placed.Reach.isNull()) reach |= placed.Reach.adjusted(-margin, -margin, margin, margin);
    }
    return reach;
}

QRect AddPanChanges(const TBoardOp& op, QSize canvasSize, const TViewPlace& from, const TViewPlace& to,
                    QPoint shift, std::vector<QRect>& changed) {
    const int margin = OpMargin(op, to.Zoom);
    const bool corners = op.Kind == okRectErase;
    const auto grown = [margin](QRect r) { return r.adjusted(-margin, -margin, margin, margin); };
    TPlaced before, after;
    QRect reach;
    for (const auto& piecePtr : op.Pieces) {
        const TOpPiece& piece = *piecePtr;
        Place(piece, corners, to, after);
        if (after.Reach.isNull() && piece.Points.empty()) continue;
        if (!after.Reach.isNull()) reach |= grown(after.Reach);
        Place(piece, corners, from, before);
        if (!MovesExactly(piece, op.Kind, before, after, from, to, shift)) {
            if (!after.Reach.isNull()) changed.push_back(grown(after.Reach));
            if (!before.Reach.isNull()) changed.push_back(grown(before.Reach.translated(shift)));
            continue;
        }
        const std::size_t n = after.Pixels.size();
        const auto onCanvas = [&](const TPlaced& placed, std::size_t i) {
            return placed.Finite[i] && OnCanvas(placed.Pixels[i].x(), placed.Pixels[i].y(), canvasSize);
        };
        const bool tap = op.Kind == okSoftPen && n == 1 && op.Pieces.size() == 1;
        if (op.Kind == okHardPen || tap) {
            bool drawnBefore = false, drawnAfter = false;
            for (std::size_t i = 0; i < n; ++i) {
                drawnBefore = drawnBefore || onCanvas(before, i);
                drawnAfter = drawnAfter || onCanvas(after, i);
            }
            if (drawnBefore != drawnAfter) changed.push_back(grown(after.Reach));
        } else if (op.Kind == okSoftPen) {
            // Stamps are placed by truncation toward zero: only away from the top and left edges
            // does a stamp move exactly with its point.
            const int clear = StampSide(MaxStampWidthPx, to.Zoom) / 2 + 2;
            const auto far = [&](const TPlaced& placed, std::size_t i) {
                return placed.Pixels[i].x() >= clear && placed.Pixels[i].y() >= clear;
            };
            for (std::size_t i = 1; i < n; ++i) {
                const bool drawnBefore = onCanvas(before, i - 1) && onCanvas(before, i);
                const bool drawnAfter = onCanvas(after, i - 1) && onCanvas(after, i);
                if (!drawnBefore && !drawnAfter) continue;
                if (drawnBefore && drawnAfter && far(before, i - 1) && far(before, i) && far(after, i - 1) &&
                    far(after, i))
                    continue;
                changed.push_back(grown(Around(after.Pixels[i - 1], after.Pixels[i])));
            }
        }
    }
    return reach;
}
