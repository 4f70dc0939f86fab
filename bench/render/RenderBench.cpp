// Repaint costs of the board: a heavy page (200 strokes of 60 points, grid on) at two window
// sizes and three zooms, for the soft pen and the hard pen (kind 0: the grid alone). Each case
// runs twice in the same program: from scratch (the reference: every stroke drawn again) and
// through the page-layer cache the window uses, both after a change of view (the offset
// moves every frame) and without one (a hover or a toolbar state).
//
// Then the view changes as the window meets them (kind 3: soft pen, 4: hard pen), each beside
// a bare copy of a full frame of the same size (BM_Copy): a pan step (12 x 6 pixels), a zoom
// step during a gesture (a wheel notch: the preview shown, the sharp frame begun on the
// workers) and a zoom settle (from the step to the sharp frame in the window's buffer).
#include "board/render/BoardBkgCache.h"
#include "board/render/BoardResources.h"
#include "board/render/PageLayerCache.h"
#include "board/render/PagePainter.h"
#include "tests/common/InkPages.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {

struct TBenchPage {
    TPage Page{QString(), bsXiao, btTian, bmGreen};
    explicit TBenchPage(TOpKind kind) { inkpages::AddStrokes(Page, kind, {}); }
};

// kind 0: the grid alone, no ink.
const TPage& HeavyPage(int kind) {
    static const TBenchPage soft(okSoftPen), hard(okHardPen);
    static const TPage empty(QString(), bsXiao, btTian, bmGreen);
    return kind == okSoftPen ? soft.Page : kind == okHardPen ? hard.Page : empty;
}

enum TPath { FromScratch = 0, Cached = 1 };

// args: path, view change (1) or none (0), pen kind, width, height, zoom x 10.
void BM_Repaint(benchmark::State& st) {
    const auto path = TPath(st.range(0));
    const bool viewChange = st.range(1) != 0;
    const TPage& page = HeavyPage(int(st.range(2)));
    const QSize size(int(st.range(3)), int(st.range(4)));
    // The window's back buffer: physical pixels, premultiplied.
    QImage buffer(size, QImage::Format_ARGB32_Premultiplied);
    TBoardBkgCache bkg;
    TPageLayerCache layer;
    TPaintState state;
    state.Page = &page;
    state.GridType = page.GridType;
    state.GridSize = page.GridSize;
    state.Zoom = st.range(5) / 10.0;
    state.BkgCache = &bkg;
    int flip = 0;
    for (auto _ : st) {
        if (viewChange) state.OffsetX = (flip ^= 1);
        QPainter painter(&buffer);
        if (path == Cached)
            PaintBoardPage(painter, size, state, layer);
        else
            PaintBoardPageFromScratch(painter, size, state);
    }
    st.counters["layer_draws"] = layer.Renders();
}

void RepaintArgs(benchmark::internal::Benchmark* b) {
    for (int viewChange : {1, 0})
        for (int kind : {int(okSoftPen), int(okHardPen), 0})
            for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
                for (int zoom10 : {5, 10, 20})
                    for (int path : {int(FromScratch), int(Cached)})
                        b->Args({path, viewChange, kind, w, h, zoom10});
    b->ArgNames({"cached", "view_change", "kind", "w", "h", "zoom10"})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

BENCHMARK(BM_Repaint)->Apply(RepaintArgs);

// A bare copy of a full opaque frame: the reference for the view-change figures below.
void BM_Copy(benchmark::State& st) {
    const QSize size(int(st.range(0)), int(st.range(1)));
    QImage from(size, QImage::Format_ARGB32_Premultiplied), to(size, QImage::Format_ARGB32_Premultiplied);
    from.fill(Qt::darkGreen);
    to.fill(Qt::black);
    for (auto _ : st) {
        std::memcpy(to.bits(), from.constBits(), std::size_t(from.sizeInBytes()));
        benchmark::ClobberMemory();
    }
}

struct TViewBench {
    TBoardBkgCache Bkg;
    TPageLayerCache Layer;
    TPaintState State;
    QImage Buffer;
    QSize Size;
    TViewBench(const TPage& page, QSize size)
        : Buffer(size, QImage::Format_ARGB32_Premultiplied), Size(size) {
        State.Page = &page;
        State.GridType = page.GridType;
        State.GridSize = page.GridSize;
        State.BkgCache = &Bkg;
        Paint();
    }
    void Paint() { PaintBoardFrame(Buffer, Size, State, Layer); }
};

// args: pen kind, width, height. The view moves 12 x 6 pixels a step, to and fro.
void BM_PanStep(benchmark::State& st) {
    TViewBench b(HeavyPage(int(st.range(0))), QSize(int(st.range(1)), int(st.range(2))));
    int flip = 0;
    for (auto _ : st) {
        flip ^= 1;
        b.State.OffsetX = flip ? 12 : 0;
        b.State.OffsetY = flip ? 6 : 0;
        b.Paint();
    }
    st.counters["pans"] = b.Layer.PanSteps();
}

// Zooms of a gesture going in and out about 1: each step comes to a zoom none of the seven
// before it had, so it shows a preview and begins the sharp frame (cancelling the one before);
// settled, each step waits for the sharp frame and paints it.
constexpr double GestureZooms[] = {1.1, 0.9, 1.2, 0.8, 1.15, 0.85, 1.05, 0.95};

void Zoom(benchmark::State& st, bool settle) {
    TViewBench b(HeavyPage(int(st.range(0))), QSize(int(st.range(1)), int(st.range(2))));
    b.State.SharpFrameReady = [] {};
    std::size_t step = 0;
    for (auto _ : st) {
        b.State.Zoom = GestureZooms[step++ % std::size(GestureZooms)];
        b.Paint();
        if (!settle) continue;
        b.Layer.WaitForSharpFrame();
        b.Paint();
    }
    st.counters["previews"] = b.Layer.Previews();
}

void BM_ZoomStep(benchmark::State& st) {
    Zoom(st, false);
}

// From the last step of a zoom to the sharp frame in the buffer.
void BM_ZoomSettle(benchmark::State& st) {
    Zoom(st, true);
}

void SizeArgs(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
        b->Args({w, h});
    b->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

void ViewArgs(benchmark::internal::Benchmark* b) {
    for (int kind : {int(okSoftPen), int(okHardPen)})
        for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
            b->Args({kind, w, h});
    b->ArgNames({"kind", "w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Copy)->Apply(SizeArgs);
BENCHMARK(BM_PanStep)->Apply(ViewArgs);
BENCHMARK(BM_ZoomStep)->Apply(ViewArgs);
BENCHMARK(BM_ZoomSettle)->Apply(ViewArgs);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InitBoardResourcesAt(100);
    LoadGridTiles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
