/*
 * Paints the board's toolbar widgets and routes their clicks. The bar paints a translucent fill
 * and swallows mouse presses. The buttons draw the toolbar bitmap picked by their tag and face
 * index. The popups hold a list of items in designed units at a fractional place and scale.
 * ApplyGeometry sizes each popup widget to cover every pixel it touches, and paintEvent translates
 * and scales the painter so items draw at their design rectangles. Clicks are mapped back to
 * design units, and the topmost item with a handler fires on a left release over the same item it
 * was pressed on.
 */
#include "board/ui/BoardWidgets.h"

#include "board/render/BoardResources.h"
#include "board/ui/BoardLayout.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {

// A disabled control is drawn faded, as the form library draws it.
constexpr double DisabledOpacity = 0.6;
// This is the grey behind every popup's items.
constexpr QRgb PopupFill = 0xFFCCCCCC;
// A plain rectangle's default look: light grey fill, thin black edge.
constexpr QRgb DefaultRectFill = 0xFFE0E0E0;
constexpr QRgb DefaultRectStroke = 0xFF000000;
constexpr double DefaultStrokeWidth = 1.0;
constexpr double SwatchCornerRadius = 3.0;
constexpr int CaptionFontPx = 14;

} // namespace

void TBoardBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(BarFillArgb));
}

// Accepting the press keeps it from propagating to the board window underneath, so clicks between
// buttons draw nothing.
void TBoardBar::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void TBoardBar::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

TBoardButton::TBoardButton(QWidget* parent, int tag) : QWidget(parent), Tag(tag) {
    setAttribute(Qt::WA_Hover);
}

void TBoardButton::SetFace(int face) {
    // Setting the same face again costs no repaint.
    if (face == FaceIndex) return;
    FaceIndex = face;
    update();
}

void TBoardButton::paintEvent(QPaintEvent*) {
    // The bitmaps are indexed by tag and face; a missing bitmap leaves the button blank.
    const QImage& face = ToolbarBitmaps[Tag][FaceIndex];
    if (face.isNull()) return;
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(DisabledOpacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), face);
}

void TBoardButton::mousePressEvent(QMouseEvent* event) {
    // Only a left press arms the click; any other press disarms it.
    Pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TBoardButton::mouseReleaseEvent(QMouseEvent* event) {
    // A click is a press and a release of the left button over the button.
    const bool click =
        Pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    Pressed = false;
    event->accept();
    if (click && OnClick) OnClick();
}

void TBoardButton::enterEvent(QEnterEvent*) {
    if (OnEnter) OnEnter();
}

void TBoardButton::leaveEvent(QEvent*) {
    if (OnLeave) OnLeave();
}

TBoardPopup::TBoardPopup(QWidget* parent, QSizeF designSize) : QWidget(parent), DesignSize(designSize) {
    ApplyGeometry();
}

TPopupItem* TBoardPopup::Add(TPopupItem item) {
    Items.push_back(std::move(item));
    update();
    // The pointer refers to the stored item, so later changes through it show on the next paint.
    return &Items.back();
}

void TBoardPopup::SetScale(double scale) {
    ScaleFactor = scale;
    ApplyGeometry();
}

void TBoardPopup::SetPos(QPointF pos) {
    Place = pos;
    ApplyGeometry();
}

QRectF TBoardPopup::OnScreenRect() const {
    return {Place, DesignSize * ScaleFactor};
}

void TBoardPopup::ApplyGeometry() {
    // The widget covers every pixel the scaled popup touches; the painting starts at the
    // fractional place inside it.
    const QRectF drawn = OnScreenRect();
    const int left = int(std::floor(drawn.left()));
    const int top = int(std::floor(drawn.top()));
    // For example, a place of (736.4, 500.2) and a 408 x 82 popup at scale 1.25 give the rect
    // (736.4, 500.2, 510, 102.5). The geometry becomes left 736, top 500, width 1247 - 736 = 511
    // and height 603 - 500 = 103.
    setGeometry(left, top, int(std::ceil(drawn.right())) - left, int(std::ceil(drawn.bottom())) - top);
    update();
}

TPopupItem* TBoardPopup::ChoiceAt(QPointF parentPoint) const {
    // The parent point is converted to design units. The search walks from the last item added, so
    // a later item wins an overlap, and items without a handler are skipped.
    const QPointF design = (parentPoint - Place) / ScaleFactor;
    for (auto it = Items.rbegin(); it != Items.rend(); ++it)
        if (it->OnClick && it->Rect.contains(design)) return const_cast<TPopupItem*>(&*it);
    return nullptr;
}

void TBoardPopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // This applies the fractional offset between the popup's place and the whole-pixel widget
    // origin.
    painter.translate(Place - QPointF(geometry().topLeft()));
    painter.scale(ScaleFactor, ScaleFactor);
    painter.fillRect(QRectF(QPointF(0, 0), DesignSize), QColor::fromRgba(PopupFill));

    const QPen edge(QColor::fromRgba(DefaultRectStroke), DefaultStrokeWidth);
    const qreal half = DefaultStrokeWidth / 2;
    QFont font = painter.font();
    font.setPixelSize(CaptionFontPx);
    painter.setFont(font);
    for (const TPopupItem& item : Items) {
        // An edge lies inside its rectangle, as the form library draws it.
        const QRectF inner = item.Rect.adjusted(half, half, -half, -half);
        switch (item.Kind) {
        case TPopupItem::Caption:
            painter.setPen(Qt::black);
            painter.drawText(item.Rect, (item.Centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
                             item.Text);
            break;
        case TPopupItem::Frame:
            painter.setPen(edge);
            painter.setBrush(QColor::fromRgba(DefaultRectFill));
            painter.drawRect(inner);
            break;
        case TPopupItem::Swatch:
            painter.setPen(edge);
            painter.setBrush(item.Fill);
            painter.drawRoundedRect(inner, SwatchCornerRadius, SwatchCornerRadius);
            break;
        case TPopupItem::WidthChoice: {
            painter.setPen(edge);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(inner);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            const double r = item.CircleDiameter / 2;
            // The circle is centred in the choice, with a radius of half its designed diameter.
            painter.drawEllipse(item.Rect.center(), r, r);
            break;
        }
        case TPopupItem::Picture:
            if (!item.Image.isNull()) painter.drawImage(item.Rect, item.Image);
            break;
        }
    }
}

void TBoardPopup::mousePressEvent(QMouseEvent* event) {
    // Event positions are local to the widget; adding its top-left gives the parent coordinates
    // that ChoiceAt expects.
    PressedItem = ChoiceAt(event->position() + QPointF(geometry().topLeft()));
    event->accept();
}

void TBoardPopup::mouseReleaseEvent(QMouseEvent* event) {
    TPopupItem* item = ChoiceAt(event->position() + QPointF(geometry().topLeft()));
    // The click fires only if the release lands on the item pressed and uses the left button.
    // Releasing elsewhere cancels it.
    const bool click = item && item == PressedItem && event->button() == Qt::LeftButton;
    PressedItem = nullptr;
    event->accept();
    if (click) item->OnClick(item->Tag);
}
