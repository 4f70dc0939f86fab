// board-shot OUT.png
// Draws the board as the teacher sees it, through the real renderer: a fixed page with every
// kind of ink (soft and hard pen in several widths and colours, a block erasure and a lasso
// over ink) on each grid and board colour and on an image page, with the toolbar and one open
// popup, at 100 % and 150 %. For looking at the board without a touch screen.
#include "board/render/BoardResources.h"
#include "board/render/PageLayerCache.h"
#include "board/render/PagePainter.h"
#include "core/Geometry.h"
#include "tools/board-shot/ShotPage.h"
#include "tools/board-shot/ShotToolbar.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

constexpr int Scales[] = {100, 150};
constexpr int Columns = 2;
// Sheet layout in unscaled sheet pixels: a heading row opens each section, a caption row sits
// above each panel, and GapPx separates panels and rows.
constexpr int MarginPx = 24, GapPx = 24, CaptionPx = 30, HeadingPx = 48;
// The pan of the zoomed panel at 100 %. RenderPanel scales it with the display, so at 150 % it
// becomes 90 and 30.
constexpr int ZoomedOffsetX = 60, ZoomedOffsetY = 20;
constexpr double ZoomedZoom = 1.6;

// One panel: board colour, grid type and size, which popup is open, and whether a snapshot
// background or the zoom and pan applies. ImagePage wins if both flags are set.
struct TPanelSpec {
    const char* Caption;
    TBkgKind Kind;
    TGridType Grid;
    TGridSize Size;
    TShotPopup Popup;
    bool ImagePage = false;
    bool Zoomed = false;
};

// A panel's index here becomes its page number and picks the marks in its popup, so reordering
// panels changes what each one shows.
const TPanelSpec Panels[] = {
    {"green board, squared grid, small - pen popup", bmGreen, btTian, bsXiao, TShotPopup::Pen},
    {"green board, ruled lines, middle - eraser popup", bmGreen, btXian, bsZhong, TShotPopup::Eraser},
    {"black board, squared grid, middle - background popup", bmBlack, btTian, bsZhong, TShotPopup::Board},
    {"black board, ruled lines, large - save popup", bmBlack, btXian, bsDa, TShotPopup::Save},
    {"white board, squared grid, large - pen popup", bmWhite, btTian, bsDa, TShotPopup::Pen},
    {"white board, ruled lines, small - eraser popup", bmWhite, btXian, bsXiao, TShotPopup::Eraser},
    {"image page (annotation), fitted - pen popup", bmScreen, btNone, bsXiao, TShotPopup::Pen, true},
    {"green board zoomed 1.6 and panned - background popup", bmGreen, btTian, bsXiao, TShotPopup::Board,
     false, true},
};
constexpr int PanelCount = int(std::size(Panels));

