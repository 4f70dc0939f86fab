#include "board/model/CornerScan.h"
#include "board/model/InkGeometry.h"
#include "board/model/InkStroke.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace {

TBoardOp SoftOp(int width, float x, float y) {
    TBoardOp op;
    op.Kind = okSoftPen;
    op.Width = width;
    op.Pieces.push_back(std::make_unique<TOpPiece>());
    op.Pieces[0]->Points.push_back(TInkPoint{0, x, y, 0, 0});
    return op;
}

// A pointer path as a hand draws it: long gentle runs, sudden turns, pauses on one spot,
// returns near the piece's start, whole and fractional coordinates.
struct TPathMaker {
    explicit TPathMaker(unsigned seed) : Rng(seed) {}

    TInkPoint Next() {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const float r = unit(Rng);
        if (r < 0.01f)
            Heading += (unit(Rng) - 0.5f) * 6.0f; // a corner, up to ~170 degrees
        else if (r < 0.02f)
            Curl = (unit(Rng) - 0.5f) * 0.02f; // a new curvature
        else if (r < 0.025f)
            Heading = std::atan2(StartY - Y, StartX - X); // head back to the start
        Heading += Curl + (unit(Rng) - 0.5f) * 0.02f;
        float step = unit(Rng) < 0.05f ? 0.0f : 1.0f + unit(Rng) * 12.0f; // pauses repeat points
        X += step * std::cos(Heading);
        Y += step * std::sin(Heading);
        if (Whole) return TInkPoint{++T, std::trunc(X), std::trunc(Y), 0, 0};
        return TInkPoint{++T, X, Y, 0, 0};
    }

    std::mt19937 Rng;
    float X = 1000, Y = 600, StartX = 1000, StartY = 600;
    float Heading = 0, Curl = 0;
    bool Whole = true;
    int T = 0;
};

TEST(CornerScanner, AgreesWithTheBackwardWalkOnRandomStrokes) {
    int splits = 0, straight = 0, longest = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        TPathMaker path(seed);
        path.Whole = seed % 3 != 0;
        const int width = 1 + int(seed % 9);
        TBoardOp walked = SoftOp(width, path.X, path.Y);
        TBoardOp scanned = SoftOp(width, path.X, path.Y);
        TCornerScanner scanner;
        for (int i = 0; i < 3000; ++i) {
            const TInkPoint p = path.Next();
            const bool expect = SoftPenSplitsLiteral(walked.Pieces.back()->Points, p, width);
            scanner.Follow(*scanned.Pieces.back(), width);
            ASSERT_EQ(scanner.WouldSplit(p), expect) << "seed " << seed << " point " << i;
            AddStrokePoint(walked, p.Time, p.X, p.Y, 1.0);
            AddStrokePoint(scanned, p.Time, p.X, p.Y, 1.0, &scanner);
            ASSERT_EQ(walked.Pieces.size(), scanned.Pieces.size()) << "seed " << seed << " point " << i;
            (expect ? splits : straight)++;
            longest = std::max(longest, int(walked.Pieces.back()->Points.size()));
        }
        for (size_t k = 0; k < walked.Pieces.size(); ++k) {
            const auto& a = walked.Pieces[k]->Points;
            const auto& b = scanned.Pieces[k]->Points;
            ASSERT_EQ(a.size(), b.size());
            for (size_t j = 0; j < a.size(); ++j) {
                EXPECT_TRUE(SamePlace(a[j], b[j]) && a[j].Time == b[j].Time) << seed << " " << k << " " << j;
            }
        }
    }
    // The strokes exercised both answers and pieces long enough for the tree to matter.
    EXPECT_GT(splits, 500);
    EXPECT_GT(straight, 50000);
    EXPECT_GT(longest, 300);
}

TEST(CornerScanner, LongStraightPieceAndCornerAtItsEnd) {
    const int width = 3;
    TBoardOp op = SoftOp(width, 0, 0);
    TCornerScanner scanner;
    for (int i = 1; i <= 10000; ++i)
        AddStrokePoint(op, i, float(i), float(i % 2), 1.0, &scanner);
    ASSERT_EQ(op.Pieces.size(), 1u);
    // A right turn after ten thousand points still splits, and at the point before.
    scanner.Follow(*op.Pieces.back(), width);
    const TInkPoint turn{10001, 10000, 50, 0, 0};
    EXPECT_TRUE(SoftPenSplitsLiteral(op.Pieces.back()->Points, turn, width));
    EXPECT_TRUE(scanner.WouldSplit(turn));
    AddStrokePoint(op, turn.Time, turn.X, turn.Y, 1.0, &scanner);
    ASSERT_EQ(op.Pieces.size(), 2u);
    EXPECT_EQ(op.Pieces[1]->Points.front().X, 10000);
}

TEST(CornerScanner, FollowsAPieceChangedBehindItsBack) {
    TBoardOp op = SoftOp(2, 0, 0);
    TCornerScanner scanner;
    for (int i = 1; i <= 30; ++i)
        AddStrokePoint(op, i, float(i * 2), 0, 1.0, &scanner);
    // Someone else moved the piece's points: the scanner must not answer from its old copy.
    for (TInkPoint& p : op.Pieces[0]->Points)
        p.Y = p.X;
    op.Pieces[0]->Points.push_back(TInkPoint{99, 70, 70, 0, 0});
    const TInkPoint p{100, 70, 90, 0, 0};
    scanner.Follow(*op.Pieces[0], 2);
    EXPECT_EQ(scanner.WouldSplit(p), SoftPenSplitsLiteral(op.Pieces[0]->Points, p, 2));
}

} // namespace
