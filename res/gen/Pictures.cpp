#include "res/gen/Pictures.h"

#include "res/gen/Glyphs.h"
#include "res/gen/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <cmath>
#include <map>

namespace {

QImage Blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QString Str(std::string_view v) {
    return QString::fromLatin1(v.data(), qsizetype(v.size()));
}

// Round bar button: a brand disc with a white ring and a white glyph. Lit: lighter disc,
// accent ring.
// The small collapse button gets a larger, bolder glyph to stay readable at 30 px.
QImage BarButton(int side, Glyph glyph, bool lit, bool small = false) {
    QImage img = Blank(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side;
    const double ring = s * (lit ? 0.05 : 0.035);
    const QPointF c(s / 2, s / 2);
    const double r = s / 2 - ring / 2 - s * 0.02;
    p.setPen(QPen(lit ? palette::Accent : QColor(255, 255, 255, 230), ring));
    p.setBrush(lit ? palette::BrandLight : palette::Brand);
    p.drawEllipse(c, r, r);
    const double box = s * (small ? 0.62 : 0.52);
    DrawGlyph(p, glyph, QRectF(c.x() - box / 2, c.y() - box / 2, box, box), Qt::white, small ? 2.8 : 2.0);
    return img;
}

// Board toolbar face: a white glyph on the toolbar; lit (popup open, tool chosen, pointer
// over): on a brand tile, red for the close button.
QImage ToolbarFace(int w, int h, Glyph glyph, bool lit, bool danger) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = h / 48.0;
    if (lit) {
        const QRectF tile(w / 2.0 - 23 * u, h / 2.0 - 21 * u, 46 * u, 42 * u);
        p.setPen(Qt::NoPen);
        p.setBrush(danger ? palette::Danger : palette::Brand);
        p.drawRoundedRect(tile, 8 * u, 8 * u);
    }
    const double box = 28 * u;
    DrawGlyph(p, glyph, QRectF(w / 2.0 - box / 2, h / 2.0 - box / 2, box, box),
              lit ? QColor(Qt::white) : QColor(235, 242, 252), 2.0);
    return img;
}

// Popup choice: a white tile with an ink glyph.
QImage OptionTile(int side, Glyph glyph) {
    QImage img = Blank(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette::TileBorder, 1));
    p.setBrush(palette::Paper);
    p.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), side * 0.16, side * 0.16);
    const double box = side * 0.76;
    DrawGlyph(p, glyph, QRectF((side - box) / 2, (side - box) / 2, box, box), palette::Ink, 2.2);
    return img;
}

// Popup choice of a board colour: the board itself with a stroke of chalk (or ink).
QImage BoardSwatch(int side, const QColor& board, const QColor& chalk) {
    QImage img = Blank(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette::TileBorder, 1));
    p.setBrush(board);
    p.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), side * 0.16, side * 0.16);
    const double k = side / 26.0;
    QPainterPath chalkLine(QPointF(6 * k, 16 * k));
    chalkLine.cubicTo(9 * k, 10 * k, 12 * k, 10 * k, 13 * k, 14 * k);
    chalkLine.cubicTo(14 * k, 18 * k, 17 * k, 17 * k, 20 * k, 10 * k);
    p.setPen(QPen(chalk, 1.8 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chalkLine);
    return img;
}

