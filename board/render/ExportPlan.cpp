#include "board/render/ExportPlan.h"

#include "core/Geometry.h"

#include <algorithm>
#include <cstdint>

int MaxExportWidth = DefaultMaxExportWidth;
int MaxExportHeight = DefaultMaxExportHeight;

TExportPlan PlanBoardPageExport(const TPage& page, int maxWidth, int maxHeight) {
    TExportPlan plan;
    // No pen stroke yet: the bounds lie inverted, and their size would be negative.
    if (page.MinX > page.MaxX || page.MinY > page.MaxY) {
        plan.Size = QSize(2 * ExportMarginPx, 2 * ExportMarginPx);
        plan.OriginX = -ExportMarginPx;
        plan.OriginY = -ExportMarginPx;
        return plan;
    }
    // 64 bits: bounds near the int range must not wrap.
    const std::int64_t w = std::int64_t(page.MaxX) - page.MinX + 2 * ExportMarginPx;
    const std::int64_t h = std::int64_t(page.MaxY) - page.MinY + 2 * ExportMarginPx;
    plan.OriginX = page.MinX - ExportMarginPx;
    plan.OriginY = page.MinY - ExportMarginPx;
    if (w > maxWidth || h > maxHeight) {
        TSizePair size{int(std::min<std::int64_t>(w, INT32_MAX)), int(std::min<std::int64_t>(h, INT32_MAX))};
        FitSize(size, TSizePair{maxWidth, maxHeight});
        // A very long, thin page fits to a side of 0: keep one pixel.
        plan.Size = QSize(std::max(size.Width, 1), std::max(size.Height, 1));
        plan.Scale = std::min(double(maxWidth) / double(w), double(maxHeight) / double(h));
    } else {
        plan.Size = QSize(int(w), int(h));
    }
    return plan;
}
