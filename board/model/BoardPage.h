#pragma once
// What a board page holds: its background, its grid and the operations drawn on it in
// drawing order. Pages own their operations and operations own their pieces; the
// unique_ptr lists keep the addresses of an op or piece stable while a stroke is built.
#include "board/model/BoardTypes.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

struct TInkPoint {
    int Time = 0; // millisecond tick
    float X = 0;  // pen or lasso point; left of a block-erase rectangle
    float Y = 0;  // pen or lasso point; top of a block-erase rectangle
    float X2 = 0; // right of a block-erase rectangle; 0 for pen and lasso points
    float Y2 = 0; // bottom of a block-erase rectangle; 0 for pen and lasso points
};

// One polyline of an operation; always created together with its first point.
struct TOpPiece {
    std::vector<TInkPoint> Points;
};

struct TBoardOp {
    TOpKind Kind = okHardPen;
    std::vector<std::unique_ptr<TOpPiece>> Pieces;
    int Width = 0;                     // pen width in pixels; 0 in block erasures
    TPenColorIndex ColorIndex = pcRed; // pen colour; 0 in block erasures
    int StartTime = 0;                 // tick of the first point
};

// Bounds of a page without content: the minimum lies above the maximum.
constexpr int EmptyBoundsMin = 999999;
constexpr int EmptyBoundsMax = 0;

struct TPage {
    // Argument order as the board passes them: size before type.
    TPage(const QString& fileName, TGridSize gridSize, TGridType gridType, TBkgKind bkg);

    // Tells this page apart from every other page of the process, also from a later page at
    // the same address: whoever waited (a modal question) finds its page again by it.
    const std::uint64_t Id;
    std::vector<std::unique_ptr<TBoardOp>> Ops;
    QString BkgFile; // the page's image (a copy in the board folder); empty for board pages
    TBkgKind BkgKind;
    TGridType GridType;
    TGridSize GridSize;
    int MinX = EmptyBoundsMin;
    int MinY = EmptyBoundsMin;
    int MaxX = EmptyBoundsMax;
    int MaxY = EmptyBoundsMax;

    // Rebuilds the bounds from the pen operations' points alone; erasures never count.
    void RecomputeBounds();
    // Widens the bounds by one point, each coordinate truncated toward zero.
    void WidenBounds(float x, float y);
    // Drops every operation; the page has no content again.
    void ClearOps();
};