// Soft-pen stamp: pure white, the nib in alpha: a point in the top-left corner widening
// along the diagonal to a round end in the bottom-right corner. Pens tint it by AND with
// their colour, so the colour channels must stay white wherever alpha is not zero.
QImage Stamp(int side) {
    const double s = side;
    const QPointF tip(s * 0.14, s * 0.14);
    const double r = s * 0.35;
    const QPointF centre(s - r - s * 0.02, s - r - s * 0.02);
    const QLineF axis(tip, centre);
    const double d = axis.length();
    const double halfAngle = std::asin(r / d);
    const double reach = std::sqrt(d * d - r * r);
    const double theta = std::atan2(centre.y() - tip.y(), centre.x() - tip.x());
    const QPointF t1 = tip + reach * QPointF(std::cos(theta + halfAngle), std::sin(theta + halfAngle));
    const QPointF t2 = tip + reach * QPointF(std::cos(theta - halfAngle), std::sin(theta - halfAngle));
    QPainterPath cone;
    cone.addPolygon(QPolygonF({tip, t1, t2, tip}));
    QPainterPath disc;
    disc.addEllipse(centre, r, r);
    const QPainterPath nib = cone.united(disc);

    QImage cover = Blank(side, side);
    {
        QPainter p(&cover);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(nib);
    }
    QImage img(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            img.setPixel(x, y, qRgba(255, 255, 255, qAlpha(cover.pixel(x, y))));
    return img;
}

// Grid tile for the board: transparent, lines along its top (and left) edges so tiles join
// into one grid; the squared grid also gets dashed middle lines.
QImage GridTile(int side, bool tian) {
    QImage img = Blank(side, side);
    QPainter p(&img);
    const int line = 2;
    const QColor solid = palette::GridLine;
    p.fillRect(0, 0, side, line, solid);
    if (!tian) return img;
    p.fillRect(0, line, line, side - line, solid);
    QColor dashed = solid;
    dashed.setAlpha(solid.alpha() * 3 / 4);
    constexpr int DashesPerTile = 6;
    const int mid = side / 2 - line / 2;
    for (int i = 0; i < DashesPerTile; ++i) {
        const int from = i * side / DashesPerTile;
        const int to = (i + 1) * side / DashesPerTile;
        const int gap = (to - from) * 2 / 5;
        const int a = from + gap / 2, b = to - (gap - gap / 2);
        // Keep clear of the solid edge lines.
        const int a2 = std::max(a, line + 1);
        if (b > a2) {
            p.fillRect(a2, mid, b - a2, line, dashed);
            p.fillRect(mid, a2, line, b - a2, dashed);
        }
    }
    return img;
}

// The brand mark: the bridge on a brand tile.
QImage Logo(int side) {
    QImage img = Blank(side, side);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::Brand);
    const double m = side * 0.03;
    p.drawRoundedRect(QRectF(m, m, side - 2 * m, side - 2 * m), side * 0.22, side * 0.22);
    const double box = side * 0.66;
    DrawGlyph(p, Glyph::Bridge, QRectF((side - box) / 2, (side - box) / 2 + side * 0.01, box, box), Qt::white,
              2.0);
    return img;
}

// The about box's close mark: a white cross on a red plate, like a window's close button.
QImage CloseMark(int w, int h) {
    QImage img = Blank(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, w, h), palette::Danger);
    const double box = h * 0.62;
    DrawGlyph(p, Glyph::Close, QRectF((w - box) / 2, (h - box) / 2, box, box), Qt::white, 2.2);
    return img;
}

const std::map<QString, Glyph>& BarGlyphs() {
    static const std::map<QString, Glyph> m = {
        {"RUD", Glyph::Bridge},      {"QX", Glyph::Quadrix},      {"ANNOTATE", Glyph::Annotate},
        {"BOARD", Glyph::Board},     {"TEAM", Glyph::Team},       {"QUADRIX", Glyph::Quadrix},
        {"PPTUP", Glyph::SlideBack}, {"CHECKIN", Glyph::Checkin},
    };
    return m;
}

const std::map<QString, Glyph>& ToolbarGlyphs() {
    static const std::map<QString, Glyph> m = {
        {"PRIOR", Glyph::ChevronLeft}, {"NEXT", Glyph::ChevronRight}, {"CREATE", Glyph::NewPage},
        {"BOARD", Glyph::Board},       {"PEN", Glyph::Pencil},        {"ERASER", Glyph::Eraser},
        {"UNDO", Glyph::Undo},         {"SAVE", Glyph::Save},         {"CLOSE", Glyph::Close},
    };
    return m;
}

