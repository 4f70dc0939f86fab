#include "board/render/PageLayerCache.h"

#include "board/render/BoardBkgCache.h"
#include "board/render/BoardResources.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

TPageLayerCache BoardLayerCache;

namespace {

// Frames are composed in this format.
constexpr QImage::Format LayerFormat = QImage::Format_ARGB32_Premultiplied;
// The erasers' copy of a board page's background, as the background copy keeps it.
constexpr QImage::Format BackgroundFormat = QImage::Format_RGB32;
// A frame is cut into this many bands, taken by the workers one after another as they finish,
// so that a band full of ink does not leave the other workers idle.
constexpr int BandCount = 2 * TPageLayerCache::WorkerCount;
// A pan that leaves more than this share of the canvas to draw again draws the whole frame.
constexpr double PanRedrawLimit = 0.5;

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

// image, made size and format and not shared with any other image, so that writing it writes
// only its own pixels (kept when it already was).
QImage& Writable(QImage& image, QSize size, QImage::Format format) {
    if (image.size() != size || image.format() != format || !image.isDetached()) image = QImage(size, format);
    return image;
}

const QImage* PictureOf(const TPaintState& state) {
    return state.BkgBitmap && !state.BkgBitmap->isNull() ? state.BkgBitmap : nullptr;
}

TBoardBackground BoardOf(const TPaintState& state, int offsetX, int offsetY, double zoom) {
    return TBoardBackground{state.Page ? BoardColor(state.Page->BkgKind) : NoPageColor,
                            GridTileFor(state.GridType, state.GridSize),
                            state.ScalePercent,
                            zoom,
                            offsetX,
                            offsetY};
}

// A frame's pixel rows [top, bottom) in the frame's own memory: an image of the whole frame's
// size whose painter is limited to the band. It never owns the pixels.
QImage Rows(uchar* bits, QSize size, qsizetype stride, QImage::Format format) {
    return QImage(bits, size.width(), size.height(), stride, format);
}

double Area(const QRect& r) {
    return double(r.width()) * r.height();
}

// The rectangles within bounds, two merged into their bounding rectangle wherever that adds
// little area, so that few rectangles (each drawn with every op that reaches it) cover them all.
std::vector<QRect> Merged(const std::vector<QRect>& rects, const QRect& bounds) {
    constexpr double SpareArea = 64 * 64; // pixels a merge may add for nothing
    std::vector<QRect> merged;
    for (const QRect& r : rects)
        if (const QRect inside = r & bounds; !inside.isEmpty()) merged.push_back(inside);
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < merged.size(); ++i)
            for (std::size_t j = i + 1; j < merged.size(); ++j)
                if (Area(merged[i] | merged[j]) <= 1.25 * (Area(merged[i]) + Area(merged[j])) + SpareArea) {
                    merged[i] |= merged[j];
                    merged.erase(merged.begin() + std::ptrdiff_t(j));
                    again = true;
                    --j;
                }
    }
    return merged;
}

} // namespace

// A sharp frame drawn by the workers: a copy of everything it draws, so that the main thread
// may change the page and the resources' users meanwhile.
struct TPageLayerCache::TJob {
    TShown Shown;
    std::vector<std::byte> Ink;
    std::vector<std::unique_ptr<TBoardOp>> Ops;
    bool HasPage = false;
    QImage Picture; // null on board pages
    QImage Tile;    // the grid tile; null without a grid
    TBoardBackground Board;
    // The frame and the erasers' background: no one else touches their pixels until the job is
    // over (the bits were taken on the main thread, the images are not touched meanwhile).
    QImage Frame, Background;
    uchar* FrameBits = nullptr;
    uchar* BackgroundBits = nullptr;
    qsizetype FrameStride = 0, BackgroundStride = 0;
    std::function<void()> Ready; // called by the worker that finishes it, unless cancelled
    TPageLayerCache::TBandGate Gate;
    std::atomic<bool> Cancel{false};
    std::atomic<int> NextBand{0};
    int BandsLeft = BandCount; // guarded by the cache's lock
    bool Done = false;         // guarded by the cache's lock
    std::uint64_t Serial = 0;
};

