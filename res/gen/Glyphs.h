#pragma once
// Line glyphs of the image set, drawn on a 24 x 24 design grid with round caps and joins,
// so every picture scales from one source.
#include <QColor>
#include <QPainter>
#include <QRectF>

enum class Glyph {
    ChevronLeft,
    ChevronRight,
    NewPage,
    Board,
    Pencil,
    Eraser,
    Undo,
    Save,
    Close,
    Annotate,
    Quadrix,
    Team,
    SlideBack,
    Checkin,
    Minus,
    Plus,
    Bridge,
    Brush,
    Lasso,
    Trash,
    Monitor,
    GridNone,
    GridTian,
    GridXian,
    GridSmall,
    GridMiddle,
    GridLarge,
    Folder,
    Cloud,
};

inline constexpr double GlyphGridUnits = 24.0;

// Draws the glyph scaled into box (a square) in ink; lineUnits is the stroke in grid units.
void DrawGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& ink, double lineUnits = 2.0);
