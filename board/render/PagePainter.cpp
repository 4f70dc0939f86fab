#include "board/render/PagePainter.h"

#include <QPainter>

void PaintBoardPage(QPainter& painter, QSize canvasSize, const TPaintState& state) {
    // Not drawn yet: the renderer comes next. A page-less board is black.
    (void)state;
    painter.fillRect(QRect(QPoint(0, 0), canvasSize), Qt::black);
}