bool TPageLayerCache::TShown::SameButView(const TShown& other) const {
    TShown a = *this;
    a.OffsetX = other.OffsetX;
    a.OffsetY = other.OffsetY;
    a.Zoom = other.Zoom;
    return a == other;
}

TPageLayerCache::TPageLayerCache() = default;

TPageLayerCache::~TPageLayerCache() {
    CancelJob();
    {
        std::lock_guard<std::mutex> guard(Lock);
        Stopping = true;
    }
    Wake.notify_all();
    for (std::thread& worker : Workers)
        worker.join();
}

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
    CancelJob();
    {
        std::unique_lock<std::mutex> guard(Lock);
        Finish.wait(guard, [this] {
            return std::all_of(Retired.begin(), Retired.end(), [](const auto& job) { return job->Done; });
        });
    }
    Reclaim();
    Valid = false;
    Preview = false;
}

void TPageLayerCache::WaitForSharpFrame() {
    std::unique_lock<std::mutex> guard(Lock);
    Finish.wait(guard, [this] { return !Job || Job->Done; });
}

void TPageLayerCache::CancelJob() {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Job) return;
    TJob& job = *Job;
    job.Cancel = true;
    // Bands no worker took are never drawn: the job ends with the bands being drawn now.
    const int unclaimed = BandCount - std::min(job.NextBand.exchange(BandCount), BandCount);
    job.BandsLeft -= unclaimed;
    if (job.BandsLeft == 0) job.Done = true;
    Retired.push_back(std::move(Job));
    Finish.notify_all();
}

void TPageLayerCache::Reclaim() {
    std::vector<std::shared_ptr<TJob>> done;
    {
        std::lock_guard<std::mutex> guard(Lock);
        const auto over =
            std::stable_partition(Retired.begin(), Retired.end(), [](const auto& job) { return !job->Done; });
        done.assign(std::make_move_iterator(over), std::make_move_iterator(Retired.end()));
        Retired.erase(over, Retired.end());
    }
    for (const auto& job : done)
        Recycle(*job);
}

void TPageLayerCache::Recycle(TJob& job) {
    if (Frames.size() < PoolLimit && !job.Frame.isNull()) Frames.push_back(std::move(job.Frame));
    if (Backgrounds.size() < PoolLimit && !job.Background.isNull())
        Backgrounds.push_back(std::move(job.Background));
}

QImage TPageLayerCache::Pooled(std::vector<QImage>& pool, QSize size, QImage::Format format) {
    while (!pool.empty()) {
        QImage image = std::move(pool.back());
        pool.pop_back();
        if (image.size() == size && image.format() == format && image.isDetached()) return image;
    }
    return QImage(size, format);
}

void TPageLayerCache::WorkerLoop() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> guard(Lock);
    for (;;) {
        Wake.wait(guard, [&] { return Stopping || (Job && Job->Serial != seen); });
        if (Stopping) return;
        const std::shared_ptr<TJob> job = Job;
        seen = job->Serial;
        guard.unlock();
        RunBands(*job);
        guard.lock();
    }
}

