#pragma once
// The soft pen's corner split decision for long strokes. Walking a piece backwards on every
// move costs time in proportion to its length; the walk only ever looks at the points added
// since the last one that lay near the piece's start (it stops at that one), and it splits
// exactly when one of those is a corner for the new point. This scanner keeps those
// candidates in a tree of bounding boxes and direction ranges, skips whole subtrees that
// provably hold no corner (all points too close to the new point, or all turning by clearly
// less than the split angle), and tests the rest with the same per-point rule, so its answer
// is the plain walk's answer (SoftPenSplitsLiteral) at a cost that stays small for strokes of
// any length.
#include "board/model/BoardPage.h"

#include <cstddef>
#include <vector>

class TCornerScanner {
public:
    // Starts over for a piece whose first point is first, drawn with width.
    void Reset(const TInkPoint& first, int width);
    // The piece got its next point (index 1 onward).
    void Add(const TInkPoint& q);
    // Whether the new point p splits the piece (before p is added).
    bool WouldSplit(const TInkPoint& p) const;

    // Brings the scanner in line with piece when it is not following it already: a piece
    // it has not seen, a different width, or one whose length or first point changed
    // behind its back (points are only ever appended while a stroke is drawn).
    void Follow(const TOpPiece& piece, int width);
    // Points of the followed piece, counting the first.
    size_t Count() const { return Points; }

private:
    struct TNode {
        bool Empty = true;
        float MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
        // Directions start -> point, degrees relative to the first candidate's direction.
        double MinDir = 0, MaxDir = 0;
    };

    void Extend(TNode& node, const TInkPoint& q, double dir) const;
    static void Merge(TNode& into, const TNode& from);
    bool MayHoldCorner(const TNode& node, const TInkPoint& p) const;
    bool Search(size_t level, size_t index, const TInkPoint& p) const;

    TInkPoint First;
    int Width = 0;
    size_t Points = 0;
    const TOpPiece* Piece = nullptr;
    double RefDir = 0; // direction of the first candidate, degrees
    std::vector<TInkPoint> Candidates;
    // Levels[0] summarises leaf blocks of candidates; Levels[k + 1][i] merges
    // Levels[k][2i] and Levels[k][2i + 1]. The last level has a single node.
    std::vector<std::vector<TNode>> Levels;
};
