#include "tools/board-shot/ShotPage.h"

#include "board/render/BoardResources.h"
#include "board/render/RenderOp.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr QSize BaseWindowPx(960, 540);
constexpr QSize BaseSnapshotPx(800, 600);
constexpr int PointStepMs = 10; // a pen reports about a hundred points a second
constexpr double TwoPi = 6.283185307179586;
constexpr int StarEdgePoints = 9;
constexpr int CursiveLoops = 3;
constexpr int CursivePoints = 600; // written slowly: the pen reports a point about every pixel

struct TInk {
    TPage& Page;
    double K; // scale / 100
    int Time = 1000;

    // A stroke of kind along f(t), t from 0 to 1 in n steps; coordinates at 100 %. Soft-pen
    // strokes are split where they turn sharply, as the board does while capturing them.
    void Stroke(TOpKind kind, int widthIndex, TPenColorIndex color, int n,
                const std::function<QPointF(double)>& f, const std::function<int(double)>& stepMs = {}) {
        auto op = std::make_unique<TBoardOp>();
        op->Kind = kind;
        op->Width = PenWidths[widthIndex];
        op->ColorIndex = color;
        op->StartTime = Time;
        std::vector<TInkPoint> points;
        for (int i = 0; i <= n; ++i) {
            const double t = double(i) / n;
            const QPointF p = f(t) * K;
            points.push_back({Time, float(p.x()), float(p.y()), 0, 0});
            Time += stepMs ? stepMs(t) : PointStepMs;
        }
        auto piece = std::make_unique<TOpPiece>();
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (kind == okSoftPen && i >= 2 && piece->Points.size() >= 2 &&
                CornerAngle(points[i - 2], points[i - 1], points[i - 1], points[i]) > CornerSplitDeg) {
                op->Pieces.push_back(std::move(piece));
                piece = std::make_unique<TOpPiece>();
                piece->Points.push_back(points[i - 1]);
            }
            piece->Points.push_back(points[i]);
        }
        op->Pieces.push_back(std::move(piece));
        Page.Ops.push_back(std::move(op));
        Time += 300;
    }

    // A press and release on one spot (a decimal point, the dot of an i): one point.
    void Tap(TOpKind kind, int widthIndex, TPenColorIndex color, QPointF at) {
        Stroke(kind, widthIndex, color, 1, [at](double) { return at; });
        Page.Ops.back()->Pieces.back()->Points.resize(1);
    }

    // Block-eraser squares (left, top at 100 %) of the eraser's size at this scale.
    void BlockErase(std::initializer_list<QPointF> corners) {
        auto op = std::make_unique<TBoardOp>();
        op->Kind = okRectErase;
        auto piece = std::make_unique<TOpPiece>();
        // The block eraser's square: twice EraserHalfSize, which is the scale percent / 2.
        const float side = float(2 * (int(std::lround(K * 100)) / 2));
        for (QPointF c : corners) {
            const QPointF p = c * K;
            piece->Points.push_back(
                {Time, float(p.x()), float(p.y()), float(p.x()) + side, float(p.y()) + side});
            Time += PointStepMs;
        }
        op->Pieces.push_back(std::move(piece));
        Page.Ops.push_back(std::move(op));
    }

    void Lasso(std::initializer_list<QPointF> corners) {
        auto op = std::make_unique<TBoardOp>();
        op->Kind = okTrapErase;
        auto piece = std::make_unique<TOpPiece>();
        for (QPointF c : corners) {
            const QPointF p = c * K;
            piece->Points.push_back({Time, float(p.x()), float(p.y()), 0, 0});
            Time += PointStepMs;
        }
        op->Pieces.push_back(std::move(piece));
        Page.Ops.push_back(std::move(op));
    }
};

} // namespace

QSize ShotWindowSize(int scalePercent) {
    return BaseWindowPx * scalePercent / 100;
}