void TPageLayerCache::RunBands(TJob& job) {
    const QSize size = job.Shown.Size;
    const int bandHeight = (size.height() + BandCount - 1) / BandCount;
    for (int band = job.NextBand++; band < BandCount; band = job.NextBand++) {
        const QRect rows(0, band * bandHeight, size.width(), bandHeight);
        if (job.Gate) job.Gate(job.Cancel);
        if (!job.Cancel) {
            QImage background;
            if (job.HasPage && job.Picture.isNull()) {
                background = Rows(job.BackgroundBits, size, job.BackgroundStride, BackgroundFormat);
                QPainter painter(&background);
                TPainterCanvas canvas(painter, size);
                canvas.LimitTo(rows);
                DrawBoardBackground(canvas, job.Board);
            }
            QImage frame = Rows(job.FrameBits, size, job.FrameStride, LayerFormat);
            QPainter painter(&frame);
            TPainterCanvas canvas(painter, size);
            canvas.LimitTo(rows);
            const QImage* picture = job.Picture.isNull() ? nullptr : &job.Picture;
            if (!job.HasPage) {
                canvas.Fill(NoPageColor);
            } else if (picture) {
                canvas.Fill(NoPageColor);
                canvas.DrawImage(*picture, PageImageRect(picture->size(), job.Shown.OffsetX,
                                                         job.Shown.OffsetY, job.Shown.Zoom));
            } else {
                canvas.DrawImage(background, QRect(QPoint(0, 0), size));
            }
            for (const auto& op : job.Ops) {
                if (job.Cancel) break;
                RenderOp(canvas, picture, picture ? nullptr : &background, *op, job.Shown.OffsetX,
                         job.Shown.OffsetY, job.Shown.Zoom);
            }
        }
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (--job.BandsLeft > 0) continue;
            // Called before the job is seen done: whoever waits for it knows no call is left.
            if (!job.Cancel && job.Ready) job.Ready();
            job.Done = true;
        }
        Finish.notify_all();
    }
}

void TPageLayerCache::StartJob(const TShown& shown, const TPaintState& state, bool async) {
    CancelJob();
    Reclaim();
    if (Workers.empty())
        for (int i = 0; i < WorkerCount; ++i)
            Workers.emplace_back([this] { WorkerLoop(); });
    auto job = std::make_shared<TJob>();
    job->Shown = shown;
    WalkInk(state.Page, state.PendingOp, [&](const void* data, std::size_t bytes) {
        const auto* first = static_cast<const std::byte*>(data);
        job->Ink.insert(job->Ink.end(), first, first + bytes);
        return true;
    });
    job->HasPage = state.Page != nullptr;
    if (state.Page)
        for (const auto& op : state.Page->Ops) {
            if (op.get() == state.PendingOp) continue;
            auto copy = std::make_unique<TBoardOp>();
            copy->Kind = op->Kind;
            copy->Width = op->Width;
            copy->ColorIndex = op->ColorIndex;
            copy->StartTime = op->StartTime;
            for (const auto& piece : op->Pieces)
                copy->Pieces.push_back(std::make_unique<TOpPiece>(*piece));
            job->Ops.push_back(std::move(copy));
        }
    if (const QImage* picture = PictureOf(state)) job->Picture = *picture;
    job->Board = BoardOf(state, shown.OffsetX, shown.OffsetY, shown.Zoom);
    if (job->Board.Tile) {
        job->Tile = *job->Board.Tile;
        job->Board.Tile = &job->Tile;
    }
    job->Frame = Pooled(Frames, shown.Size, LayerFormat);
    job->FrameBits = job->Frame.bits();
    job->FrameStride = job->Frame.bytesPerLine();
    job->Background = Pooled(Backgrounds, shown.Size, BackgroundFormat);
    job->BackgroundBits = job->Background.bits();
    job->BackgroundStride = job->Background.bytesPerLine();
    if (async) job->Ready = state.SharpFrameReady;
    job->Gate = BandGate;
    {
        std::lock_guard<std::mutex> guard(Lock);
        job->Serial = ++JobSerial;
        Job = std::move(job);
    }
    Wake.notify_all();
}

void TPageLayerCache::TakeFinishedJob() {
    std::shared_ptr<TJob> job;
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (!Job || !Job->Done) return;
        job = std::move(Job);
    }
    if (job->Cancel) { // never shown
        Recycle(*job);
        return;
    }
    // A sharp frame of the page as it was when the job began: the layer for that view and ink.
    Layer.swap(job->Frame);
    Recycle(*job);
    Shown = job->Shown;
    Ink = std::move(job->Ink);
    Valid = true;
    if (Preview && PreviewShown == Shown) Preview = false;
    ++RenderCount;
}

