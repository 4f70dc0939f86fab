#pragma once
// The board's enumerations. Their numeric values are stored in the settings file and used
// as indexes into the resource tables, so they must not be renumbered.
#include <cstdint>

enum TBoardMode : std::uint8_t {
    mdImage = 0, // single-image annotation
    mdBoard = 1, // multi-page blackboard
};

enum TBkgKind : int {
    bmGreen = 0,
    bmBlack = 1,
    bmWhite = 2,
    bmScreen = 3, // the page's own image file
};
constexpr int BkgKindCount = 4;

enum TGridType : int {
    btNone = 0,
    btTian = 1, // squared grid with cross lines
    btXian = 2, // ruled lines
};
constexpr int GridTypeCount = 3;

enum TGridSize : int {
    bsXiao = 0,
    bsZhong = 1,
    bsDa = 2,
};
constexpr int GridSizeCount = 3;

enum TOpKind : int {
    okRectErase = 1,
    okTrapErase = 2,
    okSoftPen = 3,
    okHardPen = 4,
};

enum TPenColorIndex : int {
    pcRed = 0,
    pcBlue = 1,
    pcGreen = 2,
    pcYellow = 3,
    pcWhite = 4,
    pcFuchsia = 5,
};
constexpr int PenColorCount = 6;

enum TPenModel : int {
    pmSoft = 0,
    pmHard = 1,
};
constexpr int PenModelCount = 2;
