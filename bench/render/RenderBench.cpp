// Repaint costs of the board: a heavy page (200 strokes of 60 points, grid on) at two window
// sizes and three zooms, for the soft pen and the hard pen (kind 0: the grid alone). Each case
// runs twice in the same program: from scratch (the reference: every stroke drawn again) and
// through the page-layer cache the window uses, both after a change of view (the offset
// moves every frame) and without one (a hover or a toolbar state).
#include "board/render/BoardBkgCache.h"
#include "board/render/BoardResources.h"
#include "board/render/PageLayerCache.h"
#include "board/render/PagePainter.h"
#include "tests/common/InkPages.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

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
    state.LayerCache = &layer;
    int flip = 0;
    for (auto _ : st) {
        if (viewChange) state.OffsetX = (flip ^= 1);
        QPainter painter(&buffer);
        if (path == Cached)
            PaintBoardPage(painter, size, state);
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
    b->ArgNames({"cached", "view_change", "kind", "w", "h", "zoom10"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Repaint)->Apply(RepaintArgs);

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
