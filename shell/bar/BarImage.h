#pragma once
// One image button of the bar: draws its bitmap scaled to its place with an opacity of its
// own, and reports presses, moves and clicks in its own logical units. A press that became a
// drag of the window does not also click.
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <functional>

class TBarImage : public QWidget {
    Q_OBJECT
public:
    // logicalRect: the designed place in the parent (logical units of the primary display).
    TBarImage(QWidget* parent, const QRect& logicalRect, int scalePercent);

    void SetBitmap(const QImage& bitmap);
    const QImage& Bitmap() const { return Image; }
    void SetOpacity(double opacity);
    double Opacity() const { return Alpha; }
    // The pixels the bitmap covers at the control's size (half opaque or more), in the
    // control's own coordinates: where the button shows when the window cannot blend.
    QRegion DrawnRegion() const;
    // The designed place; x can change (the row layout).
    QRect LogicalRect() const { return Logical; }
    void SetLogicalX(int x);
    // The control's hit test in its parent's logical units.
    bool Contains(const QPointF& parentLogical) const;
    // The press running now turned into a drag: its release is no click.
    void CancelClick() { ClickCancelled = true; }

    std::function<void()> OnClick;
    std::function<void(const QPointF& logical)> OnMouseDown;
    std::function<void(const QPointF& logical, Qt::MouseButtons buttons)> OnMouseMove;
    std::function<void()> OnMouseUp;
    // A press of the right button at a place of the screen (physical pixels), also the second
    // of a double click.
    std::function<void(const QPoint& screen)> OnContextMenu;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF ToLogical(const QPointF& physical) const;
    void ApplyGeometry();
    QImage Image;
    double Alpha = 1.0;
    QRect Logical;
    int Scale = 100;
    bool ClickCancelled = false;
};
