#include "board/render/PageLayerCache.h"

#include "board/render/BoardBkgCache.h"
#include "board/render/BoardResources.h"

#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>

TPageLayerCache BoardLayerCache;

namespace {

// Frames are composed in this format.
constexpr QImage::Format LayerFormat = QImage::Format_ARGB32_Premultiplied;
// The erasers' copy of a board page's background, as the background copy keeps it.
constexpr QImage::Format BackgroundFormat = QImage::Format_RGB32;
// A frame is cut into this many bands, taken by the workers one after another as they finish,
// so that a band full of ink does not leave the other workers idle.
constexpr int BandCount = 8 * TPageLayerCache::WorkerCount;
// A preview is cut into this many bands.
constexpr int PreviewBandCount = 2 * (TPageLayerCache::WorkerCount + 1);
// A pan's checks and copy are shared out in this many parts.
constexpr int PanPartCount = 2 * (TPageLayerCache::WorkerCount + 1);
// A pan draws what it has to draw in this many tiles a side.
constexpr int PanTileSide = 6;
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

// A preview: the layer's pixels scaled to a newer view, nearest neighbour, each pixel taking
// the layer's pixel under its centre (page = screen / zoom + offset), the board's colour where
// the layer does not reach. Only what lands on the canvas is sampled.
struct TPreviewPlan {
    const uchar* Source = nullptr; // the layer, unchanged until the preview is done
    qsizetype SourceStride = 0;
    QSize SourceSize;
    uchar* Target = nullptr;
    qsizetype TargetStride = 0;
    QSize Size;
    double Top = 0, Scale = 1;
    QRgb Uncovered = 0;
    std::vector<int> Columns; // the layer's column for each canvas column within [First, Last)
    int First = 0, Last = 0;
    // [First, Last) as runs of canvas columns that take consecutive layer columns, each copied
    // whole; empty where the runs are too short for that to pay (a zoom well in).
    struct TSpan {
        int X, Column, Length;
    };
    std::vector<TSpan> Spans;

    void MakeSpans() {
        constexpr std::size_t MinAverageSpan = 8; // pixels
        Spans.clear();
        for (int x = First; x < Last; ++x)
            if (!Spans.empty() && Columns[std::size_t(x)] == Spans.back().Column + Spans.back().Length)
                ++Spans.back().Length;
            else
                Spans.push_back({x, Columns[std::size_t(x)], 1});
        if (Spans.size() * MinAverageSpan > std::size_t(std::max(Last - First, 0))) Spans.clear();
    }

    int SourceRow(int y) const {
        const double v = std::floor((y + 0.5 - Top) / Scale);
        return v >= 0 && v < SourceSize.height() ? int(v) : -1;
    }
    void Rows(int from, int to) const {
        int lastRow = -1;
        const QRgb* lastLine = nullptr;
        for (int y = from; y < to; ++y) {
            auto* d = reinterpret_cast<QRgb*>(Target + y * TargetStride);
            const int row = SourceRow(y);
            if (row < 0 || First >= Last) {
                std::fill(d, d + Size.width(), Uncovered);
            } else if (row == lastRow) {
                std::memcpy(d, lastLine, std::size_t(Size.width()) * sizeof(QRgb));
            } else {
                const auto* s = reinterpret_cast<const QRgb*>(Source + row * SourceStride);
                const int first = First, last = Last;
                std::fill(d, d + first, Uncovered);
                if (!Spans.empty()) {
                    for (const TSpan& span : Spans)
                        std::memcpy(d + span.X, s + span.Column, std::size_t(span.Length) * sizeof(QRgb));
                } else {
                    const int* column = Columns.data();
                    for (int x = first; x < last; ++x)
                        d[x] = s[column[x]];
                }
                std::fill(d + last, d + Size.width(), Uncovered);
                lastRow = row;
                lastLine = d;
            }
        }
    }
};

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

// The rows of a frame's band as an image of their own (the frame's memory, not owned).
QImage BandRows(uchar* bits, const QRect& rows, qsizetype stride, QImage::Format format) {
    return QImage(bits + rows.top() * stride, rows.width(), rows.height(), stride, format);
}

} // namespace