bool TPageLayerCache::TryPan(const TShown& shown, const TPaintState& state) {
    const QSize size = shown.Size;
    if (!state.Page || shown.Zoom != Shown.Zoom || Layer.size() != size) return false;
    const double zoom = shown.Zoom;
    const double vx = (double(Shown.OffsetX) - double(shown.OffsetX)) * zoom;
    const double vy = (double(Shown.OffsetY) - double(shown.OffsetY)) * zoom;
    if (!(std::abs(vx) < size.width() && std::abs(vy) < size.height()) || vx != std::trunc(vx) ||
        vy != std::trunc(vy))
        return false;
    const QPoint shift{int(vx), int(vy)};
    const QImage* picture = PictureOf(state);
    const TBoardBackground board = BoardOf(state, shown.OffsetX, shown.OffsetY, zoom);
    if (picture) {
        if (PageImageRect(picture->size(), shown.OffsetX, shown.OffsetY, zoom) !=
            PageImageRect(picture->size(), Shown.OffsetX, Shown.OffsetY, zoom).translated(shift))
            return false;
    } else if (!GridMovesBy(BoardOf(state, Shown.OffsetX, Shown.OffsetY, zoom), board, size, shift)) {
        return false;
    }

    // What the move uncovered, and where the ink draws otherwise than it moved.
    const QRect canvasRect(QPoint(0, 0), size);
    std::vector<QRect> changed;
    if (shift.x() > 0) changed.emplace_back(0, 0, shift.x(), size.height());
    if (shift.x() < 0) changed.emplace_back(size.width() + shift.x(), 0, -shift.x(), size.height());
    if (shift.y() > 0) changed.emplace_back(0, 0, size.width(), shift.y());
    if (shift.y() < 0) changed.emplace_back(0, size.height() + shift.y(), size.width(), -shift.y());
    const TViewPlace from{Shown.OffsetX, Shown.OffsetY, zoom}, to{shown.OffsetX, shown.OffsetY, zoom};
    std::vector<const TBoardOp*> ops;
    std::vector<QRect> reach;
    for (const auto& op : state.Page->Ops) {
        if (op.get() == state.PendingOp) continue;
        ops.push_back(op.get());
        reach.push_back(AddPanChanges(*op, size, from, to, shift, changed));
    }
    const std::vector<QRect> region = Merged(changed, canvasRect);
    double area = 0;
    for (const QRect& r : region)
        area += Area(r);
    if (area > PanRedrawLimit * size.width() * size.height()) return false;

    // The layer moved: each row copied once, into the spare layer.
    QImage& next = Writable(Spare, size, LayerFormat);
    const int width = size.width() - std::abs(shift.x());
    const int toX = std::max(shift.x(), 0), fromX = std::max(-shift.x(), 0);
    for (int y = std::max(shift.y(), 0); y < std::min(size.height(), size.height() + shift.y()); ++y)
        std::memcpy(reinterpret_cast<QRgb*>(next.scanLine(y)) + toX,
                    reinterpret_cast<const QRgb*>(Layer.constScanLine(y - shift.y())) + fromX,
                    std::size_t(width) * sizeof(QRgb));
    {
        QPainter painter(&next);
        const QImage* background = nullptr; // the erasers' copy, made when an erasure shows
        for (const QRect& r : region) {
            TPainterCanvas canvas(painter, size);
            canvas.LimitTo(r);
            if (picture) {
                canvas.Fill(NoPageColor);
                canvas.DrawImage(*picture,
                                 PageImageRect(picture->size(), shown.OffsetX, shown.OffsetY, zoom));
            } else {
                DrawBoardBackground(canvas, board);
            }
            for (std::size_t i = 0; i < ops.size(); ++i) {
                if (!reach[i].intersects(r)) continue;
                const bool erasure = ops[i]->Kind == okRectErase || ops[i]->Kind == okTrapErase;
                if (erasure && !picture && !background)
                    background = &(state.BkgCache ? *state.BkgCache : BoardBkgCache).Prepare(size, board);
                RenderOp(canvas, picture, background, *ops[i], shown.OffsetX, shown.OffsetY, zoom);
            }
        }
    }
    Layer.swap(Spare);
    Shown = shown;
    ++PanCount;
    return true;
}

