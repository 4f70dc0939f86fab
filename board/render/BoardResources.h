#pragma once
// The board's shared drawing resources: pen colours and widths, the soft-pen stamps tinted
// in every pen colour, the toolbar faces of the asset set that fits the primary display,
// the stroke pens, the grid tiles, the block eraser's size and the folder that holds copies
// of opened images. All of it is written on the main thread only: InitBoardResources
// prepares the stamps, widths, faces, pens and folder before the board window exists; the
// board window, when it is built, loads the grid tiles and sets EraserHalfSize from its
// display's scale, and frees everything when it goes. Drawing only reads them: the renderer
// and the live ink copy a stroke pen before giving it a width, so the shared pens keep the
// width they were made with.
#include "board/model/BoardTypes.h"
#include "board/model/InkStroke.h"

#include <QImage>
#include <QPen>
#include <QString>
#include <array>

constexpr int DotStampCount = 60; // DOT_1 .. DOT_60
constexpr int ToolbarButtonCount = 9;
constexpr int ToolbarStateCount = 2; // 0 NORMAL, 1 OVER
constexpr int StrokeBrushCount = 7;
constexpr int FrameBrushIndex = LassoFrameBrush; // the lasso line and the block-eraser frame
constexpr int GridTileRowCount = 2;              // row 0 btTian, row 1 btXian

// Indexed by TPenColorIndex. Every colour is fully opaque, which the stamp tint relies on.
constexpr std::array<QRgb, PenColorCount> PenColors = {0xFFFF0000, 0xFF0000FF, 0xFF00FF00,
                                                       0xFFFFFF00, 0xFFFFFFFF, 0xFFFF00FF};
// Pen widths in pixels at 100 %, before the display scale is applied.
constexpr std::array<int, PenWidthCount> BasePenWidths = {3, 6, 9};
constexpr QRgb FrameBrushColor = 0xFF777777;
constexpr double PenBrushThickness = 3.0;
constexpr double FrameBrushThickness = 1.0;

// Name tables, in the order of the enumerations they serve. Toolbar rows follow the
// buttons' tags: PRIOR 0, NEXT 1, CREATE 2, BOARD 3, PEN 4, ERASER 5, UNDO 6, SAVE 7, CLOSE 8.
constexpr const char* ToolbarNames[ToolbarButtonCount][ToolbarStateCount] = {
    {"ANNOTATE_PRIOR_NORMAL", "ANNOTATE_PRIOR_OVER"},   {"ANNOTATE_NEXT_NORMAL", "ANNOTATE_NEXT_OVER"},
    {"ANNOTATE_CREATE_NORMAL", "ANNOTATE_CREATE_OVER"}, {"ANNOTATE_BOARD_NORMAL", "ANNOTATE_BOARD_OVER"},
    {"ANNOTATE_PEN_NORMAL", "ANNOTATE_PEN_OVER"},       {"ANNOTATE_ERASER_NORMAL", "ANNOTATE_ERASER_OVER"},
    {"ANNOTATE_UNDO_NORMAL", "ANNOTATE_UNDO_OVER"},     {"ANNOTATE_SAVE_NORMAL", "ANNOTATE_SAVE_OVER"},
    {"ANNOTATE_CLOSE_NORMAL", "ANNOTATE_CLOSE_OVER"}};
constexpr const char* PenModelNames[PenModelCount] = {"PM_SOFT", "PM_HARD"};
constexpr int EraserChoiceCount = 3; // block, lasso, clear page
constexpr const char* EraserNames[EraserChoiceCount] = {"EM_RECT", "EM_TRAP", "EM_CLEAN"};
constexpr const char* BkgNames[BkgKindCount] = {"BM_GREEN", "BM_BLACK", "BM_WHITE", "BM_SCREEN"};
constexpr const char* GridTypeNames[GridTypeCount] = {"BT_NONE", "BT_TIAN", "BT_XIAN"};
constexpr const char* GridSizeNames[GridSizeCount] = {"BS_XIAO", "BS_ZHONG", "BS_DA"};
constexpr const char* GridTileNames[GridTileRowCount][GridSizeCount] = {
    {"BOARD_BKG_TIAN1", "BOARD_BKG_TIAN2", "BOARD_BKG_TIAN3"},
    {"BOARD_BKG_XIAN1", "BOARD_BKG_XIAN2", "BOARD_BKG_XIAN3"}};

// Prepared resources (main thread only).
extern std::array<int, PenWidthCount> PenWidths; // BasePenWidths scaled to the primary display
// Row = TPenColorIndex, column = n - 1. Row pcWhite holds DOT_n as stored; the other rows
// the same stamps tinted in their pen colour.
extern QImage DotBitmaps[PenColorCount][DotStampCount];
extern QImage ToolbarBitmaps[ToolbarButtonCount][ToolbarStateCount]; // [tag][state]
// [0] .. [5]: pen strokes in PenColors (round cap and join); [6]: the grey frame line.
extern QPen StrokeBrushes[StrokeBrushCount];
extern QImage GridTiles[GridTileRowCount][GridSizeCount]; // [row][TGridSize], loaded by LoadGridTiles
extern int EraserHalfSize; // half the block eraser's side in page units, set by the board window
extern QString BoardDir;   // the private "Board" folder, ending in '/'

// The toolbar asset set for a scale in percent: "_30" from 300, "_20" from 200, "_15" from
// 125, "_10" below. The board's toolbar switches to "_15" earlier than the bar's buttons.
QString ToolbarSuffix(int scalePercent);
// BasePenWidths x scalePercent / 100, truncated toward zero.
std::array<int, PenWidthCount> ScaledPenWidths(int scalePercent);
// Resource name of the soft-pen stamp n (1 .. 60): "DOT_" + n.
QString DotName(int n);
// A copy of stamp whose every pixel is ANDed with color (premultiplied ARGB). With an opaque
// colour the alpha mask is kept: opaque white becomes the colour, transparent stays transparent.
QImage TintStamp(const QImage& stamp, QRgb color);

// Loads and prepares everything above for the primary display's scale, then creates SysConfig
// (kept when it already exists). Throws AppException when an image resource is missing or
// the settings cannot be read. Calling it again prepares the same values again.
void InitBoardResources();
// The same for a given scale in percent (what InitBoardResources does once it knows the scale).
void InitBoardResourcesAt(int scalePercent);
// Loads GridTiles from the BOARD_BKG_* images (the board window does this when it is built).
void LoadGridTiles();
// Drops the stamps, toolbar faces, grid tiles and stroke pens.
void FreeBoardResources();
