// Hard-pen ink on real pixels: a written loop that turns back on itself tighter than the pen is
// wide (the top of a cursive l) is inked whole at every zoom, with no bite out of its inside.
// The stroke's centre line is the curve the renderer hands to the canvas, flattened finely
// here; every pixel that lies well inside the pen's reach of it must be the pen's colour.
#include "board/render/BoardResources.h"
#include "board/render/RenderOp.h"
#include "tests/common/BoardResourcesEnv.h"
#include "tests/common/InkPages.h"
#include "tests/common/RecordingCanvas.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace {

using inkpages::MakeOp;

const auto* const Resources = testing::AddGlobalTestEnvironment(new TBoardResourcesEnvironment);

constexpr double Pi = 3.14159265358979;
constexpr QRgb PaperColour = 0xFF000000;
// The smoothed edge takes up to a pixel: only pixels this far inside the pen's edge must be ink.
constexpr double EdgeAllowancePx = 1.0;
// The centre line is flattened at this many times the canvas resolution.
constexpr double FineFactor = 16;

// A cursive l as a pen reports it, in page pixels: a slanted up-stroke of height h from base,
// a turn of radius r over the top to the left, and a down-stroke that crosses the up-stroke;
// a point every step pixels along the way, on whole pixels.
std::vector<TInkPoint> CursiveL(QPointF base, double h, double r, double step) {
    const double lean = 0.4 * h;
    const QPointF top(lean, -h), turned(lean - 2 * r, -h), end(r, 0);
    std::vector<QPointF> along;
    double s = 0; // distance walked along the whole letter
    const auto walk = [&](double length, const auto& at) {
        for (; s < length; s += step)
            along.push_back(base + at(s));
        s -= length;
    };
    walk(std::hypot(top.x(), top.y()), [&](double d) { return top * (d / std::hypot(top.x(), top.y())); });
    walk(Pi * r, [&](double d) {
        const double a = d / r;
        return QPointF(lean - r + r * std::cos(a), -h - r * std::sin(a));
    });
    const QPointF down = end - turned;
    const double downLength = std::hypot(down.x(), down.y());
    walk(downLength, [&](double d) { return turned + down * (d / downLength); });
    along.push_back(base + end);

    std::vector<TInkPoint> points;
    int time = 0;
    for (QPointF p : along) {
        const TInkPoint q{time += 10, float(std::round(p.x())), float(std::round(p.y())), 0, 0};
        if (points.empty() || points.back().X != q.X || points.back().Y != q.Y) points.push_back(q);
    }
    return points;
}

double DistanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double l2 = QPointF::dotProduct(d, d);
    const double t = l2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / l2, 0.0, 1.0) : 0.0;
    const QPointF q = a + t * d - p;
    return std::hypot(q.x(), q.y());
}

// The first pixel within reach of the centre line (less the edge allowance) that is not ink.
std::optional<QPoint> FirstHole(const QImage& image, const QPolygonF& line, double reach, QRgb ink) {
    for (int i = 0; i + 1 < line.size(); ++i) {
        const QRectF box = QRectF(line[i], line[i + 1]).normalized().adjusted(-reach, -reach, reach, reach);
        for (int y = std::max(0, int(box.top())); y <= std::min(image.height() - 1, int(box.bottom())); ++y)
            for (int x = std::max(0, int(box.left())); x <= std::min(image.width() - 1, int(box.right()));
                 ++x)
                if (DistanceToSegment(QPointF(x + 0.5, y + 0.5), line[i], line[i + 1]) < reach &&
                    image.pixel(x, y) != ink)
                    return QPoint(x, y);
    }
    return std::nullopt;
}

TEST(HardPenOnPixels, ATightLoopIsInkedWholeAtEveryZoom) {
    const struct {
        double Zoom;
        int Width;     // pen width, page pixels
        double Radius; // the turn's radius, page pixels
        double StepPx; // distance between reported points
    } cases[] = {{1.0, 9, 6, 1},   {1.0, 6, 5, 1}, {1.5, 9, 4, 1},
                 {1.5, 9, 6, 1.5}, {4.0, 6, 3, 1}, {4.0, 9, 2, 1.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.Zoom << ", pen " << c.Width << ", turn radius "
                                        << c.Radius << ", step " << c.StepPx);
        const auto op =
            MakeOp(okHardPen, c.Width, pcRed, {CursiveL(QPointF(20, 60), 40, c.Radius, c.StepPx)});
        // The curve the renderer strokes, as it hands it to the canvas.
        TRecordingCanvas recorder(QSize(100, 100) * c.Zoom);
        RenderOp(recorder, nullptr, nullptr, *op, 0, 0, c.Zoom);
        ASSERT_EQ(recorder.Strokes().size(), 1u);
        QPolygonF centre;
        for (const QPolygonF& fine :
             recorder.Strokes()[0].Path.toSubpathPolygons(QTransform::fromScale(FineFactor, FineFactor)))
            for (QPointF p : fine)
                centre << p / FineFactor;

        QImage image(recorder.Size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(PaperColour);
        {
            QPainter painter(&image);
            TPainterCanvas canvas(painter, image.size());
            RenderOp(canvas, nullptr, nullptr, *op, 0, 0, c.Zoom);
        }
        const std::optional<QPoint> hole =
            FirstHole(image, centre, c.Zoom * c.Width / 2 - EdgeAllowancePx, PenColors[pcRed]);
        EXPECT_FALSE(hole) << "no ink at " << hole->x() << ", " << hole->y();
    }
}

} // namespace
