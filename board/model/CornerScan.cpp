#include "board/model/CornerScan.h"

#include "board/model/InkGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Candidates per leaf block of the tree.
constexpr size_t LeafCandidates = 16;
// Safety margins of the skip tests, far above the rounding of the single-precision per-point
// rule: a subtree is skipped only when every point in it clears the rule by this much.
constexpr double AngleMarginDeg = 0.5;
constexpr double DistanceMarginPx = 1e-3;
constexpr double DistanceMarginRatio = 1e-4;
constexpr double BoxMarginPx = 1e-3;
constexpr double RadToDeg = 180.0 / 3.14159265358979323846;

// An angle in degrees brought into -180 .. 180.
double Wrap(double deg) {
    deg = std::fmod(deg, 360.0);
    if (deg > 180.0) deg -= 360.0;
    if (deg <= -180.0) deg += 360.0;
    return deg;
}

double DirectionDeg(double fromX, double fromY, double toX, double toY) {
    return std::atan2(toY - fromY, toX - fromX) * RadToDeg;
}

} // namespace

void TCornerScanner::Reset(const TInkPoint& first, int width) {
    First = first;
    Width = width;
    Points = 1;
    Piece = nullptr;
    Candidates.clear();
    Levels.clear();
}

void TCornerScanner::Follow(const TOpPiece& piece, int width) {
    const auto& pts = piece.Points;
    if (Piece == &piece && Points == pts.size() && Width == width && !pts.empty() &&
        SamePlace(First, pts.front()))
        return;
    if (pts.empty()) {
        Reset(TInkPoint{}, width);
        Points = 0;
    } else {
        Reset(pts.front(), width);
        for (size_t i = 1; i < pts.size(); ++i)
            Add(pts[i]);
    }
    Piece = &piece;
}

void TCornerScanner::Add(const TInkPoint& q) {
    if (Points == 0) {
        First = q;
        Points = 1;
        return;
    }
    ++Points;
    // The backward walk stops at a point near the start: nothing before it counts any more.
    if (NearPieceStart(First, q, Width)) {
        Candidates.clear();
        Levels.clear();
        return;
    }
    const double abs = DirectionDeg(First.X, First.Y, q.X, q.Y);
    if (Candidates.empty()) RefDir = abs;
    const double dir = Wrap(abs - RefDir);
    Candidates.push_back(q);

    const size_t block = (Candidates.size() - 1) / LeafCandidates;
    if (Levels.empty()) Levels.emplace_back();
    for (size_t k = 0; k < Levels.size(); ++k) {
        const size_t node = block >> k;
        if (Levels[k].size() <= node) Levels[k].resize(node + 1);
        Extend(Levels[k][node], q, dir);
    }
    if (Levels.back().size() > 1) {
        TNode top;
        for (const TNode& n : Levels.back())
            Merge(top, n);
        Levels.push_back({top});
    }
}

void TCornerScanner::Extend(TNode& node, const TInkPoint& q, double dir) const {
    if (node.Empty) {
        node = TNode{false, q.X, q.Y, q.X, q.Y, dir, dir};
        return;
    }
    node.MinX = std::min(node.MinX, q.X);
    node.MinY = std::min(node.MinY, q.Y);
    node.MaxX = std::max(node.MaxX, q.X);
    node.MaxY = std::max(node.MaxY, q.Y);
    node.MinDir = std::min(node.MinDir, dir);
    node.MaxDir = std::max(node.MaxDir, dir);
}

void TCornerScanner::Merge(TNode& into, const TNode& from) {
    if (from.Empty) return;
    if (into.Empty) {
        into = from;
        return;
    }
    into.MinX = std::min(into.MinX, from.MinX);
    into.MinY = std::min(into.MinY, from.MinY);
    into.MaxX = std::max(into.MaxX, from.MaxX);
    into.MaxY = std::max(into.MaxY, from.MaxY);
    into.MinDir = std::min(into.MinDir, from.MinDir);
    into.MaxDir = std::max(into.MaxDir, from.MaxDir);
}

bool TCornerScanner::MayHoldCorner(const TNode& node, const TInkPoint& p) const {
    if (node.Empty) return false;
    // Every point of the box closer to p than the reach: none can be a corner.
    const double dx = std::max(std::abs(double(p.X) - node.MinX), std::abs(double(p.X) - node.MaxX));
    const double dy = std::max(std::abs(double(p.Y) - node.MinY), std::abs(double(p.Y) - node.MaxY));
    const double reach = double(CornerReachWidths) * Width;
    if (std::hypot(dx, dy) < reach - reach * DistanceMarginRatio - DistanceMarginPx) return false;

    // The directions q -> p for q in the box lie between those from its corners, provided
    // p is outside the box; the turn at q is then bounded by the difference to the range of
    // directions start -> q.
    if (node.MaxDir - node.MinDir >= 180.0) return true;
    if (p.X >= node.MinX - BoxMarginPx && p.X <= node.MaxX + BoxMarginPx && p.Y >= node.MinY - BoxMarginPx &&
        p.Y <= node.MaxY + BoxMarginPx)
        return true;
    const double cx[4] = {node.MinX, node.MaxX, node.MinX, node.MaxX};
    const double cy[4] = {node.MinY, node.MinY, node.MaxY, node.MaxY};
    const double a0 = Wrap(DirectionDeg(cx[0], cy[0], p.X, p.Y) - RefDir);
    double lo = a0, hi = a0;
    for (int i = 1; i < 4; ++i) {
        const double a = a0 + Wrap(DirectionDeg(cx[i], cy[i], p.X, p.Y) - RefDir - a0);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    double turnLo = lo - node.MaxDir;
    double turnHi = hi - node.MinDir;
    const double shift = 360.0 * std::round((turnLo + turnHi) / 720.0);
    turnLo -= shift;
    turnHi -= shift;
    const double limit = CornerSplitAngleDeg - AngleMarginDeg;
    return !(turnLo >= -limit && turnHi <= limit);
}

bool TCornerScanner::Search(size_t level, size_t index, const TInkPoint& p) const {
    if (index >= Levels[level].size() || !MayHoldCorner(Levels[level][index], p)) return false;
    if (level == 0) {
        const size_t end = std::min(Candidates.size(), (index + 1) * LeafCandidates);
        for (size_t i = index * LeafCandidates; i < end; ++i)
            if (IsCornerFor(First, Candidates[i], p, Width)) return true;
        return false;
    }
    return Search(level - 1, 2 * index, p) || Search(level - 1, 2 * index + 1, p);
}

bool TCornerScanner::WouldSplit(const TInkPoint& p) const {
    if (Points < 2 || Candidates.empty()) return false;
    // Without a positive width the skip tests prove nothing: test every candidate.
    if (Width <= 0) {
        for (const TInkPoint& q : Candidates)
            if (IsCornerFor(First, q, p, Width)) return true;
        return false;
    }
    return Search(Levels.size() - 1, 0, p);
}