void TPageLayerCache::ShowPreview(const TShown& shown, const TPaintState& state) {
    const QSize size = shown.Size;
    const int index = Preview ? 1 - PreviewIndex : 0;
    QImage& preview = Writable(PreviewImages[index], size, LayerFormat);
    // Each pixel takes the layer's pixel under its centre (page = screen / zoom + offset), or the
    // board's colour where the layer does not reach: nearest neighbour, the visible part only.
    const double zoom = shown.Zoom, scale = zoom / Shown.Zoom;
    const double left = (Shown.OffsetX - shown.OffsetX) * zoom, top = (Shown.OffsetY - shown.OffsetY) * zoom;
    const QRgb uncovered = state.Page && !PictureOf(state) ? BoardColor(state.Page->BkgKind) : NoPageColor;
    const auto source = [scale](double at, double origin, int limit) {
        const double v = std::floor((at + 0.5 - origin) / scale);
        return v >= 0 && v < limit ? int(v) : -1;
    };
    std::vector<int> columns(std::size_t(size.width()));
    for (int x = 0; x < size.width(); ++x)
        columns[std::size_t(x)] = source(x, left, Layer.width());
    int lastRow = -1, lastY = -1;
    for (int y = 0; y < size.height(); ++y) {
        auto* d = reinterpret_cast<QRgb*>(preview.scanLine(y));
        const int row = source(y, top, Layer.height());
        if (row < 0) {
            std::fill(d, d + size.width(), uncovered);
        } else if (row == lastRow) {
            std::memcpy(d, preview.constScanLine(lastY), std::size_t(size.width()) * sizeof(QRgb));
        } else {
            const auto* s = reinterpret_cast<const QRgb*>(Layer.constScanLine(row));
            for (int x = 0; x < size.width(); ++x) {
                const int c = columns[std::size_t(x)];
                d[x] = c >= 0 ? s[c] : uncovered;
            }
        }
        if (row >= 0) {
            lastRow = row;
            lastY = y;
        }
    }
    PreviewIndex = index;
    PreviewShown = shown;
    Preview = true;
    ++PreviewCount;
}

void TPageLayerCache::Update(QSize canvasSize, const TPaintState& state) {
    const TShown shown = ShownBy(state, canvasSize);
    TakeFinishedJob();
    const bool sameInk = Valid && SameInk(state.Page, state.PendingOp);
    if (sameInk && !Preview && shown == Shown) return;
    bool running = false;
    {
        std::lock_guard<std::mutex> guard(Lock);
        running = Job && !Job->Done;
    }
    if (sameInk && Preview && running && shown == PreviewShown) return; // its sharp frame is coming
    if (sameInk && shown.SameButView(Shown)) {
        if (!Preview && TryPan(shown, state)) return;
        if (state.SharpFrameReady && Layer.size() == canvasSize) {
            ShowPreview(shown, state);
            StartJob(shown, state, true);
            return;
        }
    }
    StartJob(shown, state, false);
    WaitForSharpFrame();
    TakeFinishedJob();
    Preview = false;
}

void TPageLayerCache::Paint(QPainter& painter, QSize canvasSize, const TPaintState& state) {
    if (canvasSize.isEmpty()) return;
    Update(canvasSize, state);
    // Every pixel of the frame is opaque: a plain copy puts down what drawing over would.
    painter.save();
    painter.resetTransform();
    painter.setClipping(false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, Frame());
    painter.restore();
    if (state.Page && (state.PendingOp || state.EraserSquare)) {
        TPainterCanvas canvas(painter, canvasSize);
        PaintPageOverlays(canvas, state);
    }
}

void TPageLayerCache::PaintFrame(QImage& frame, QSize canvasSize, const TPaintState& state) {
    if (canvasSize.isEmpty()) {
        frame = QImage();
        return;
    }
    Update(canvasSize, state);
    frame = Frame();
    if (state.Page && (state.PendingOp || state.EraserSquare)) {
        QPainter painter(&frame); // the frame's own pixels from here on
        TPainterCanvas canvas(painter, canvasSize);
        PaintPageOverlays(canvas, state);
    }
}