void AddShotInk(TPage& page, int scalePercent) {
    TInk ink{page, scalePercent / 100.0};
    // Top left: a wave in each pen width of the soft pen.
    const TPenColorIndex waveColors[] = {pcRed, pcYellow, pcWhite};
    for (int w = 0; w < 3; ++w)
        ink.Stroke(okSoftPen, w, waveColors[w], 60, [w](double t) {
            return QPointF(40 + 380 * t, 60 + 45 * w + 18 * std::sin(t * TwoPi * 2));
        });
    // A loop written fast at the bottom and slowly at the top: the width follows the speed.
    ink.Stroke(
        okSoftPen, 1, pcGreen, 48,
        [](double t) { return QPointF(540 + 55 * std::cos(t * TwoPi), 110 + 55 * std::sin(t * TwoPi)); },
        [](double t) { return int(6 + 10 * (1 + std::sin(t * TwoPi + 3.14))); });
    // Straight strokes from a centre in the four directions: up thins along its length, left at its end.
    for (QPointF d : {QPointF(0, -1), QPointF(0, 1), QPointF(1, 0), QPointF(-1, 0)})
        ink.Stroke(okSoftPen, 2, pcWhite, 12,
                   [d](double t) { return QPointF(800, 110) + d * (15 + 50 * t); });
    // A zigzag with sharp corners, split into pieces there.
    ink.Stroke(okSoftPen, 0, pcBlue, 40, [](double t) {
        const double u = t * 4;
        return QPointF(40 + 95 * u, 215 + 30 * std::fabs(u - std::floor(u) - 0.5) * 2);
    });
    // Cursive loops in fuchsia.
    ink.Stroke(okSoftPen, 1, pcFuchsia, 90, [](double t) {
        return QPointF(470 + 250 * t + 20 * std::sin(t * TwoPi * 5), 230 - 22 * std::cos(t * TwoPi * 5));
    });

    // Hard pen: a wave, a spiral, a star, cursive loops and two straight lines.
    ink.Stroke(okHardPen, 1, pcGreen, 40,
               [](double t) { return QPointF(40 + 380 * t, 300 + 25 * std::sin(t * TwoPi * 1.5)); });
    ink.Stroke(okHardPen, 2, pcFuchsia, 60, [](double t) {
        const double a = t * TwoPi * 2.5, r = 8 + 50 * t;
        return QPointF(560 + r * std::cos(a), 330 + r * std::sin(a));
    });
    // A five-pointed star drawn in one go, with as many points as a pen reports along its edges.
    ink.Stroke(okHardPen, 0, pcYellow, 5 * StarEdgePoints, [](double t) {
        const double along = t * 5, edge = std::min(std::floor(along), 4.0), u = along - edge;
        const auto corner = [](double i) {
            const double a = i * TwoPi * 2 / 5 - TwoPi / 4;
            return QPointF(800 + 55 * std::cos(a), 330 + 55 * std::sin(a));
        };
        return corner(edge) * (1 - u) + corner(edge + 1) * u;
    });
    // Cursive l's in the widest hard pen: each turns back over its top far tighter than the pen is wide.
    ink.Stroke(okHardPen, 2, pcRed, CursivePoints, [](double t) {
        const double a = t * TwoPi * CursiveLoops;
        return QPointF(760 + 10 * a + 17 * std::sin(a), 262 - 35 * (1 - std::cos(a)));
    });
    ink.Stroke(okHardPen, 0, pcRed, 6, [](double t) { return QPointF(40 + 380 * t, 360); });
    ink.Stroke(okHardPen, 2, pcWhite, 6, [](double t) { return QPointF(40 + 380 * t, 385 - 10 * t); });

    // Taps in each pen width: hard pen above, soft pen below.
    for (int w = 0; w < 3; ++w) {
        ink.Tap(okHardPen, w, pcYellow, QPointF(445 + 20 * w, 362));
        ink.Tap(okSoftPen, w, pcYellow, QPointF(445 + 20 * w, 392));
    }

    // A block eraser swept over the soft waves, and a lasso over the hard wave and the red line.
    ink.BlockErase({{150, 35}, {175, 45}, {200, 55}});
    ink.Lasso({{300, 270}, {350, 262}, {395, 290}, {380, 367}, {320, 366}, {290, 320}});
}

QImage ShotSnapshot(int scalePercent) {
    const QSize size = BaseSnapshotPx * scalePercent / 100;
    const double k = scalePercent / 100.0;
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x2D, 0x6C, 0xB5));
    sky.setColorAt(1, QColor(0x9E, 0xC9, 0xE8));
    p.fillRect(image.rect(), sky);
    p.scale(k, k);
    // A document window with a chart, as a lesson on the teacher's desktop might look.
    p.fillRect(QRect(60, 50, 680, 470), QColor(0xFA, 0xFA, 0xF7));
    p.fillRect(QRect(60, 50, 680, 34), QColor(0x3B, 0x4A, 0x5C));
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(18);
    p.setFont(font);
    p.drawText(QRect(76, 50, 400, 34), Qt::AlignVCenter, QStringLiteral("Lesson 3 - Fractions"));
    p.setPen(QColor(0x33, 0x33, 0x33));
    font.setPixelSize(24);
    p.setFont(font);
    p.drawText(QRect(90, 110, 600, 40), Qt::AlignVCenter, QStringLiteral("1/2 + 1/4 = ?"));
    const QColor bars[] = {QColor(0xE0, 0x6C, 0x4F), QColor(0x5B, 0x9B, 0xD5), QColor(0x70, 0xAD, 0x47)};
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRect(120 + i * 140, 440 - 90 * (i + 1), 90, 90 * (i + 1)), bars[i]);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 2));
    p.drawLine(100, 440, 560, 440);
    p.fillRect(QRect(0, 560, 800, 40), QColor(0x20, 0x20, 0x28)); // task bar
    return image;
}
