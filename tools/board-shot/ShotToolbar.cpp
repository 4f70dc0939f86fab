/*
 * Paints a still picture of the board toolbar and one open popup onto the caller's painter;
 * nothing here reacts. Button faces come from ToolbarBitmaps at the 100 % geometry times the
 * scale, truncated to whole pixels. The popup is drawn in its own units under a translate and a
 * float scale, so it may land on fractional positions. The state decides which buttons are faded
 * or highlighted and which popup choices get a frame. LookOf and DrawPopupContents are keyed on
 * the same popup value, and the painter's state is saved and restored around everything.
 */
#include "tools/board-shot/ShotToolbar.h"

#include "board/render/BoardResources.h"
#include "core/Resources.h"
#include "res/gen/Palette.h"

#include <QFont>
#include <vector>

namespace {

// Toolbar geometry at 100 %: the bar, the buttons' x by tag, the page label.
constexpr int BarWidth = 620, BarHeight = 48;
constexpr int ButtonWidth = 60, ButtonHeight = 48;
// Indexed by tag, so its order must follow the tag enum below. The 80 px between Prior at 0 and
// Next at 140 hold the page label at LabelX 60.
constexpr int ButtonX[ToolbarButtonCount] = {0, 140, 200, 260, 320, 380, 440, 500, 560};
constexpr int LabelX = 60, LabelY = 6, LabelWidth = 80, LabelHeight = 32, LabelFontPx = 24;
enum { TagPrior, TagNext, TagCreate, TagBoard, TagPen, TagEraser, TagUndo, TagSave, TagClose };
// A disabled button is drawn faded, as the framework draws a disabled control.
constexpr double DisabledOpacity = 0.6;

// Popup contents in the popup's own units.
constexpr int PopupHeight = 82, PopupLabelY = 9, PopupLabelHeight = 17, PopupLabelFontPx = 14;
// The frame is 2 units larger than a choice on each side: y 39 to 69 around 41 to 67, and x
// starting at the choice minus 2.
constexpr int ChoiceY = 41, ChoiceSide = 26, FrameY = 39, FrameSide = 30;
constexpr int SwatchRadius = 3;

struct TLabel {
    int X, Width;
    const char* Text;
    bool Centred;
};
struct TChoice {
    int X;
    const char* Image; // option image, or null for a drawn swatch or width
};
// A popup's width in its own units, the toolbar tag it is centred above, and its text labels.
struct TPopupLook {
    int Width;
    int Button; // the toolbar button it opens from
    std::vector<TLabel> Labels;
};

TPopupLook LookOf(TShotPopup popup) {
    switch (popup) {
    case TShotPopup::Pen:
        return {449, TagPen, {{8, 60, "颜色", false}, {244, 60, "粗细", false}, {376, 60, "笔型", false}}};
    case TShotPopup::Eraser:
        return {125, TagEraser, {{6, 32, "块擦", true}, {42, 32, "圈擦", true}, {86, 32, "清屏", true}}};
    case TShotPopup::Board:
        return {408,
                TagBoard,
                {{8, 60, "背景", false}, {172, 60, "网格类型", false}, {300, 60, "网格大小", false}}};
    case TShotPopup::Save:
        return {125, TagSave, {{6, 67, "本地磁盘", false}, {86, 32, "网盘", true}}};
    }
    return {};
}

// The 0.5 offset puts the 1 px outline on pixel centres, and FrameSide - 1 makes it span 30 units.
// It is drawn before the choice, so the image or swatch covers the white fill.
void Frame(QPainter& p, int choiceX) {
    // The default rectangle look: white with a black outline, 2 pixels around the choice.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(choiceX - 2 + 0.5, FrameY + 0.5, FrameSide - 1, FrameSide - 1));
}

void Option(QPainter& p, int x, const char* name) {
    // Loads the named bitmap on each call and stretches it into the 26 x 26 choice cell.
    p.drawImage(QRect(x, ChoiceY, ChoiceSide, ChoiceSide), LoadResBitmap(QString::fromLatin1(name)));
}

// The chosen indices in the state address these position arrays directly, so each must lie in
// range: six colours, three widths, two models and three eraser choices.
void DrawPopupContents(QPainter& p, TShotPopup popup, const TShotToolbarState& s) {
    switch (popup) {
    case TShotPopup::Pen: {
        const int colorX[] = {9, 45, 81, 117, 153, 189}, widthX[] = {247, 283, 319}, modelX[] = {377, 413};
        // The swatches use the named colours; the green one is darker than the green pen.
        const QRgb swatches[] = {0xFFFF0000, 0xFF0000FF, 0xFF008000, 0xFFFFFF00, 0xFFFFFFFF, 0xFFFF00FF};
        const int circles[] = {12, 16, 20};
        Frame(p, colorX[s.PenColor]);
        Frame(p, widthX[s.PenWidth]);
        Frame(p, modelX[s.PenModel]);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 6; ++i) {
            p.setBrush(QColor::fromRgba(swatches[i]));
            p.drawRoundedRect(QRectF(colorX[i], ChoiceY, ChoiceSide, ChoiceSide), SwatchRadius, SwatchRadius);
        }
        p.setBrush(Qt::black);
        for (int i = 0; i < 3; ++i) {
            // Each width dot is centred in the cell: the 12 unit dot starts 13 - 6 = 7 units in.
            const double d = circles[i], c = ChoiceSide / 2.0;
            p.drawEllipse(QRectF(widthX[i] + c - d / 2, ChoiceY + c - d / 2, d, d));
        }
        for (int i = 0; i < PenModelCount; ++i)
            Option(p, modelX[i], PenModelNames[i]);
        break;
    }
    case TShotPopup::Eraser: {
        const int x[] = {9, 45, 89};
        Frame(p, x[s.Eraser]);
        for (int i = 0; i < EraserChoiceCount; ++i)
            Option(p, x[i], EraserNames[i]);
        break;
    }
    case TShotPopup::Board: {
        const int bkgX[] = {9, 45, 81, 117}, typeX[] = {173, 209, 245}, sizeX[] = {301, 337, 373};
        Frame(p, bkgX[s.Bkg]);
        Frame(p, typeX[s.GridType]);
        Frame(p, sizeX[s.GridSize]);
        for (int i = 0; i < BkgKindCount; ++i)
            Option(p, bkgX[i], BkgNames[i]);
        for (int i = 0; i < GridTypeCount; ++i)
            Option(p, typeX[i], GridTypeNames[i]);
        for (int i = 0; i < GridSizeCount; ++i)
            Option(p, sizeX[i], GridSizeNames[i]);
        break;
    }
    case TShotPopup::Save:
        // The save popup marks no choice, so it draws no frame.
        Option(p, 29, "SM_LOCAL");
        Option(p, 89, "SM_NET");
        break;
    }
}

} // namespace