// A hard-pen piece of a sharp frame: stroked once, by the first band that needs it, and filled
// by each band it reaches.
struct TPageLayerCache::TJobStroke {
    std::once_flag Once;
    bool Drawn = false;
    QPainterPath Path;
    QPen Pen;
    QRect Reach;
};

// A soft-pen op of a sharp frame: its stamp runs placed once, by the first band that needs them,
// and stamped by each band they reach.
struct TPageLayerCache::TJobRuns {
    std::once_flag Once;
    std::vector<TStampRun> Runs;
};

// A sharp frame drawn by the workers: a copy of everything it draws, so that the main thread
// may change the page and the resources' users meanwhile.
struct TPageLayerCache::TJob {
    TShown Shown;
    std::vector<std::byte> Ink;
    std::vector<std::unique_ptr<TBoardOp>> Ops;
    std::vector<QRect> Reach;                                      // where each op can put pixels
    std::vector<std::vector<std::unique_ptr<TJobStroke>>> Strokes; // by op and piece; empty for other ops
    std::vector<std::unique_ptr<TJobRuns>> Runs;                   // by op; null but for soft-pen ops
    bool HasPage = false;
    bool Erases = false; // an eraser op is drawn: the background is kept as an image for it
    std::once_flag LinesOnce;
    std::optional<TBackgroundLines> Lines; // a board page's background
    QImage Picture;                        // null on board pages
    QImage Tile;                           // the grid tile; null without a grid
    TBoardBackground Board;
    // The frame and the erasers' background: no one else touches their pixels until the job is
    // over (the bits were taken on the main thread, the images are not touched meanwhile).
    QImage Frame, Background;
    uchar* FrameBits = nullptr;
    uchar* BackgroundBits = nullptr;
    qsizetype FrameStride = 0, BackgroundStride = 0;
    std::function<void()> Ready; // called by the worker that finishes it, unless cancelled
    TPageLayerCache::TBandGate Gate;
    // The preview, drawn first, in PreviewBandCount bands, by the workers and the main thread.
    std::optional<TPreviewPlan> Preview;
    std::atomic<int> NextPreviewBand{0};
    int PreviewBandsLeft = 0; // guarded by the cache's lock
    std::atomic<bool> Cancel{false};
    std::atomic<int> NextBand{0};
    std::atomic<std::size_t> NextPlaced{0}; // the next op whose ink is to be placed
    int BandsLeft = BandCount;              // guarded by the cache's lock
    bool Done = false;                      // guarded by the cache's lock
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

// Work the main thread shares out while it waits: parts taken one after another by whoever is
// free, the main thread too.
struct TPageLayerCache::TTask {
    std::function<void(int part)> Run;
    int Parts = 0;
    std::atomic<int> NextPart{0};
    int PartsLeft = 0; // guarded by the cache's lock
    std::uint64_t Serial = 0;
};

void TPageLayerCache::RunParts(TTask& task) {
    for (int part = task.NextPart++; part < task.Parts; part = task.NextPart++) {
        task.Run(part);
        bool last = false;
        {
            std::lock_guard<std::mutex> guard(Lock);
            last = --task.PartsLeft == 0;
        }
        if (last) Finish.notify_all();
    }
}

void TPageLayerCache::ParallelFor(int parts, std::function<void(int part)> run) {
    StartWorkers();
    auto task = std::make_shared<TTask>();
    task->Run = std::move(run);
    task->Parts = task->PartsLeft = parts;
    {
        std::lock_guard<std::mutex> guard(Lock);
        task->Serial = ++JobSerial;
        Task = task;
    }
    Wake.notify_all();
    RunParts(*task);
    std::unique_lock<std::mutex> guard(Lock);
    Finish.wait(guard, [&] { return task->PartsLeft == 0; });
    Task.reset();
}

void TPageLayerCache::StartWorkers() {
    if (Workers.empty())
        for (int i = 0; i < WorkerCount; ++i)
            Workers.emplace_back([this] { WorkerLoop(); });
}

void TPageLayerCache::WorkerLoop() {
    std::uint64_t seen = 0, seenTask = 0;
    std::unique_lock<std::mutex> guard(Lock);
    for (;;) {
        Wake.wait(guard, [&] {
            return Stopping || (Task && Task->Serial != seenTask) || (Job && Job->Serial != seen);
        });
        if (Stopping) return;
        if (Task && Task->Serial != seenTask) {
            const std::shared_ptr<TTask> task = Task;
            seenTask = task->Serial;
            guard.unlock();
            RunParts(*task);
            guard.lock();
            continue;
        }
        const std::shared_ptr<TJob> job = Job;
        seen = job->Serial;
        guard.unlock();
        RunBands(*job);
        guard.lock();
    }
}

void TPageLayerCache::RunPreviewBands(TJob& job) {
    if (!job.Preview) return;
    const TPreviewPlan& plan = *job.Preview;
    const int bandHeight = (plan.Size.height() + PreviewBandCount - 1) / PreviewBandCount;
    for (int band = job.NextPreviewBand++; band < PreviewBandCount; band = job.NextPreviewBand++) {
        plan.Rows(std::min(band * bandHeight, plan.Size.height()),
                  std::min((band + 1) * bandHeight, plan.Size.height()));
        bool last = false;
        {
            std::lock_guard<std::mutex> guard(Lock);
            last = --job.PreviewBandsLeft == 0;
        }
        if (last) Finish.notify_all();
    }
}

void TPageLayerCache::PlaceStroke(const TShown& shown, const TOpPiece& piece, const TBoardOp& op,
                                  TJobStroke& stroke) {
    std::call_once(stroke.Once, [&] {
        QPainterPath path;
        stroke.Drawn = HardPenStroke(op, piece, shown.Size, shown.OffsetX, shown.OffsetY, shown.Zoom, path,
                                     stroke.Pen, stroke.Reach);
        if (stroke.Drawn) stroke.Path = TPainterCanvas::StrokeOf(path, stroke.Pen);
    });
}

void TPageLayerCache::FillStroke(TPainterCanvas& canvas, const TShown& shown, const TOpPiece& piece,
                                 const TBoardOp& op, TJobStroke& stroke, const QRect& rows) {
    PlaceStroke(shown, piece, op, stroke);
    if (!stroke.Drawn || !stroke.Reach.intersects(rows) || stroke.Path.isEmpty()) return;
    // The band's own copy: a path keeps caches of its own as it is drawn.
    QPainterPath own = stroke.Path;
    own.setElementPositionAt(0, own.elementAt(0).x, own.elementAt(0).y);
    canvas.FillStroke(own, QPen(stroke.Pen));
}

void TPageLayerCache::PlaceOp(TJob& job, std::size_t i) {
    const TBoardOp& op = *job.Ops[i];
    if (TJobRuns* runs = job.Runs[i].get())
        std::call_once(runs->Once, [&] {
            SoftPenRuns(op, job.Shown.Size, job.Shown.OffsetX, job.Shown.OffsetY, job.Shown.Zoom, runs->Runs);
        });
    for (std::size_t k = 0; k < job.Strokes[i].size(); ++k)
        PlaceStroke(job.Shown, *op.Pieces[k], op, *job.Strokes[i][k]);
}

void TPageLayerCache::RunBands(TJob& job) {
    RunPreviewBands(job);
    // The ink placed first, shared out op by op, so that no band waits for another to place it.
    for (std::size_t i = job.NextPlaced++; i < job.Ops.size(); i = job.NextPlaced++)
        if (!job.Cancel && (job.Runs[i] || !job.Strokes[i].empty())) PlaceOp(job, i);
    const QSize size = job.Shown.Size;
    const int bandHeight = (size.height() + BandCount - 1) / BandCount;
    for (int band = job.NextBand++; band < BandCount; band = job.NextBand++) {
        const QRect rows = QRect(0, band * bandHeight, size.width(), bandHeight) & QRect(QPoint(0, 0), size);
        if (job.Gate) job.Gate(job.Cancel);
        if (!job.Cancel && !rows.isEmpty()) {
            // Each band paints on its own rows only, as a device of their size: the painter then
            // works on the band alone, and puts down there what it puts down on the whole frame.
            const QPoint origin(0, rows.top());
            QImage background; // the whole background, read by the erasers within the band
            const bool board = job.HasPage && job.Picture.isNull();
            if (board) {
                // The board's lines are made once and copied into each band's rows.
                std::call_once(job.LinesOnce, [&] { job.Lines.emplace(size, job.Board); });
                job.Lines->Copy(job.FrameBits + rows.top() * job.FrameStride, job.FrameStride, rows.top(),
                                rows.bottom() + 1);
                if (job.Erases) {
                    background = Rows(job.BackgroundBits, size, job.BackgroundStride, BackgroundFormat);
                    job.Lines->Copy(job.BackgroundBits + rows.top() * job.BackgroundStride,
                                    job.BackgroundStride, rows.top(), rows.bottom() + 1);
                }
            }
            QImage frame = BandRows(job.FrameBits, rows, job.FrameStride, LayerFormat);
            QPainter painter(&frame);
            TPainterCanvas canvas(painter, size, origin);
            canvas.LimitTo(rows);
            const QImage* picture = job.Picture.isNull() ? nullptr : &job.Picture;
            if (!job.HasPage) {
                canvas.Fill(NoPageColor);
            } else if (picture) {
                canvas.Fill(NoPageColor);
                canvas.DrawImage(*picture, PageImageRect(picture->size(), job.Shown.OffsetX,
                                                         job.Shown.OffsetY, job.Shown.Zoom));
            }
            for (std::size_t i = 0; i < job.Ops.size(); ++i) {
                if (job.Cancel) break;
                if (!job.Reach[i].intersects(rows)) continue;
                const auto& op = job.Ops[i];
                if (TJobRuns* runs = job.Runs[i].get()) {
                    PlaceOp(job, i);
                    for (const TStampRun& run : runs->Runs)
                        if (run.Reach.intersects(rows)) DrawStampRun(canvas, run);
                    continue;
                }
                if (!job.Strokes[i].empty()) {
                    for (std::size_t k = 0; k < job.Strokes[i].size(); ++k)
                        FillStroke(canvas, job.Shown, *op->Pieces[k], *op, *job.Strokes[i][k], rows);
                    continue;
                }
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
    StartWorkers();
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
            // The points' extent on the page, placed like any point and grown by the op's margin
            // and a pixel for the rounding.
            float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
            const auto extend = [&](float x, float y) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            };
            for (const auto& piece : op->Pieces) {
                for (const TInkPoint& p : piece->Points) {
                    extend(p.X, p.Y);
                    if (op->Kind == okRectErase) extend(p.X2, p.Y2);
                }
                copy->Pieces.push_back(std::make_unique<TOpPiece>(*piece));
            }
            QRect reach(QPoint(-(1 << 30), -(1 << 30)), QPoint(1 << 30, 1 << 30)); // unknown: everywhere
            const QPointF a = PageToScreen(minX, minY, shown.OffsetX, shown.OffsetY, shown.Zoom);
            const QPointF b = PageToScreen(maxX, maxY, shown.OffsetX, shown.OffsetY, shown.Zoom);
            int l = 0, t = 0, r = 0, btm = 0;
            if (RoundToPixel(a.x(), l) && RoundToPixel(a.y(), t) && RoundToPixel(b.x(), r) &&
                RoundToPixel(b.y(), btm)) {
                const int margin = OpMargin(*op, shown.Zoom) + 1;
                reach = QRect(QPoint(l, t), QPoint(r, btm)).adjusted(-margin, -margin, margin, margin);
            }
            if (minX > maxX) reach = QRect(); // no points: nothing to draw
            job->Reach.push_back(reach);
            job->Erases = job->Erases || op->Kind == okRectErase || op->Kind == okTrapErase;
            std::vector<std::unique_ptr<TJobStroke>> strokes;
            if (StrokedWithHardPen(*copy))
                for (std::size_t k = 0; k < copy->Pieces.size(); ++k)
                    strokes.push_back(std::make_unique<TJobStroke>());
            job->Strokes.push_back(std::move(strokes));
            job->Runs.push_back(copy->Kind == okSoftPen && !StrokedWithHardPen(*copy)
                                    ? std::make_unique<TJobRuns>()
                                    : nullptr);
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
    if (async) {
        job->Ready = state.SharpFrameReady;
        PlanPreview(*job, shown, state);
    }
    job->Gate = BandGate;
    {
        std::lock_guard<std::mutex> guard(Lock);
        job->Serial = ++JobSerial;
        Job = job;
    }
    Wake.notify_all();
    if (job->Preview) { // shown as soon as it is done: drawn here too, and waited for
        RunPreviewBands(*job);
        std::unique_lock<std::mutex> guard(Lock);
        Finish.wait(guard, [&] { return job->PreviewBandsLeft == 0; });
    }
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
    const TViewPlace before{Shown.OffsetX, Shown.OffsetY, zoom}, after{shown.OffsetX, shown.OffsetY, zoom};
    std::vector<const TBoardOp*> ops;
    for (const auto& op : state.Page->Ops)
        if (op.get() != state.PendingOp) ops.push_back(op.get());
    std::vector<QRect> reach(ops.size());
    std::vector<std::vector<QRect>> changedByPart(PanPartCount);
    // The layer moved, each row copied once into the spare layer, while the ops are checked.
    QImage& next = Writable(Spare, size, LayerFormat);
    const int width = size.width() - std::abs(shift.x());
    const int toX = std::max(shift.x(), 0), fromX = std::max(-shift.x(), 0);
    const int top = std::max(shift.y(), 0), bottom = std::min(size.height(), size.height() + shift.y());
    uchar* const to = next.bits();
    const uchar* const from = Layer.constBits();
    const qsizetype toStride = next.bytesPerLine(), fromStride = Layer.bytesPerLine();
    ParallelFor(PanPartCount, [&](int part) {
        const int rows = bottom - top;
        for (int y = top + rows * part / PanPartCount; y < top + rows * (part + 1) / PanPartCount; ++y)
            std::memcpy(reinterpret_cast<QRgb*>(to + y * toStride) + toX,
                        reinterpret_cast<const QRgb*>(from + (y - shift.y()) * fromStride) + fromX,
                        std::size_t(width) * sizeof(QRgb));
        const std::size_t first = ops.size() * std::size_t(part) / PanPartCount;
        const std::size_t last = ops.size() * std::size_t(part + 1) / PanPartCount;
        for (std::size_t i = first; i < last; ++i)
            reach[i] = AddPanChanges(*ops[i], size, before, after, shift, changedByPart[std::size_t(part)]);
    });
    for (const auto& part : changedByPart)
        changed.insert(changed.end(), part.begin(), part.end());
    const std::vector<QRect> region = Merged(changed, canvasRect);
    double area = 0;
    for (const QRect& r : region)
        area += Area(r);
    if (area > PanRedrawLimit * size.width() * size.height()) return false;

    // Hard-pen pieces are stroked once, by the first tile that needs them.
    std::vector<std::vector<std::unique_ptr<TJobStroke>>> strokes(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (StrokedWithHardPen(*ops[i]) &&
            std::any_of(region.begin(), region.end(), [&](const QRect& r) { return reach[i].intersects(r); }))
            for (std::size_t k = 0; k < ops[i]->Pieces.size(); ++k)
                strokes[i].push_back(std::make_unique<TJobStroke>());
    // Stroked first, shared out piece by piece, so that no tile waits for another to stroke one.
    std::vector<std::pair<std::size_t, std::size_t>> toStroke;
    for (std::size_t i = 0; i < ops.size(); ++i)
        for (std::size_t k = 0; k < strokes[i].size(); ++k)
            toStroke.emplace_back(i, k);
    std::atomic<std::size_t> nextStroke{0};
    // The erasers' copy of the background, made when an erasure shows.
    const QImage* background = nullptr;
    for (std::size_t i = 0; i < ops.size() && !picture && !background; ++i)
        if ((ops[i]->Kind == okRectErase || ops[i]->Kind == okTrapErase) &&
            std::any_of(region.begin(), region.end(), [&](const QRect& r) { return reach[i].intersects(r); }))
            background = &(state.BkgCache ? *state.BkgCache : BoardBkgCache).Prepare(size, board);
    // Drawn in tiles side by side, each on its own pixels as a device of their size (the strips
    // run along whole edges: tiles share them out).
    const int tileWidth = (size.width() + PanTileSide - 1) / PanTileSide;
    const int tileHeight = (size.height() + PanTileSide - 1) / PanTileSide;
    ParallelFor(PanTileSide * PanTileSide, [&](int part) {
        for (std::size_t n = nextStroke++; n < toStroke.size(); n = nextStroke++) {
            const auto [i, k] = toStroke[n];
            PlaceStroke(shown, *ops[i]->Pieces[k], *ops[i], *strokes[i][k]);
        }
        const QRect rows = QRect((part % PanTileSide) * tileWidth, (part / PanTileSide) * tileHeight,
                                 tileWidth, tileHeight) &
                           canvasRect;
        if (rows.isEmpty() ||
            std::none_of(region.begin(), region.end(), [&](const QRect& r) { return r.intersects(rows); }))
            return;
        QImage band(to + rows.top() * toStride + rows.left() * qsizetype(sizeof(QRgb)), rows.width(),
                    rows.height(), toStride, LayerFormat);
        QPainter painter(&band);
        for (const QRect& whole : region) {
            const QRect r = whole & rows;
            if (r.isEmpty()) continue;
            TPainterCanvas canvas(painter, size, rows.topLeft());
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
                if (strokes[i].empty()) {
                    RenderOp(canvas, picture, background, *ops[i], shown.OffsetX, shown.OffsetY, zoom);
                    continue;
                }
                for (std::size_t k = 0; k < strokes[i].size(); ++k)
                    FillStroke(canvas, shown, *ops[i]->Pieces[k], *ops[i], *strokes[i][k], r);
            }
        }
    });
    Layer.swap(Spare);
    Shown = shown;
    ++PanCount;
    return true;
}

void TPageLayerCache::PlanPreview(TJob& job, const TShown& shown, const TPaintState& state) {
    const QSize size = shown.Size;
    // Not the one shown (the window's buffer may still share it).
    const int index = Preview ? 1 - PreviewIndex : PreviewImages[0].isDetached() ? 0 : 1;
    QImage& preview = Writable(PreviewImages[index], size, LayerFormat);
    TPreviewPlan& plan = job.Preview.emplace();
    plan.Source = Layer.constBits();
    plan.SourceStride = Layer.bytesPerLine();
    plan.SourceSize = Layer.size();
    plan.Target = preview.bits();
    plan.TargetStride = preview.bytesPerLine();
    plan.Size = size;
    const double zoom = shown.Zoom;
    plan.Scale = zoom / Shown.Zoom;
    plan.Top = (Shown.OffsetY - shown.OffsetY) * zoom;
    plan.Uncovered = state.Page && !PictureOf(state) ? BoardColor(state.Page->BkgKind) : NoPageColor;
    // The columns that take a layer pixel are one run (the mapping only grows).
    const double left = (Shown.OffsetX - shown.OffsetX) * zoom;
    plan.Columns.resize(std::size_t(size.width()));
    plan.First = size.width();
    plan.Last = 0;
    for (int x = 0; x < size.width(); ++x) {
        const double v = std::floor((x + 0.5 - left) / plan.Scale);
        const bool inside = v >= 0 && v < Layer.width();
        plan.Columns[std::size_t(x)] = inside ? int(v) : 0;
        if (inside) {
            plan.First = std::min(plan.First, x);
            plan.Last = x + 1;
        }
    }
    plan.MakeSpans();
    job.PreviewBandsLeft = PreviewBandCount;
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
    if (sameInk && shown == Shown) { // back to the view the layer shows (a snap-back's end)
        CancelJob();
        Preview = false;
        return;
    }
    if (sameInk && shown.SameButView(Shown)) {
        if (!Preview && TryPan(shown, state)) return;
        if (state.SharpFrameReady && Layer.size() == canvasSize) {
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

void PaintBoardPage(QPainter& painter, QSize canvasSize, const TPaintState& state, TPageLayerCache& layer) {
    layer.Paint(painter, canvasSize, state);
}

void PaintBoardFrame(QImage& frame, QSize canvasSize, const TPaintState& state, TPageLayerCache& layer) {
    layer.PaintFrame(frame, canvasSize, state);
}
