// The cost of one pointer move while a stroke is drawn, on the window's real path: the mouse
// event into the board window, the point added to the stroke's op, the new segment drawn into
// the back buffer and its rectangle painted to the window. Soft and hard pen, on an empty page
// and on the heavy page of bench/render (200 strokes of 60 points, grid on), at 1080p and 4K,
// for strokes of 100 and 10,000 points: each stroke is released and undone (untimed) when it
// reaches its length, so the page holds the same ink throughout. The reference, measured in the
// same run: one bare QPainter line of the same width into a buffer of the same size.
//
// Every iteration is timed on its own; the counters give the median and the 99th percentile
// of one move in microseconds.
#include "board/render/BoardResources.h"
#include "board/ui/BoardForm.h"
#include "platform/Displays.h"
#include "tests/common/InkPages.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int EmptyPage = 0;
constexpr int HeavyPage = 1;
constexpr int MoveCost = 0;
constexpr int BareLine = 1;

void UseDisplay(QSize size) {
    SetMonitorSource([size] {
        TMonitorFacts primary;
        primary.DeviceName = "primary";
        primary.IsPrimary = true;
        primary.LogicalDpi = 96;
        primary.Monitor = QRect(QPoint(0, 0), size);
        primary.Work = primary.Monitor;
        return std::vector<TMonitorFacts>{primary};
    });
    RefreshDisplays();
}

// The pointer's path: a slow figure over most of the window, a few pixels a move.
QPointF PathPoint(long i, QSize size) {
    const double cx = size.width() / 2.0, cy = size.height() / 2.0;
    return QPointF(cx + 0.4 * size.width() * std::sin(i * 0.0031) + 20 * std::sin(i * 0.05),
                   cy + 0.4 * size.height() * std::sin(i * 0.0047) + 20 * std::cos(i * 0.05));
}

void Report(benchmark::State& st, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    st.counters["median_us"] = us[us.size() / 2];
    st.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// args: what (move cost or bare line), pen model, page, width, height, stroke points.
void BM_PointerMove(benchmark::State& st) {
    const int what = int(st.range(0));
    const auto model = TPenModel(st.range(1));
    const int pageKind = int(st.range(2));
    const QSize size(int(st.range(3)), int(st.range(4)));
    const long strokePoints = long(st.range(5));
    std::vector<double> us;
    us.reserve(1 << 16);
    using Clock = std::chrono::steady_clock;

    if (what == BareLine) {
        QImage buffer(size, QImage::Format_ARGB32_Premultiplied);
        buffer.fill(Qt::darkGreen);
        QPen pen = StrokeBrushes[pcRed];
        pen.setWidthF(PenWidths[1]);
        long i = 0;
        for (auto _ : st) {
            const auto start = Clock::now();
            QPainter painter(&buffer);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(pen);
            painter.drawLine(PathPoint(i, size), PathPoint(i + 1, size));
            painter.end();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            st.SetIterationTime(seconds);
            us.push_back(seconds * 1e6);
            ++i;
        }
        Report(st, us);
        return;
    }

    UseDisplay(size);
    auto form = std::make_unique<TBoardForm>(GetPrimaryDisplay());
    form->show();
    form->ManualSnapBack = true;
    form->PenModel = model;
    form->PenWidth = 1;
    TPage& page = *form->Model.CurrentPage();
    if (pageKind == HeavyPage) {
        page.GridType = form->Model.GridType = btTian;
        inkpages::AddStrokes(page, okSoftPen, {});
        page.RecomputeBounds();
    }
    form->Invalidate();
    form->repaint();
    QApplication::processEvents();

    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, form->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &event);
    };
    long i = 0, inStroke = 0;
    const auto press = [&] {
        send(QEvent::MouseButtonPress, PathPoint(i, size), Qt::LeftButton, Qt::LeftButton);
        form->repaint();
        inStroke = 1;
    };
    press();
    for (auto _ : st) {
        if (inStroke == strokePoints) {
            // Release and undo, then a fresh stroke, all untimed: the page stays as it was.
            send(QEvent::MouseButtonRelease, PathPoint(i, size), Qt::LeftButton, Qt::NoButton);
            form->UndoImgClick();
            form->repaint();
            press();
        }
        ++i;
        const auto start = Clock::now();
        send(QEvent::MouseMove, PathPoint(i, size), Qt::NoButton, Qt::LeftButton);
        if (!form->LastInkRect().isEmpty()) form->repaint(form->LastInkRect());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        st.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
        ++inStroke;
    }
    st.counters["page_ops"] = double(page.Ops.size());
    Report(st, us);
    form.reset();
    SetMonitorSource({});
}

void MoveArgs(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        for (int model : {int(pmSoft), int(pmHard)})
            for (int page : {EmptyPage, HeavyPage})
                for (int points : {100, 10000})
                    b->Args({MoveCost, model, page, w, h, points});
        b->Args({BareLine, 0, 0, w, h, 0});
    }
    b->ArgNames({"bare_line", "model", "heavy", "w", "h", "points"})
        ->UseManualTime()
        ->Iterations(20000)
        ->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_PointerMove)->Apply(MoveArgs);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    InitBoardResourcesAt(100);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
