#pragma once
// The geometry of ink capture that needs no window: screen to page conversion, the block
// eraser's drawn square and erased page rectangle, the duplicate-point rule, the corner angle
// and the soft pen's corner split decision. The split decision is kept here in its plain
// form (walk the piece backwards from its newest point); TCornerScanner answers the same
// question incrementally for long strokes and is checked against it.
#include "board/model/BoardPage.h"
#include "board/model/ViewMath.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <vector>

// A soft-pen piece splits where it turns by more than this many degrees.
constexpr float CornerSplitAngleDeg = 40.0f;
// The turning point must lie at least this many pen widths from the piece's start ...
constexpr int CornerStartDistanceWidths = 5;
// ... and the newest point at least this many pen widths past the turning point.
constexpr int CornerReachWidths = 2;

// page = screen / zoom + offset, in double precision and not truncated.
QPointF ScreenToPage(const TView& view, double x, double y);
// The page point a screen point widens the content bounds with (truncated on widening).
QPointF BoundsPointOf(const TView& view, int x, int y);

// The block eraser's square as drawn on screen at (x, y): half side trunc(zoom x halfSize),
// clipped to the window.
QRectF EraserScreenSquare(const TView& view, int x, int y, int halfSize, QSize window);
// The page rectangle the block eraser erases at (x, y): always 2 x halfSize page units a
// side whatever the zoom, and not clipped. Returned as a block-erase point (X, Y, X2, Y2 =
// left, top, right, bottom) stamped with time.
TInkPoint EraserPageRect(const TView& view, int x, int y, int halfSize, int time);

// Equal in X, Y, X2 and Y2 (the time does not count).
bool SamePlace(const TInkPoint& a, const TInkPoint& b);
// The hard pen, the lasso and the block eraser drop a new point equal to the last one.
bool IsDuplicateOf(const TInkPoint& last, const TInkPoint& p);

// Direction of a->b in radians, 0 .. 2 pi, from the x axis toward the y axis (clockwise on
// screen); single precision. A zero vector counts as pi / 2.
float DirectionAngle(const TInkPoint& a, const TInkPoint& b);
// The angle in degrees, 0 .. 180, between the directions a->b and c->d; 0 when either pair
// is one point.
float CornerAngle(const TInkPoint& a, const TInkPoint& b, const TInkPoint& c, const TInkPoint& d);

// Whether point q of a piece that starts at f ends the backward scan without a split: it
// lies closer to the start than CornerStartDistanceWidths pen widths.
bool NearPieceStart(const TInkPoint& f, const TInkPoint& q, int width);
// Whether q is a corner for the new point p: p lies far enough past q and the stroke turns
// there by more than CornerSplitAngleDeg.
bool IsCornerFor(const TInkPoint& f, const TInkPoint& q, const TInkPoint& p, int width);

// The soft pen's split decision for a new point p after the piece's points, walking them
// from the newest back to the second: stop without a split at the first point near the
// start, split at the first corner. The reference for TCornerScanner.
bool SoftPenSplitsLiteral(const std::vector<TInkPoint>& points, const TInkPoint& p, int width);
