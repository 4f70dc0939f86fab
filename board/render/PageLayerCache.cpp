#include "board/render/PageLayerCache.h"

#include "board/render/BoardBkgCache.h"
#include "board/render/BoardResources.h"

#include <QPainter>
#include <cstdint>
#include <cstring>
#include <type_traits>

TPageLayerCache BoardLayerCache;

namespace {

// Frames are composed in this format and copied out whole.
constexpr QImage::Format LayerFormat = QImage::Format_ARGB32_Premultiplied;

static_assert(std::is_trivially_copyable_v<TInkPoint> && sizeof(TInkPoint) == 5 * 4,
              "points are compared as plain bytes");

// Calls visit(data, bytes) for every field of the page's operations in order, leaving out
// pending (a running stroke's op, never part of the layer); stops and returns false as soon
// as visit does.
template <class Visit> bool WalkInk(const TPage* page, const TBoardOp* pending, Visit&& visit) {
    const auto count = [&](std::size_t n) {
        const std::uint64_t v = n;
        return visit(&v, sizeof v);
    };
    if (!page) return count(0);
    std::size_t ops = page->Ops.size();
    for (const auto& op : page->Ops)
        if (op.get() == pending) --ops;
    if (!count(ops)) return false;
    for (const auto& op : page->Ops) {
        if (op.get() == pending) continue;
        const std::int32_t head[] = {std::int32_t(op->Kind), op->Width, std::int32_t(op->ColorIndex)};
        if (!visit(head, sizeof head) || !count(op->Pieces.size())) return false;
        for (const auto& piece : op->Pieces) {
            const std::vector<TInkPoint>& points = piece->Points;
            if (!count(points.size()) || !visit(points.data(), points.size() * sizeof(TInkPoint)))
                return false;
        }
    }
    return true;
}

} // namespace

TPageLayerCache::TShown TPageLayerCache::ShownBy(const TPaintState& state, QSize canvasSize) {
    TShown shown;
    shown.Page = state.Page;
    shown.Size = canvasSize;
    if (!state.Page) return shown;
    shown.BkgKind = state.Page->BkgKind;
    shown.Picture = state.BkgBitmap && !state.BkgBitmap->isNull() ? state.BkgBitmap->cacheKey() : 0;
    shown.GridType = state.GridType;
    shown.GridSize = state.GridSize;
    shown.ScalePercent = state.ScalePercent;
    shown.OffsetX = state.OffsetX;
    shown.OffsetY = state.OffsetY;
    shown.Zoom = state.Zoom;
    const QImage* tile = GridTileFor(state.GridType, state.GridSize);
    shown.Resources = DotBitmaps[pcRed][0].cacheKey() ^ (tile ? tile->cacheKey() << 1 : 0);
    return shown;
}

bool TPageLayerCache::SameInk(const TPage* page, const TBoardOp* pending) const {
    std::size_t at = 0;
    const bool same = WalkInk(page, pending, [&](const void* data, std::size_t bytes) {
        if (bytes > Ink.size() - at || (bytes && std::memcmp(Ink.data() + at, data, bytes) != 0))
            return false;
        at += bytes;
        return true;
    });
    return same && at == Ink.size();
}

void TPageLayerCache::RememberInk(const TPage* page, const TBoardOp* pending) {
    Ink.clear();
    WalkInk(page, pending, [&](const void* data, std::size_t bytes) {
        const auto* first = static_cast<const std::byte*>(data);
        Ink.insert(Ink.end(), first, first + bytes);
        return true;
    });
}

void TPageLayerCache::Invalidate() {
    Valid = false;
}

void TPageLayerCache::Paint(QPainter& painter, QSize canvasSize, const TPaintState& state) {
    if (canvasSize.isEmpty()) return;
    const TShown shown = ShownBy(state, canvasSize);
    if (!Valid || !(shown == Shown) || !SameInk(state.Page, state.PendingOp)) {
        if (Layer.size() != canvasSize) Layer = QImage(canvasSize, LayerFormat);
        {
            QPainter layerPainter(&Layer);
            TPainterCanvas canvas(layerPainter, canvasSize);
            // The eraser's frame and a running stroke move with the pointer: drawn on top.
            PaintPageLayer(canvas, state, state.BkgCache ? *state.BkgCache : BoardBkgCache);
        }
        Shown = shown;
        RememberInk(state.Page, state.PendingOp);
        Valid = true;
        ++RenderCount;
    }
    // Every pixel of the layer is opaque: a plain copy puts down what drawing over would.
    painter.save();
    painter.resetTransform();
    painter.setClipping(false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, Layer);
    painter.restore();
    if (state.Page && (state.PendingOp || state.EraserSquare)) {
        TPainterCanvas canvas(painter, canvasSize);
        PaintPageOverlays(canvas, state);
    }
}
