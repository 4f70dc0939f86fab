/*
 * Both functions compare aspect ratios by cross-multiplying in 64 bits. No division rounds the
 * choice, and products of int sides cannot overflow. The side that reaches the bound first is
 * taken whole.
 */
#include "core/Geometry.h"

#include <algorithm>
#include <cstdint>

void FitSize(TSizePair& size, const TSizePair& bound) {
    const std::int64_t w = size.Width, h = size.Height, bw = bound.Width, bh = bound.Height;
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return;
    if (h * bw >= w * bh) { // the height is the limit (ties too)
        size.Width = int(std::max<std::int64_t>(w * bh / h, 1));
        size.Height = bound.Height;
    } else {
        size.Width = bound.Width;
        // For example, fitting 100x50 into 40x40 gives 2000 < 4000, so the width becomes 40 and
        // the height 50*40/100 = 20.
        size.Height = int(std::max<std::int64_t>(h * bw / w, 1));
    }
}

void FitRect(TRectL& rect, const TRectL& bound) {
    const std::int64_t w = std::int64_t(rect.Right) - rect.Left, h = std::int64_t(rect.Bottom) - rect.Top;
    const std::int64_t bw = std::int64_t(bound.Right) - bound.Left,
                       bh = std::int64_t(bound.Bottom) - bound.Top;
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return;
    if (h * bw >= w * bh) {
        const std::int64_t nw = w * bh / h;
        rect.Top = bound.Top;
        rect.Bottom = bound.Bottom;
        rect.Left = int(bound.Left + (bw - nw) / 2);
        rect.Right = int(rect.Left + nw);
    } else {
        const std::int64_t nh = h * bw / w;
        rect.Left = bound.Left;
        rect.Right = bound.Right;
        // For example, a 100x50 rect in (0,0,40,40) gets nh 20, Top 10 and Bottom 30. An odd
        // leftover puts the extra unit below.
        rect.Top = int(bound.Top + (bh - nh) / 2);
        rect.Bottom = int(rect.Top + nh);
    }
}
