#pragma once
// Where the board's toolbar and popups go. The toolbar is laid out in whole pixels from the
// display's scale (every designed integer x scale / 100, truncated); the popups keep their
// designed size and are drawn at the float scale / 100.0, so their place is fractional.
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <array>

// Toolbar buttons by tag: PRIOR 0, NEXT 1, CREATE 2, BOARD 3, PEN 4, ERASER 5, UNDO 6, SAVE 7,
// CLOSE 8. Designed sizes in units of a 100 % display.
enum TToolbarTag : int {
    tbPrior = 0,
    tbNext = 1,
    tbCreate = 2,
    tbBoard = 3,
    tbPen = 4,
    tbEraser = 5,
    tbUndo = 6,
    tbSave = 7,
    tbClose = 8,
};
constexpr int ToolbarButtonTotal = 9;
constexpr int BarDesignWidth = 620;
constexpr int BarDesignHeight = 48;
constexpr int ButtonDesignWidth = 60;
constexpr int ButtonDesignHeight = 48;
constexpr std::array<int, ToolbarButtonTotal> ButtonDesignX = {0, 140, 200, 260, 320, 380, 440, 500, 560};
constexpr QRect PageLabelDesign(60, 6, 80, 32);
constexpr int PageLabelFontDesignPx = 24;
// The bar's fill: a translucent dark blue over the page.
constexpr unsigned BarFillArgb = 0xCC021A3F;

struct TToolbarLayout {
    QRect Bar;                                     // in the window
    std::array<QRect, ToolbarButtonTotal> Buttons; // in the bar, by tag
    QRect PageLabel;                               // in the bar
    int PageLabelFontPx = PageLabelFontDesignPx;
    double PopupScale = 1.0;
};

// The toolbar for a window of formSize on a display of scalePercent: the bar at the bottom
// centre (left by integer division), its controls at their designed places scaled.
TToolbarLayout ToolbarLayout(QSize formSize, int scalePercent);

// A popup of designSize drawn at scale, centred above button (in the bar) with its bottom
// edge on the bar's top edge.
QPointF PopupPlace(const QRect& bar, const QRect& button, QSizeF designSize, double scale);
