// contact-sheet OUT.png
// Writes one PNG showing every image of the compiled-in set with its name, grouped by
// family: each image on the board toolbar's dark colour and on the popups' light grey,
// grid tiles tiled on the green, black and white boards.
#include "res/ImageNames.h"
#include "res/ResImages.h"
#include "res/gen/Palette.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <vector>

namespace {

// Fixed sheet width: rows wrap before the right margin, and the height follows from the layout.
constexpr int SheetWidthPx = 2200;
constexpr int MarginPx = 24;
constexpr int PadPx = 6;      // backdrop around an image
constexpr int GapPx = 14;     // between cells
constexpr int LabelPx = 16;   // name line under a cell
constexpr int HeadingPx = 36; // family heading
constexpr int TileRepeat = 3; // grid tiles: 3 x 3 on each board colour

// Heading text for each family; a value not listed gets an empty heading.
const char* FamilyTitle(ResImageFamily f) {
    switch (f) {
    case ResImageFamily::BarButton:
        return "Bar buttons (MB_*)";
    case ResImageFamily::Toolbar:
        return "Board toolbar faces (ANNOTATE_*)";
    case ResImageFamily::Stamp:
        return "Soft-pen stamps (DOT_*)";
    case ResImageFamily::GridTile:
        return "Grid tiles (on green, black, white boards)";
    case ResImageFamily::Option:
        return "Popup choices";
    case ResImageFamily::BarImage:
        return "Bar form images (BAR_*)";
    case ResImageFamily::About:
        return "About box";
    case ResImageFamily::AppIcon:
        return "Application icon";
    }
    return "";
}

// One image to place. Box is set by the layout pass in main and read back for painting.
struct Cell {
    QString Name;
    QImage Image;
    ResImageFamily Family;
    QRect Box; // placed cell, label included
};

// Must match what PaintBody draws. A 32 x 32 grid tile gives 3 x (96 + 14) = 330 by 96. A 24 x 24
// image gives two 36 x 36 backdrops with 6 between: 78 by 36.
QSize BodySize(const Cell& c) {
    const QSize s = c.Image.size();
    if (c.Family == ResImageFamily::GridTile)
        return {3 * (s.width() * TileRepeat + GapPx), s.height() * TileRepeat};
    return {2 * (s.width() + 2 * PadPx) + PadPx, s.height() + 2 * PadPx};
}

void PaintBody(QPainter& p, const Cell& c, QPoint at) {
    const QImage& img = c.Image;
    if (c.Family == ResImageFamily::GridTile) {
        const QColor boards[] = {palette::BoardGreen, palette::BoardBlack, palette::BoardWhite};
        const int w = img.width() * TileRepeat, h = img.height() * TileRepeat;
        for (int b = 0; b < 3; ++b) {
            const QPoint o = at + QPoint(b * (w + GapPx), 0);
            p.fillRect(QRect(o, QSize(w, h)), boards[b]);
            for (int y = 0; y < TileRepeat; ++y)
                for (int x = 0; x < TileRepeat; ++x)
                    p.drawImage(o + QPoint(x * img.width(), y * img.height()), img);
        }
        return;
    }
    const QSize back(img.width() + 2 * PadPx, img.height() + 2 * PadPx);
    p.fillRect(QRect(at, back), palette::ToolbarBackdrop);
    p.drawImage(at + QPoint(PadPx, PadPx), img);
    // The light backdrop starts PadPx after the dark one.
    const QPoint light = at + QPoint(back.width() + PadPx, 0);
    p.fillRect(QRect(light, back), palette::PopupBackdrop);
    p.drawImage(light + QPoint(PadPx, PadPx), img);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: contact-sheet OUT.png\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InitResImages();

    QFont labelFont;
    labelFont.setPixelSize(12);
    QFont headFont;
    headFont.setPixelSize(20);
    headFont.setBold(true);
    const QFontMetrics fm(labelFont);

    std::vector<Cell> cells;
    QStringList missing;
    for (const ResImageEntry& entry : ResImages) {
        const QString name = QString::fromLatin1(entry.Name.data(), qsizetype(entry.Name.size()));
        QImage img(ResImagePath(entry.Name));
        // A missing image becomes a magenta block of the manifest's size, so the layout keeps its
        // place. Its name is recorded for the red label and the exit status.
        if (img.isNull()) {
            missing << name;
            img = QImage(entry.Width, entry.Height, QImage::Format_ARGB32);
            img.fill(Qt::magenta);
        }
        cells.push_back({name, img, entry.Family, {}});
    }

    // Layout: families in manifest order, each under its heading, cells flowing in rows.
    struct Heading {
        ResImageFamily Family;
        int Y;
    };
    std::vector<Heading> headings;
    int x = MarginPx, y = MarginPx, rowH = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        Cell& c = cells[i];
        // A heading starts whenever the family differs from the previous cell's, so a family that
        // appears again later gets a second heading.
        if (i == 0 || cells[i - 1].Family != c.Family) {
            // Drops below the previous family's last row; the first heading sits at the top
            // margin.
            if (i != 0) y += rowH + GapPx;
            headings.push_back({c.Family, y});
            y += HeadingPx;
            x = MarginPx;
            rowH = 0;
        }
        const QSize body = BodySize(c);
        // A cell is as wide as its body or its name, whichever is wider.
        const int w = std::max(body.width(), fm.horizontalAdvance(c.Name));
        const int h = body.height() + LabelPx;
        // Wraps when the cell would cross the right margin, but never at the start of a row. A
        // cell wider than the sheet is still placed, alone on its row.
        if (x + w > SheetWidthPx - MarginPx && x > MarginPx) {
            x = MarginPx;
            y += rowH + GapPx;
            rowH = 0;
        }
        c.Box = QRect(x, y, w, h);
        x += w + GapPx;
        rowH = std::max(rowH, h);
    }
    // y is the top of the last row, so that row's height and the bottom margin are added.
    const int height = y + rowH + MarginPx;

    QImage sheet(SheetWidthPx, height, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xF4, 0xF4, 0xF4));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QColor(0x22, 0x22, 0x22));
    p.setFont(headFont);
    for (const Heading& h : headings)
        p.drawText(QRect(MarginPx, h.Y, SheetWidthPx - 2 * MarginPx, HeadingPx - 8),
                   Qt::AlignLeft | Qt::AlignBottom, FamilyTitle(h.Family));
    p.setFont(labelFont);
    for (const Cell& c : cells) {
        PaintBody(p, c, c.Box.topLeft());
        // The name goes right under the body, in the LabelPx line reserved in Box.
        const int bodyH = BodySize(c).height();
        // Names of images that failed to load are drawn in red.
        p.setPen(missing.contains(c.Name) ? QColor(Qt::red) : QColor(0x33, 0x33, 0x33));
        p.drawText(QRect(c.Box.left(), c.Box.top() + bodyH, c.Box.width(), LabelPx),
                   Qt::AlignLeft | Qt::AlignVCenter, c.Name);
    }
    p.end();

    // The sheet is written even when images are missing; the missing list then makes the exit
    // status 1 after the save.
    if (!sheet.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "contact-sheet: cannot write %s\n", argv[1]);
        return 1;
    }
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "contact-sheet: missing images (magenta): %s\n", qPrintable(missing.join(", ")));
        return 1;
    }
    return 0;
}
