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

// What the left button or a single finger does.
enum TBoardTool : int {
    tlPen = 0,
    tlRectEraser = 1, // block eraser
    tlTrapEraser = 2, // lasso eraser
};
