#pragma once
// The board page as last painted (background and every operation, without the block eraser's
// frame), kept so that a repaint that changes nothing the page shows (a hover, a toolbar state,
// the eraser's frame moving) is a copy instead of drawing every stroke again. It is drawn anew
// whenever anything it shows differs from the last time: the ink (compared point by point, so
// an undo followed by a new stroke of the same size is seen), the page's background, the grid,
// the picture, the view, the window size, the display scale or the stamps and grid tiles in
// use (reloaded resources). A running stroke's op (still in screen points) never enters the
// layer: it is drawn over the copy, like the eraser's frame.
//
// A view that only moves by whole pixels (a pan) moves the layer and draws only what it
// uncovered, and the few places where the ink draws otherwise after the move (strokes at the
// window's edges). Everything else is drawn on worker threads in horizontal bands, each band
// its own painter on its own rows: a pixel is drawn by the same draws in the same order as in
// the whole frame, so the bands put down exactly the whole frame's pixels. With a sharp-frame
// callback in the paint state (the board window during a gesture), a changed zoom is shown at
// once as the layer scaled (a preview) while the workers draw the sharp frame; a newer view
// cancels a sharp frame still being drawn, which is then never shown, and a finished one calls
// back (from a worker thread) and replaces the preview at the next paint. At rest, and after
// every pan, each frame equals the from-scratch paint pixel for pixel. The cache itself is used
// from one thread (the board's main thread).
#include "board/render/PagePainter.h"
#include "board/render/RenderOp.h"

#include <QImage>
#include <QSize>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TPageLayerCache {
public:
    // Threads that draw the bands of a frame.
    static constexpr int WorkerCount = 4;

    TPageLayerCache();
    ~TPageLayerCache();
    TPageLayerCache(const TPageLayerCache&) = delete;
    TPageLayerCache& operator=(const TPageLayerCache&) = delete;

    // Paints state onto painter (no transform) exactly as PaintBoardPageFromScratch would (or,
    // while a sharp frame is drawn, its preview).
    void Paint(QPainter& painter, QSize canvasSize, const TPaintState& state);
    // The same frame into frame (made canvasSize): without a running stroke or an eraser frame
    // over the page, frame shares the layer's pixels instead of copying them.
    void PaintFrame(QImage& frame, QSize canvasSize, const TPaintState& state);
    // How many times the page was drawn anew whole (tests and benchmarks read it).
    int Renders() const { return RenderCount; }
    // How many times the layer was moved by a pan and drawn only where needed.
    int PanSteps() const { return PanCount; }
    // How many previews were shown.
    int Previews() const { return PreviewCount; }
    // Whether the frame shown is a preview whose sharp frame is still to come.
    bool ShowingPreview() const { return Preview; }
    // Waits until no sharp frame is being drawn (finished or dropped); the next paint shows a
    // finished one.
    void WaitForSharpFrame();
    // Tests: called by a worker before each band it draws, with the job's cancel flag; a gate may
    // hold a band back (until the job is cancelled, say). Set while no sharp frame is drawn.
    using TBandGate = std::function<void(const std::atomic<bool>& cancelled)>;
    void SetBandGate(TBandGate gate) { BandGate = std::move(gate); }
    // Forgets the layer: the next paint draws the page anew. A sharp frame being drawn is
    // cancelled and waited for: nothing the workers read (the shared stamps and pens among it)
    // is in use after it returns, so it comes before those are loaded again or freed.
    void Invalidate();

