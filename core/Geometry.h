#pragma once
// Aspect-ratio fitting of sizes and rectangles, in exact integer arithmetic.

struct TSizePair {
    int Width = 0;
    int Height = 0;
};
struct TRectL {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// Scale a size into a bound keeping the aspect ratio; a side <= 0 leaves size unchanged. A side
// that would be truncated to nothing (a very thin size) keeps one unit.
void FitSize(TSizePair& size, const TSizePair& bound);
// Scale a rectangle into a bound keeping the aspect ratio and centre it there.
void FitRect(TRectL& rect, const TRectL& bound);
