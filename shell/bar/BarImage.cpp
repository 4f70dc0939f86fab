/*
 * Paints one bitmap stretched over the widget at its own opacity and passes mouse input to
 * optional callback fields, each run inside GuardEvent. The designed rectangle stays in logical
 * units and is mapped to physical pixels whenever it is set; after construction only its x
 * changes. A left press clears ClickCancelled, CancelClick may set it while the press runs, and
 * the release then calls OnMouseUp and, only if not cancelled and inside the widget, OnClick.
 */
#include "shell/bar/BarImage.h"

#include "platform/Guard.h"
#include "platform/Scale.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

TBarImage::TBarImage(QWidget* parent, const QRect& logicalRect, int scalePercent)
    : QWidget(parent), Logical(logicalRect), Scale(scalePercent < 1 ? 100 : scalePercent) {
    setAttribute(Qt::WA_TranslucentBackground);
    ApplyGeometry();
}

void TBarImage::SetBitmap(const QImage& bitmap) {
    Image = bitmap;
    update();
}

QRegion TBarImage::DrawnRegion() const {
    // With no bitmap or no size, the region is empty.
    if (Image.isNull() || size().isEmpty()) return {};
    // Scaled as paintEvent draws it; the alpha mask takes pixels of half opacity or more.
    const QImage scaled = Image.convertToFormat(QImage::Format_ARGB32)
                              .scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QRegion(QBitmap::fromImage(scaled.createAlphaMask(Qt::ThresholdAlphaDither)));
}

void TBarImage::SetOpacity(double opacity) {
    if (Alpha == opacity) return;
    Alpha = opacity;
    update();
}

void TBarImage::SetLogicalX(int x) {
    if (Logical.x() == x) return;
    Logical.moveLeft(x);
    ApplyGeometry();
}

bool TBarImage::Contains(const QPointF& p) const {
    // Half-open on the right and bottom, so a point on a shared edge belongs to only one of two
    // touching buttons.
    return p.x() >= Logical.x() && p.y() >= Logical.y() && p.x() < Logical.x() + Logical.width() &&
           p.y() < Logical.y() + Logical.height();
}

void TBarImage::ApplyGeometry() {
    setGeometry(ToPhysical(Logical.x(), Scale), ToPhysical(Logical.y(), Scale),
                ToPhysical(Logical.width(), Scale), ToPhysical(Logical.height(), Scale));
}

QPointF TBarImage::ToLogical(const QPointF& physical) const {
    // Example: at 150 percent the physical point (150, 75) maps to logical (100, 50).
    return physical * 100.0 / Scale;
}

void TBarImage::paintEvent(QPaintEvent*) {
    if (Image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(Alpha);
    painter.drawImage(rect(), Image);
}

void TBarImage::mousePressEvent(QMouseEvent* event) {
    // Handled on the press itself, not as Qt's context-menu event, which a press that is the
    // second of a double click never gets.
    if (event->button() == Qt::RightButton && OnContextMenu) {
        const QPoint at = event->globalPosition().toPoint();
        GuardEvent([&] { OnContextMenu(at); });
        return;
    }
    // Cleared on each press that gets here, so a cancel left over from an earlier drag cannot
    // swallow this press's click.
    ClickCancelled = false;
    if (event->button() == Qt::LeftButton && OnMouseDown) {
        const QPointF p = ToLogical(event->position());
        GuardEvent([&] { OnMouseDown(p); });
    }
}

void TBarImage::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove) {
        const QPointF p = ToLogical(event->position());
        GuardEvent([&] { OnMouseMove(p, event->buttons()); });
    }
}

void TBarImage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Read before the flag is cleared; a release outside the widget's own rectangle is no click.
    const bool click = !ClickCancelled && rect().contains(event->position().toPoint());
    ClickCancelled = false;
    if (OnMouseUp) GuardEvent([this] { OnMouseUp(); });
    if (click && OnClick) GuardEvent([this] { OnClick(); });
}
