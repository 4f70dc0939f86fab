#pragma once
// The board's toolbar and popups drawn plainly for board-shot: the button faces of the board
// resources at the toolbar's geometry (integers x scale / 100, truncated) and one popup at the
// float scale, placed centred above its button. Only the looks; nothing here reacts.
#include <QPainter>
#include <QSize>

enum class TShotPopup { Pen, Eraser, Board, Save };

struct TShotToolbarState {
    int ScalePercent = 100;
    int PageNumber = 1;
    int PageCount = 1;
    bool BoardEnabled = true; // off in single-image annotation
    TShotPopup Popup = TShotPopup::Pen;
    // What the popups mark as chosen.
    int PenColor = 0, PenWidth = 0, PenModel = 1, Eraser = 0, Bkg = 0, GridType = 0, GridSize = 0;
};

void DrawShotToolbar(QPainter& painter, QSize window, const TShotToolbarState& state);
