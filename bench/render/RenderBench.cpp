// Repaint costs of the board: a heavy page (200 strokes of 60 points, grid on) painted from
// scratch after a change of view, and repainted with nothing changed, at two window sizes and
// three zooms, for the soft pen and the hard pen.
#include "board/render/BoardBkgCache.h"
#include "board/render/BoardResources.h"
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

TPaintState StateFor(const TPage& page, double zoom) {
    TPaintState state;
    state.Page = &page;
    state.GridType = page.GridType;
    state.GridSize = page.GridSize;
    state.Zoom = zoom;
    return state;
}

// args: pen kind, width, height, zoom x 10.
void BM_RepaintFromScratch(benchmark::State& st) {
    const int kind = int(st.range(0));
    const QSize size(int(st.range(1)), int(st.range(2)));
    QImage buffer(size, QImage::Format_ARGB32_Premultiplied);
    TPaintState state = StateFor(HeavyPage(kind), st.range(3) / 10.0);
    TBoardBkgCache bkg;
    state.BkgCache = &bkg;
    int flip = 0;
    for (auto _ : st) {
        // Every frame a new view: the offset moves by one page pixel.
        state.OffsetX = (flip ^= 1);
        QPainter painter(&buffer);
        PaintBoardPageFromScratch(painter, size, state);
    }
}

void RenderArgs(benchmark::internal::Benchmark* b) {
    for (int kind : {0, int(okSoftPen), int(okHardPen)})
        for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
            for (int zoom10 : {5, 10, 20})
                b->Args({kind, w, h, zoom10});
    b->ArgNames({"kind", "w", "h", "zoom10"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RepaintFromScratch)->Apply(RenderArgs);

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