const std::map<QString, Glyph>& OptionGlyphs() {
    static const std::map<QString, Glyph> m = {
        {"PM_SOFT", Glyph::Brush},     {"PM_HARD", Glyph::Pencil},      {"EM_RECT", Glyph::Eraser},
        {"EM_TRAP", Glyph::Lasso},     {"EM_CLEAN", Glyph::Trash},      {"BM_SCREEN", Glyph::Monitor},
        {"BT_NONE", Glyph::GridNone},  {"BT_TIAN", Glyph::GridTian},    {"BT_XIAN", Glyph::GridXian},
        {"BS_XIAO", Glyph::GridSmall}, {"BS_ZHONG", Glyph::GridMiddle}, {"BS_DA", Glyph::GridLarge},
        {"SM_LOCAL", Glyph::Folder},   {"SM_NET", Glyph::Cloud},
    };
    return m;
}

} // namespace

QImage RenderResImage(const ResImageEntry& entry, QString& error) {
    const QString name = Str(entry.Name);
    const QStringList parts = name.split('_');
    const int w = entry.Width, h = entry.Height;
    auto fail = [&](const char* why) {
        error = name + ": " + why;
        return QImage();
    };
    switch (entry.Family) {
    case ResImageFamily::BarButton: {
        // MB_<BUTTON>_<SET>_<STATE>
        if (parts.size() != 4 || parts[0] != "MB") return fail("not MB_<BUTTON>_<SET>_<STATE>");
        const bool lit = parts[3] == "OVER";
        if (parts[1] == "MIN") return BarButton(w, lit ? Glyph::Plus : Glyph::Minus, lit, true);
        const auto it = BarGlyphs().find(parts[1]);
        if (it == BarGlyphs().end()) return fail("no picture for this bar button");
        return BarButton(w, it->second, lit);
    }
    case ResImageFamily::BarImage: {
        // BAR_<BUTTON>_<SET>: the bar buttons' resting faces.
        if (parts.size() != 3 || parts[0] != "BAR") return fail("not BAR_<BUTTON>_<SET>");
        if (parts[1] == "HIDE") return BarButton(w, Glyph::Minus, false, true);
        const auto it = BarGlyphs().find(parts[1]);
        if (it == BarGlyphs().end()) return fail("no picture for this bar image");
        return BarButton(w, it->second, false);
    }
    case ResImageFamily::Toolbar: {
        // ANNOTATE_<BUTTON>_<STATE>_<SET>
        if (parts.size() != 4 || parts[0] != "ANNOTATE") return fail("not ANNOTATE_<BUTTON>_<STATE>_<SET>");
        const auto it = ToolbarGlyphs().find(parts[1]);
        if (it == ToolbarGlyphs().end()) return fail("no picture for this toolbar button");
        return ToolbarFace(w, h, it->second, parts[2] == "OVER", parts[1] == "CLOSE");
    }
    case ResImageFamily::Stamp:
        if (w != h) return fail("stamps are square");
        return Stamp(w);
    case ResImageFamily::GridTile:
        if (name.startsWith("BOARD_BKG_TIAN")) return GridTile(w, true);
        if (name.startsWith("BOARD_BKG_XIAN")) return GridTile(w, false);
        return fail("no picture for this grid tile");
    case ResImageFamily::Option: {
        if (name == "BM_GREEN") return BoardSwatch(w, palette::BoardGreen, QColor(255, 255, 255, 220));
        if (name == "BM_BLACK") return BoardSwatch(w, palette::BoardBlack, QColor(255, 255, 255, 220));
        if (name == "BM_WHITE") return BoardSwatch(w, palette::BoardWhite, palette::Ink);
        const auto it = OptionGlyphs().find(name);
        if (it == OptionGlyphs().end()) return fail("no picture for this option");
        return OptionTile(w, it->second);
    }
    case ResImageFamily::About:
        if (name.startsWith("ABOUT_LOGO_")) return Logo(w);
        if (name.startsWith("ABOUT_CLOSE_")) return CloseMark(w, h);
        return fail("no picture for this about-box image");
    case ResImageFamily::AppIcon:
        return Logo(w);
    }
    return fail("unknown family");
}
