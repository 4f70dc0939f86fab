/*
 * Creates board pages, each with an id unique in the process, and keeps their content bounds,
 * which are widened point by point and rebuilt from pen operations alone.
 */
#include "board/model/BoardPage.h"

#include <algorithm>
#include <atomic>

namespace {
// Pre-incremented, so the first page gets Id 1.
std::atomic<std::uint64_t> LastPageId{0};
} // namespace

TPage::TPage(const QString& fileName, TGridSize gridSize, TGridType gridType, TBkgKind bkg)
    : Id(++LastPageId), BkgFile(fileName), BkgKind(fileName.isEmpty() ? bkg : bmScreen), GridType(gridType),
      GridSize(gridSize) {}

void TPage::WidenBounds(float x, float y) {
    // Truncates toward zero, so 3.9 gives 3 and -0.5 gives 0.
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    MinX = std::min(MinX, ix);
    MinY = std::min(MinY, iy);
    MaxX = std::max(MaxX, ix);
    MaxY = std::max(MaxY, iy);
}

void TPage::RecomputeBounds() {
    // Starting from the empty bounds means a page without pen points keeps its minimum above its
    // maximum.
    MinX = MinY = EmptyBoundsMin;
    MaxX = MaxY = EmptyBoundsMax;
    for (const auto& op : Ops) {
        if (op->Kind != okSoftPen && op->Kind != okHardPen) continue;
        for (const auto& piece : op->Pieces)
            for (const TInkPoint& p : piece->Points)
                WidenBounds(p.X, p.Y);
    }
}

void TPage::ClearOps() {
    Ops.clear();
    MinX = MinY = EmptyBoundsMin;
    MaxX = MaxY = EmptyBoundsMax;
}
