#pragma once
// Pages full of ink for tests and benchmarks of the board's renderer: deterministic, so that
// two runs (and two renderers) see exactly the same points. Header only: it needs nothing but
// the page model, which every user links already.
#include "board/model/BoardPage.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace inkpages {

// An op of kind with the given pieces (points in page coordinates).
inline std::unique_ptr<TBoardOp> MakeOp(TOpKind kind, int width, TPenColorIndex color,
                                        const std::vector<std::vector<TInkPoint>>& pieces) {
    auto op = std::make_unique<TBoardOp>();
    op->Kind = kind;
    op->Width = width;
    op->ColorIndex = color;
    for (const auto& points : pieces) {
        auto piece = std::make_unique<TOpPiece>();
        piece->Points = points;
        op->Pieces.push_back(std::move(piece));
    }
    return op;
}

// n points from (x, y) in steps of (dx, dy), one every stepMs from time t; the ticks wrap
// like the 32-bit millisecond clock.
inline std::vector<TInkPoint> Line(float x, float y, float dx, float dy, int n, int t = 0, int stepMs = 10) {
    std::vector<TInkPoint> points;
    for (int i = 0; i < n; ++i)
        points.push_back({int(std::uint32_t(t) + std::uint32_t(i * stepMs)), x + i * dx, y + i * dy, 0, 0});
    return points;
}

// A small fixed-sequence generator: the standard distributions differ between libraries.
class TLcg {
public:
    explicit TLcg(std::uint32_t seed) : State(seed) {}
    // Uniform in [0, 1).
    double Next() {
        State = State * 1664525u + 1013904223u;
        return (State >> 8) / double(1u << 24);
    }

private:
    std::uint32_t State;
};

struct TStrokeSpec {
    int StrokeCount = 200;
    int PointsPerStroke = 60;
    int AreaWidth = 1920; // page area the strokes start in
    int AreaHeight = 1080;
    float StepPx = 4; // distance between points
    int StepMs = 8;   // time between points
    std::uint32_t Seed = 1;
};

// One op of kind with a single piece of handwriting-like points: a path that turns gently,
// speeding up and slowing down.
inline std::unique_ptr<TBoardOp> MakeStroke(TOpKind kind, int width, TPenColorIndex color, TLcg& rng,
                                            const TStrokeSpec& spec, int startTime) {
    auto op = std::make_unique<TBoardOp>();
    op->Kind = kind;
    op->Width = width;
    op->ColorIndex = color;
    op->StartTime = startTime;
    auto piece = std::make_unique<TOpPiece>();
    float x = float(rng.Next() * spec.AreaWidth), y = float(rng.Next() * spec.AreaHeight);
    double heading = rng.Next() * 6.283185307179586;
    const double turn = (rng.Next() - 0.5) * 0.3;
    int t = startTime;
    for (int i = 0; i < spec.PointsPerStroke; ++i) {
        piece->Points.push_back({t, x, y, 0, 0});
        const double step = spec.StepPx * (0.5 + rng.Next());
        heading += turn + (rng.Next() - 0.5) * 0.2;
        x += float(std::cos(heading) * step);
        y += float(std::sin(heading) * step);
        t += spec.StepMs;
    }
    op->Pieces.push_back(std::move(piece));
    return op;
}

// Adds spec.StrokeCount strokes of kind to page, widths and colours taken in turn.
inline void AddStrokes(TPage& page, TOpKind kind, const TStrokeSpec& spec) {
    constexpr int widths[] = {3, 6, 9};
    constexpr TPenColorIndex colors[] = {pcRed, pcBlue, pcGreen, pcYellow, pcWhite, pcFuchsia};
    TLcg rng(spec.Seed);
    int t = 1000;
    for (int i = 0; i < spec.StrokeCount; ++i) {
        page.Ops.push_back(MakeStroke(kind, widths[i % 3], colors[i % 6], rng, spec, t));
        t += spec.PointsPerStroke * spec.StepMs + 200;
    }
}

} // namespace inkpages