// Builds a fresh page with the fixed ink on each call and paints it through the board renderer
// into a window-sized buffer. The toolbar and popup are drawn over it last.
QImage RenderPanel(const TPanelSpec& spec, int index, int scale) {
    const QSize window = ShotWindowSize(scale);
    TPage page(QString(), spec.Size, spec.Grid, spec.Kind);
    AddShotInk(page, scale);
    TPaintState state;
    state.Page = &page;
    state.GridType = spec.Grid;
    state.GridSize = spec.Size;
    state.ScalePercent = scale;
    QImage snapshot;
    if (spec.ImagePage) {
        // Fitted and centred as the board shows a snapshot.
        snapshot = ShotSnapshot(scale);
        TSizePair fit{snapshot.width(), snapshot.height()};
        FitSize(fit, {window.width(), window.height()});
        state.BkgBitmap = &snapshot;
        // If FitSize makes the 800 x 600 snapshot 720 x 540 in the 960 x 540 window at 100 %, Zoom
        // is 0.9, OffsetX is int(-120 / 0.9) = -133 and OffsetY is 0.
        state.Zoom = double(float(fit.Width)) / snapshot.width();
        state.OffsetX = int(((fit.Width - window.width()) / 2) / state.Zoom);
        state.OffsetY = int(((fit.Height - window.height()) / 2) / state.Zoom);
    } else if (spec.Zoomed) {
        state.Zoom = ZoomedZoom;
        state.OffsetX = ZoomedOffsetX * scale / 100;
        state.OffsetY = ZoomedOffsetY * scale / 100;
    }
    QImage buffer(window, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&buffer);
    PaintBoardPage(painter, window, state);
    TShotToolbarState bar;
    bar.ScalePercent = scale;
    // The image page stands alone as page 1 of 1. Board panels count through all PanelCount
    // panels, so panel 0 shows 1/8.
    bar.PageNumber = spec.ImagePage ? 1 : index + 1;
    bar.PageCount = spec.ImagePage ? 1 : PanelCount;
    // With this off, DrawShotToolbar fades the prior, next and board buttons.
    bar.BoardEnabled = !spec.ImagePage;
    bar.Popup = spec.Popup;
    // Each mark is the panel index modulo its choice count, so it stays within the popup's
    // position arrays and varies from panel to panel.
    bar.PenColor = index % PenColorCount;
    bar.PenWidth = index % PenWidthCount;
    bar.PenModel = index % PenModelCount;
    bar.Eraser = index % 2; // the block eraser or the lasso
    bar.Bkg = spec.Kind;
    bar.GridType = spec.Grid;
    bar.GridSize = spec.Size;
    DrawShotToolbar(painter, window, bar);
    return buffer;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: board-shot OUT.png\n");
        return 2;
    }
    // Falls back to the offscreen platform only when the caller set none, so QGuiApplication can
    // start without a display. Fonts and text drawing need that application object.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    struct TSection {
        int Scale;
        std::vector<QImage> Panels;
    };
    std::vector<TSection> sections;
    try {
        // Grid tiles are loaded once. InitBoardResourcesAt runs per scale, so each scale's panels
        // are rendered right after its own call and kept as images.
        LoadGridTiles();
        for (int scale : Scales) {
            // The pen widths and the toolbar's asset set follow the display's scale.
            InitBoardResourcesAt(scale);
            TSection section{scale, {}};
            for (int i = 0; i < PanelCount; ++i)
                section.Panels.push_back(RenderPanel(Panels[i], i, scale));
            sections.push_back(std::move(section));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board-shot: %s\n", e.what());
        return 1;
    }

    // Width is that of the widest section; height adds each section's heading and rows. At 100 %
    // and 150 % the panels are 960 x 540 and 1440 x 810, giving 2952 wide and 24 + 2424 + 3504 +
    // 24 = 5976 high.
    int width = 0, height = MarginPx;
    for (const TSection& s : sections) {
        const QSize panel = s.Panels.front().size();
        width = std::max(width, 2 * MarginPx + Columns * panel.width() + (Columns - 1) * GapPx);
        const int rows = (PanelCount + Columns - 1) / Columns;
        height += HeadingPx + rows * (CaptionPx + panel.height() + GapPx);
    }
    QImage sheet(width, height + MarginPx, QImage::Format_RGB32);
    sheet.fill(QColor(0xF4, 0xF4, 0xF4));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont headFont, captionFont;
    headFont.setPixelSize(30);
    headFont.setBold(true);
    captionFont.setPixelSize(18);
    int y = MarginPx;
    for (const TSection& s : sections) {
        const QSize panel = s.Panels.front().size();
        p.setFont(headFont);
        p.setPen(QColor(0x22, 0x22, 0x22));
        // The heading box stops 8 px short of HeadingPx, and bottom alignment leaves that gap
        // above the first caption.
        p.drawText(QRect(MarginPx, y, width - 2 * MarginPx, HeadingPx - 8), Qt::AlignLeft | Qt::AlignBottom,
                   QStringLiteral("Display at %1 % (board window %2 x %3)")
                       .arg(s.Scale)
                       .arg(panel.width())
                       .arg(panel.height()));
        y += HeadingPx;
        p.setFont(captionFont);
        for (int i = 0; i < PanelCount; ++i) {
            const int col = i % Columns, row = i / Columns;
            // Panel i goes to column i % 2 and row i / 2. Each row steps by caption, panel height
            // and gap.
            const int x = MarginPx + col * (panel.width() + GapPx);
            const int top = y + row * (CaptionPx + panel.height() + GapPx);
            p.drawText(QRect(x, top, panel.width(), CaptionPx), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromLatin1(Panels[i].Caption));
            p.drawImage(x, top + CaptionPx, s.Panels[std::size_t(i)]);
        }
        // Advances by the same row stride used when sizing the sheet, so the sections fill exactly
        // the height computed above.
        y += ((PanelCount + Columns - 1) / Columns) * (CaptionPx + panel.height() + GapPx);
    }
    p.end();
    if (!sheet.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "board-shot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
