#include "board/model/BoardPage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {
std::atomic<std::uint64_t> LastPageId{0};
} // namespace

TPage::TPage(const QString& fileName, TGridSize gridSize, TGridType gridType, TBkgKind bkg)
    : Id(++LastPageId), BkgFile(fileName), BkgKind(fileName.isEmpty() ? bkg : bmScreen), GridType(gridType),
      GridSize(gridSize) {}

void TPage::WidenBounds(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    const int ix = static_cast<int>(std::clamp(x, lo, hi));
    const int iy = static_cast<int>(std::clamp(y, lo, hi));
    MinX = std::min(MinX, ix);
    MinY = std::min(MinY, iy);
    MaxX = std::max(MaxX, ix);
    MaxY = std::max(MaxY, iy);
}

void TPage::RecomputeBounds() {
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
