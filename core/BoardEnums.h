#pragma once
// The board's choices that the settings file stores by number: background, grid, grid size,
// pen colour, pen width and pen model. The settings reader range-checks against these counts
// and the board indexes its resource tables with them, so they must not be renumbered.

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

enum TPenColorIndex : int {
    pcRed = 0,
    pcBlue = 1,
    pcGreen = 2,
    pcYellow = 3,
    pcWhite = 4,
    pcFuchsia = 5,
};
constexpr int PenColorCount = 6;

// Pen widths are chosen by index: thin, middle, thick.
constexpr int PenWidthCount = 3;

enum TPenModel : int {
    pmSoft = 0,
    pmHard = 1,
};
constexpr int PenModelCount = 2;
