#pragma once
// The bar's button bitmaps for the primary display's scale: loaded once by the main form at
// start-up, drawn by the bar.
#include <QImage>
#include <QString>

// The bar's button bitmaps: rows in button order, column 0 normal, 1 hover ("_OVER").
enum TMainBtn : int { MainBtnRud = 0, MainBtnQx, MainBtnAnnotate, MainBtnBoard, MainBtnMin, MainBtnTeam };
constexpr int MainBtnCount = 6;
constexpr int MainBtnStateCount = 2;
constexpr const char* MainBtnNames[MainBtnCount] = {"MB_RUD",   "MB_QX",  "MB_ANNOTATE",
                                                    "MB_BOARD", "MB_MIN", "MB_TEAM"};
constexpr const char* MainBtnStateNames[MainBtnStateCount] = {"_NORMAL", "_OVER"};
// Loaded for the primary display by the main form; they live until the process ends.
extern QImage MainBtnBmps[MainBtnCount][MainBtnStateCount];

// The bar's asset set for a scale in percent: "_30" from 300, "_20" from 200, "_15" from
// 150, "_10" below (the board's toolbar steps to "_15" earlier).
QString BarAssetSuffix(int scalePercent);
// Resource name of one button bitmap, e.g. "MB_MIN" + "_15" + "_OVER".
QString MainBtnResName(int button, int state, const QString& suffix);
// Fills MainBtnBmps from the resources of the set for scalePercent; throws AppException
// naming the first missing resource.
void LoadMainBtnBmps(int scalePercent);
