#include "board/render/InkCanvas.h"

#include <QPainter>

namespace {

// The path with every curve replaced by the short lines that approximate it (within a fraction
// of a pixel, as the painter fills curves anyway). Qt strokes a curve by offsetting it to both
// sides; where the curve turns tighter than half the pen's width (the top of a written loop,
// a turn back on itself) the inner offset folds over and the fill leaves a bite out of the
// ink. Joined lines have no such fold: round joins cover every turn.
QPainterPath WithCurvesAsLines(const QPainterPath& path) {
    bool curved = false;
    for (int i = 0; i < path.elementCount() && !curved; ++i)
        curved = path.elementAt(i).isCurveTo();
    if (!curved) return path;
    QPainterPath lines;
    for (const QPolygonF& polygon : path.toSubpathPolygons())
        lines.addPolygon(polygon);
    return lines;
}

} // namespace

TPainterCanvas::TPainterCanvas(QPainter& painter, QSize size) : Painter(painter), CanvasSize(size) {
    Painter.save();
    Painter.resetTransform();
    Painter.setOpacity(1.0);
    Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Stamps, tiles and images are sampled nearest-neighbour and placed on whole pixels.
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setClipping(false);
}

TPainterCanvas::~TPainterCanvas() {
    Painter.restore();
}

void TPainterCanvas::Fill(QRgb color) {
    Painter.setCompositionMode(QPainter::CompositionMode_Source);
    Painter.fillRect(QRect(QPoint(0, 0), CanvasSize), QColor::fromRgba(color));
    Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TPainterCanvas::DrawImage(const QImage& image, const QRect& target) {
    if (image.isNull() || target.isEmpty()) return;
    if (target.size() == image.size())
        Painter.drawImage(target.topLeft(), image);
    else
        Painter.drawImage(target, image, image.rect());
}

void TPainterCanvas::StrokePath(const QPainterPath& path, const QPen& pen) {
    Painter.setRenderHint(QPainter::Antialiasing, true);
    Painter.strokePath(WithCurvesAsLines(path), pen);
    Painter.setRenderHint(QPainter::Antialiasing, false);
}

void TPainterCanvas::DrawFrame(const QRectF& rect, const QPen& pen) {
    Painter.setPen(pen);
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(rect);
}

void TPainterCanvas::SetClip(const QRect& rect) {
    Painter.setClipRect(rect, Qt::ReplaceClip);
}

void TPainterCanvas::SetClip(const QPolygonF& polygon) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addPolygon(polygon);
    path.closeSubpath();
    Painter.setClipPath(path, Qt::ReplaceClip);
}

void TPainterCanvas::ResetClip() {
    Painter.setClipping(false);
}