private:
    // Everything besides the ink that the layer depends on.
    struct TShown {
        const TPage* Page = nullptr;
        TBkgKind BkgKind = bmGreen;
        qint64 Picture = 0; // the picture's cache key; 0 on board pages
        TGridType GridType = btNone;
        TGridSize GridSize = bsXiao;
        int ScalePercent = 0;
        int OffsetX = 0;
        int OffsetY = 0;
        double Zoom = 0;
        QSize Size;
        qint64 Resources = 0; // stamps and tiles in use: drawn again when they are reloaded
        bool operator==(const TShown&) const = default;
        // Equal but for the view.
        bool SameButView(const TShown& other) const;
    };
    struct TJob;
    struct TJobStroke;
    struct TJobRuns;
    struct TTask;

    static TShown ShownBy(const TPaintState& state, QSize canvasSize);
    bool SameInk(const TPage* page, const TBoardOp* pending) const;
    void RememberInk(const TPage* page, const TBoardOp* pending);
    // Brings the shown frame up to date with state.
    void Update(QSize canvasSize, const TPaintState& state);
    // The frame shown.
    const QImage& Frame() const { return Preview ? PreviewImages[PreviewIndex] : Layer; }
    bool TryPan(const TShown& shown, const TPaintState& state);
    // Makes job draw the layer scaled to shown first, as the preview to show.
    void PlanPreview(TJob& job, const TShown& shown, const TPaintState& state);
    void RunPreviewBands(TJob& job);
    void StartJob(const TShown& shown, const TPaintState& state, bool async);
    // Takes a finished sharp frame as the layer when it still shows what state shows.
    void TakeFinishedJob();
    // Cancels the sharp frame being drawn, without waiting: it ends with the bands under way
    // and is kept (Retired) until it did.
    void CancelJob();
    // Takes the images of retired jobs that ended back into the pools.
    void Reclaim();
    void Recycle(TJob& job);
    static QImage Pooled(std::vector<QImage>& pool, QSize size, QImage::Format format);
    void WorkerLoop();
    void StartWorkers();
    // Runs run(0) .. run(parts - 1) on the workers and this thread, and waits for them all.
    void ParallelFor(int parts, std::function<void(int part)> run);
    void RunParts(TTask& task);
    void RunBands(TJob& job);
    // Strokes piece with the hard pen for shown, unless someone did.
    static void PlaceStroke(const TShown& shown, const TOpPiece& piece, const TBoardOp& op,
                            TJobStroke& stroke);
    // Places op i's stamp runs or strokes, unless someone did.
    static void PlaceOp(TJob& job, std::size_t i);
    // Fills piece's hard-pen stroke for shown within area, stroking it first if no one did.
    static void FillStroke(TPainterCanvas& canvas, const TShown& shown, const TOpPiece& piece,
                           const TBoardOp& op, TJobStroke& stroke, const QRect& area);

    QImage Layer;            // the page as Shown shows it
    QImage Spare;            // the next layer of a pan
    QImage PreviewImages[2]; // the layer scaled to a newer view, used in turn
    int PreviewIndex = 0;    // the one shown while Preview is set
    // Frames and background copies for the workers, kept for the next job (main thread only).
    static constexpr std::size_t PoolLimit = 3;
    std::vector<QImage> Frames, Backgrounds;
    bool Valid = false;
    bool Preview = false; // the frame shown is PreviewImages[PreviewIndex], for PreviewShown
    TShown Shown;
    TShown PreviewShown;
    std::vector<std::byte> Ink; // the page's operations, flattened
    int RenderCount = 0;
    int PanCount = 0;
    int PreviewCount = 0;

    // The sharp frame being drawn (or finished), guarded by Lock.
    std::mutex Lock;
    std::condition_variable Wake;               // workers: a job or the end
    std::condition_variable Finish;             // the main thread: a job finished
    std::shared_ptr<TJob> Job;                  // workers keep their own share while they look at it
    std::shared_ptr<TTask> Task;                // work shared out by the main thread, while it waits
    std::vector<std::shared_ptr<TJob>> Retired; // cancelled, perhaps with bands still being drawn
    std::uint64_t JobSerial = 0;                // counts jobs handed to the workers
    bool Stopping = false;
    std::vector<std::thread> Workers;
    TBandGate BandGate; // main thread only; each job takes a copy
};

// The board window's layer (main thread only).
extern TPageLayerCache BoardLayerCache;

// Paints the page of state onto painter, a canvas of canvasSize physical pixels, through layer:
// the same pixels as PaintBoardPageFromScratch, the page kept and drawn anew only when it changed.
void PaintBoardPage(QPainter& painter, QSize canvasSize, const TPaintState& state,
                    TPageLayerCache& layer = BoardLayerCache);
// The same into frame, made canvasSize; frame shares the layer's pixels when nothing moves over
// the page.
void PaintBoardFrame(QImage& frame, QSize canvasSize, const TPaintState& state,
                     TPageLayerCache& layer = BoardLayerCache);