void DrawShotToolbar(QPainter& p, QSize window, const TShotToolbarState& s) {
    const int scale = s.ScalePercent;
    const auto px = [scale](int v) { return v * scale / 100; };
    // The bar is centred along the window's bottom edge: at 100 % in a 960 x 540 window it spans x
    // 170 to 790 and y 492 to 540.
    const QRect bar((window.width() - px(BarWidth)) / 2, window.height() - px(BarHeight), px(BarWidth),
                    px(BarHeight));
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(bar, palette::ToolbarBackdrop);

    // The eraser popup highlights the eraser button; every other popup leaves the pen highlighted.
    const bool penTool = s.Popup != TShotPopup::Eraser;
    for (int tag = 0; tag < ToolbarButtonCount; ++tag) {
        bool over = false, enabled = true;
        switch (tag) {
        case TagPrior:
            // Prior needs a page before this one and Next needs one after it, so page 1 of 8 fades
            // Prior only.
            enabled = s.BoardEnabled && s.PageNumber > 1;
            break;
        case TagNext:
            enabled = s.BoardEnabled && s.PageNumber < s.PageCount;
            break;
        case TagBoard:
            enabled = s.BoardEnabled;
            over = s.Popup == TShotPopup::Board;
            break;
        case TagPen:
            over = penTool;
            break;
        case TagEraser:
            over = !penTool;
            break;
        case TagSave:
            over = s.Popup == TShotPopup::Save;
            break;
        default:
            break;
        }
        p.setOpacity(enabled ? 1.0 : DisabledOpacity);
        // Face index 1 is the highlighted one.
        p.drawImage(QRect(bar.left() + px(ButtonX[tag]), bar.top(), px(ButtonWidth), px(ButtonHeight)),
                    ToolbarBitmaps[tag][over ? 1 : 0]);
    }
    // Reset so the label and the popup are never drawn faded.
    p.setOpacity(1.0);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(px(LabelFontPx));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(bar.left() + px(LabelX), bar.top() + px(LabelY), px(LabelWidth), px(LabelHeight)),
               Qt::AlignCenter, QStringLiteral("%1/%2").arg(s.PageNumber).arg(s.PageCount));

    // The popup, centred above its button at the float scale, its bottom on the bar's top.
    const TPopupLook look = LookOf(s.Popup);
    const double f = scale / 100.0;
    // Mixes the truncated button position with the float scale. The pen popup at 100 % gets left
    // 170 + 320 + 30 - 224.5 = 295.5 and top 492 - 82 = 410.
    const double left = bar.left() + px(ButtonX[look.Button]) + px(ButtonWidth) * 0.5 - look.Width * 0.5 * f;
    const double top = bar.top() - PopupHeight * f;
    p.translate(left, top);
    p.scale(f, f);
    p.fillRect(QRectF(0, 0, look.Width, PopupHeight), palette::PopupBackdrop);
    DrawPopupContents(p, s.Popup, s);
    // Same font family, now sized in popup units because the painter is scaled.
    font.setPixelSize(PopupLabelFontPx);
    p.setFont(font);
    p.setPen(Qt::black);
    for (const TLabel& l : look.Labels)
        p.drawText(QRectF(l.X, PopupLabelY, l.Width, PopupLabelHeight),
                   (l.Centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
                   QString::fromUtf8(l.Text));
    p.restore();
}
