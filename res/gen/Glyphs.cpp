/*
 * Draws line icons on a square grid of GlyphGridUnits units. DrawGlyph maps that grid onto the
 * box, sets a round-capped pen lineUnits wide with no fill, then draws the chosen glyph from
 * lines, polylines and paths in grid coordinates. Small helpers draw shapes that several glyphs
 * share. Saving and restoring the painter around all of it keeps pen, brush and transform changes
 * made by single glyphs from reaching the caller.
 */
#include "res/gen/Glyphs.h"

#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

namespace {

void Line(QPainter& p, double x1, double y1, double x2, double y2) {
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

// A closed polygon is filled with the current brush; an open polyline never is.
void Poly(QPainter& p, std::initializer_list<QPointF> pts, bool closed) {
    QPolygonF poly(pts);
    if (closed)
        p.drawPolygon(poly);
    else
        p.drawPolyline(poly);
}

// A pencil lying from the top right to the bottom left, tip at (tipX, tipY), length along
// the diagonal in grid units.
void PencilAt(QPainter& p, double tipX, double tipY, double len) {
    // The body is laid out for a length of 15, and k scales it; with len 16 the far corner
    // pt(16.4, 11.6) lands about 17.5 right and 12.4 up from the tip.
    const double k = len / 15.0;
    // y is subtracted because the painter's y grows downward.
    auto pt = [&](double x, double y) { return QPointF(tipX + x * k, tipY - y * k); };
    // Body corners measured from the tip (x right, y up).
    Poly(p, {pt(0, 0), pt(0.6, 4.6), pt(12.0, 16.0), pt(16.4, 11.6), pt(5.0, 0.2)}, true);
    // A band across the body near its far end.
    Line(p, pt(9.8, 13.8).x(), pt(9.8, 13.8).y(), pt(14.2, 9.4).x(), pt(14.2, 9.4).y());
    // The line from (0.6, 4.6) to (5.0, 0.2) cuts the sharpened tip off from the body.
    Line(p, pt(0.6, 4.6).x(), pt(0.6, 4.6).y(), pt(5.0, 0.2).x(), pt(5.0, 0.2).y());
}

// A screen on a foot: the frame of the monitor, slide and multi-window glyphs.
void Screen(QPainter& p) {
    // The screen spans x 2.5..21.5 and y 3.5..17; the stem starts at its bottom edge and ends on a
    // base line.
    p.drawRoundedRect(QRectF(2.5, 3.5, 19, 13.5), 1.5, 1.5);
    Line(p, 12, 17, 12, 20.5);
    Line(p, 8, 20.5, 16, 20.5);
}

// Draws cells-1 inner lines each way, evenly spaced in the 17-unit square; cells 4 puts them at
// 7.75, 12 and 16.25.
void GridSquare(QPainter& p, int cells, const QPen& pen) {
    p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 1.5, 1.5);
    QPen thin = pen;
    // Inner lines are drawn at 60 % of the outline's width.
    thin.setWidthF(pen.widthF() * 0.6);
    p.setPen(thin);
    for (int i = 1; i < cells; ++i) {
        const double v = 3.5 + 17.0 * i / cells;
        Line(p, v, 3.5, v, 20.5);
        Line(p, 3.5, v, 20.5, v);
    }
    // Puts the full-width pen back for whatever is drawn after.
    p.setPen(pen);
}

} // namespace

void DrawGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& ink, double lineUnits) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(box.topLeft());
    // One grid unit becomes box.width()/GlyphGridUnits pixels across and
    // box.height()/GlyphGridUnits down; the pen's lineUnits width is in grid units and scales with
    // the drawing.
    p.scale(box.width() / GlyphGridUnits, box.height() / GlyphGridUnits);
    QPen pen(ink, lineUnits, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // No brush, so closed shapes are outlines unless a glyph sets one; p.restore undoes such a
    // change.
    p.setBrush(Qt::NoBrush);

    switch (glyph) {
    case Glyph::ChevronLeft:
        // Both chevrons are 14 units tall, centred on y 12.
        Poly(p, {{14.5, 5}, {7.5, 12}, {14.5, 19}}, false);
        break;
    case Glyph::ChevronRight:
        Poly(p, {{9.5, 5}, {16.5, 12}, {9.5, 19}}, false);
        break;
    case Glyph::NewPage:
        Poly(p, {{5, 3}, {14, 3}, {19, 8}, {19, 21}, {5, 21}}, true);
        Poly(p, {{14, 3}, {14, 8}, {19, 8}}, false);
        Line(p, 12, 11, 12, 18);
        Line(p, 8.5, 14.5, 15.5, 14.5);
        break;
    case Glyph::Board:
        p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        Line(p, 8, 16, 6, 21);
        Line(p, 16, 16, 18, 21);
        Line(p, 7, 10, 13, 10);
        break;
    case Glyph::Pencil:
        PencilAt(p, 4, 20, 16);
        break;
    case Glyph::Eraser:
        Poly(p, {{3.5, 14.5}, {13, 5}, {19.5, 11.5}, {12, 19}, {8, 19}}, true);
        Line(p, 8.3, 9.7, 14.8, 16.2);
        Line(p, 12, 19, 20.5, 19);
        break;
    case Glyph::Undo: {
        Poly(p, {{8.5, 4.5}, {4, 9}, {8.5, 13.5}}, false);
        // From the arrow's point a line runs right, then two cubics approximate a half circle of
        // radius 6 about (14, 15) back to the bottom line.
        QPainterPath path(QPointF(4, 9));
        path.lineTo(14, 9);
        path.cubicTo(17.3, 9, 20, 11.7, 20, 15);
        path.cubicTo(20, 18.3, 17.3, 21, 14, 21);
        path.lineTo(8, 21);
        p.drawPath(path);
        break;
    }
    case Glyph::Save:
        Line(p, 12, 3, 12, 15);
        Poly(p, {{7.5, 10.5}, {12, 15}, {16.5, 10.5}}, false);
        Poly(p, {{4, 15}, {4, 20.5}, {20, 20.5}, {20, 15}}, false);
        break;
    case Glyph::Close:
        Line(p, 6, 6, 18, 18);
        Line(p, 18, 6, 6, 18);
        break;
    case Glyph::Annotate: {
        // A shorter pencil set higher leaves room for the wave underneath.
        PencilAt(p, 7, 16, 14);
        QPainterPath wave(QPointF(3, 21));
        wave.cubicTo(5, 18.5, 7, 18.5, 9, 21);
        wave.cubicTo(11, 23.5, 13, 23.5, 15, 21);
        wave.cubicTo(16.3, 19.4, 17.7, 19, 19, 19.6);
        p.drawPath(wave);
        break;
    }
    case Glyph::Quadrix:
        Screen(p);
        // The cross splits the screen into four: x 12 and y 10.25 are the middles of 2.5..21.5 and
        // 3.5..17.
        Line(p, 12, 3.5, 12, 17);
        Line(p, 2.5, 10.25, 21.5, 10.25);
        break;
    case Glyph::Team: {
        p.drawEllipse(QPointF(9, 8), 3.4, 3.4);
        QPainterPath body(QPointF(3, 20.5));
        body.cubicTo(3, 16, 5.5, 14, 9, 14);
        body.cubicTo(12.5, 14, 15, 16, 15, 20.5);
        p.drawPath(body);
        QPainterPath head2;
        head2.moveTo(15.2, 4.9);
        head2.cubicTo(17.9, 4.9, 19.4, 7.6, 18.2, 9.9);
        head2.cubicTo(17.6, 11, 16.4, 11.6, 15.2, 11.5);
        p.drawPath(head2);
        QPainterPath body2(QPointF(17, 14.2));
        body2.cubicTo(19.6, 14.8, 21.2, 16.8, 21.2, 20.5);
        p.drawPath(body2);
        break;
    }
    case Glyph::SlideBack: {
        Screen(p);
        // Filled with the ink, so the triangle is solid.
        p.setBrush(ink);
        Poly(p, {{14, 7}, {9, 10}, {14, 13}}, true);
        break;
    }
    case Glyph::Checkin:
        p.drawRoundedRect(QRectF(5, 4.5, 14, 17), 2, 2);
        p.drawRoundedRect(QRectF(9, 2.5, 6, 3.5), 1, 1);
        Poly(p, {{8.5, 13.5}, {11, 16}, {15.5, 11}}, false);
        break;
    case Glyph::Minus:
        Line(p, 6.5, 12, 17.5, 12);
        break;
    case Glyph::Plus:
        Line(p, 6.5, 12, 17.5, 12);
        Line(p, 12, 6.5, 12, 17.5);
        break;
    case Glyph::Bridge: {
        // A deck on two piers carried by an arch, water below.
        constexpr double y = -2.0; // lifts the drawing to the middle of the grid
        // Every y is shifted by -2, moving the whole bridge up.
        Line(p, 2, 8 + y, 22, 8 + y);
        Line(p, 3.5, 8 + y, 3.5, 17 + y);
        Line(p, 20.5, 8 + y, 20.5, 17 + y);
        QPainterPath arch(QPointF(3.5, 17 + y));
        arch.cubicTo(5.5, 8.5 + y, 18.5, 8.5 + y, 20.5, 17 + y);
        p.drawPath(arch);
        Line(p, 8, 8 + y, 8, 11.4 + y);
        Line(p, 16, 8 + y, 16, 11.4 + y);
        QPainterPath water(QPointF(4, 21 + y));
        water.quadTo(6, 19.6 + y, 8, 21 + y);
        water.quadTo(10, 22.4 + y, 12, 21 + y);
        water.quadTo(14, 19.6 + y, 16, 21 + y);
        water.quadTo(18, 22.4 + y, 20, 21 + y);
        p.drawPath(water);
        break;
    }
    case Glyph::Brush: {
        Line(p, 20.5, 3.5, 14.2, 9.8);
        Line(p, 10.9, 10.3, 13.7, 13.1);
        QPainterPath tuft(QPointF(10.9, 10.3));
        tuft.lineTo(13.7, 13.1);
        tuft.cubicTo(13.6, 17.2, 9.4, 20.9, 3.2, 20.8);
        tuft.cubicTo(5.2, 18.8, 5.6, 16.0, 7.0, 13.6);
        tuft.cubicTo(8.0, 11.9, 9.4, 10.7, 10.9, 10.3);
        // Closed and then filled with the ink below, so the tuft is solid while the handle stays a
        // line.
        tuft.closeSubpath();
        p.setBrush(ink);
        p.drawPath(tuft);
        break;
    }
    case Glyph::Lasso: {
        QPen dash = pen;
        // Qt measures dash patterns in pen widths, so the dashes scale with lineUnits.
        dash.setDashPattern({1.6, 1.4});
        p.setPen(dash);
        // Drawn with the dashed pen; the solid pen is restored before the tail.
        p.drawEllipse(QPointF(12.5, 10), 8.5, 6);
        p.setPen(pen);
        QPainterPath tail(QPointF(8, 15.3));
        tail.cubicTo(6.5, 17.5, 9.5, 19, 7.5, 21.5);
        p.drawPath(tail);
        break;
    }
    case Glyph::Trash:
        Line(p, 4, 6.5, 20, 6.5);
        Poly(p, {{9, 6.5}, {9, 3.5}, {15, 3.5}, {15, 6.5}}, false);
        Poly(p, {{6, 6.5}, {7, 20.5}, {17, 20.5}, {18, 6.5}}, false);
        Line(p, 10, 10, 10, 17);
        Line(p, 14, 10, 14, 17);
        break;
    case Glyph::Monitor:
        Screen(p);
        break;
    case Glyph::GridNone:
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 1.5, 1.5);
        Line(p, 7, 17, 17, 7);
        break;
    case Glyph::GridTian: {
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 1.5, 1.5);
        QPen dash = pen;
        dash.setWidthF(pen.widthF() * 0.75);
        // Flat caps keep each dash at its pattern length; round caps would stretch the dashes into
        // one another.
        dash.setCapStyle(Qt::FlatCap);
        dash.setDashPattern({1.8, 1.4});
        p.setPen(dash);
        // The dashed pen stays set until p.restore, so both guide lines are dashed.
        Line(p, 12, 4.5, 12, 19.5);
        Line(p, 4.5, 12, 19.5, 12);
        break;
    }
    case Glyph::GridXian:
        Line(p, 3.5, 6.5, 20.5, 6.5);
        Line(p, 3.5, 12, 20.5, 12);
        Line(p, 3.5, 17.5, 20.5, 17.5);
        break;
    case Glyph::GridSmall:
        // 4 cells make a 4×4 grid; GridMiddle and GridLarge give 3×3 and 2×2.
        GridSquare(p, 4, pen);
        break;
    case Glyph::GridMiddle:
        GridSquare(p, 3, pen);
        break;
    case Glyph::GridLarge:
        GridSquare(p, 2, pen);
        break;
    case Glyph::Folder:
        Poly(p, {{3, 19.5}, {3, 5}, {9.5, 5}, {11.5, 7.5}, {21, 7.5}, {21, 19.5}}, true);
        Line(p, 3, 10.5, 21, 10.5);
        break;
    case Glyph::Cloud: {
        // The outline runs along the flat bottom, then through curves over the right, top and left
        // lobes back to the start.
        QPainterPath c(QPointF(7, 18.5));
        c.lineTo(17.5, 18.5);
        c.cubicTo(20, 18.5, 22, 16.5, 22, 14);
        c.cubicTo(22, 11.6, 20.2, 9.8, 17.9, 9.7);
        c.cubicTo(17.2, 6.6, 14.6, 4.5, 11.6, 4.5);
        c.cubicTo(8.3, 4.5, 5.6, 7, 5.3, 10.3);
        c.cubicTo(3.4, 10.9, 2, 12.6, 2, 14.6);
        c.cubicTo(2, 16.8, 3.9, 18.5, 6.2, 18.5);
        c.closeSubpath();
        p.drawPath(c);
        // An upward arrow inside the cloud, its head at (12, 10.5).
        Line(p, 12, 16, 12, 10.5);
        Poly(p, {{9.7, 12.8}, {12, 10.5}, {14.3, 12.8}}, false);
        break;
    }
    }
    // Undoes the transform, pen and brush changes made above, including those of single glyphs.
    p.restore();
}
