#pragma once
// The board's own enumerations: the board's mode, the kinds of operation on a page, the tool
// of the left button and the pointer gesture in progress. None of them is stored in the
// settings file. The choices it stores by number (background, grid, pen colour, width
// and model) live with the settings reader, below the board (core/BoardEnums.h), and come in
// through this header.
#include "core/BoardEnums.h"

#include <cstdint>

enum TBoardMode : std::uint8_t {
    mdImage = 0, // single-image annotation
    mdBoard = 1, // multi-page blackboard
};

enum TOpKind : int {
    okRectErase = 1,
    okTrapErase = 2,
    okSoftPen = 3,
    okHardPen = 4,
};

// What the left button or a single finger does on the board.
enum TBoardTool : int {
    tlPen = 0,
    tlRectEraser = 1, // the block eraser
    tlTrapEraser = 2, // the lasso eraser
};

// The pointer gesture in progress on the board.
enum TTouchState : int {
    tsNone = 0,
    tsDraw = 1,  // one finger or the left button draws
    tsPinch = 2, // two fingers zoom about their midpoint
    tsPan = 3,   // two or more fingers move the page
};
