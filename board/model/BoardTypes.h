#pragma once
// The board's enumerations. Their numeric values are stored in the settings file and used
// as indexes into the resource tables, so they must not be renumbered. The ones the
// settings file holds live with the settings reader, below the board.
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
