#pragma once
// The few drawing calls the board's renderer makes, behind one small interface: the renderer
// decides every position and size, the canvas only puts pixels down. The board window and the
// page export draw through TPainterCanvas; tests put a recording canvas in its place to check
// the geometry exactly, and a TPainterCanvas on a QImage to check the pixels.
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QSize>

class QPainter;

class IInkCanvas {
public:
    virtual ~IInkCanvas() = default;

    // Width and height in pixels.
    virtual QSize Size() const = 0;
    // Every pixel inside the clip (all of them when there is none) becomes color.
    virtual void Fill(QRgb color) = 0;
    // The whole image into target, nearest-neighbour sampling, opacity 1 (source over).
    virtual void DrawImage(const QImage& image, const QRect& target) = 0;
    // A soft-pen stamp: the same pixels as DrawImage, which it stands for by default.
    virtual void DrawStamp(const QImage& stamp, const QRect& target) { DrawImage(stamp, target); }
    // Where drawing can still show: the whole canvas unless it was limited. Draws that miss it
    // may be skipped.
    virtual QRect Bounds() const { return QRect(QPoint(0, 0), Size()); }
    // Strokes path with pen, edges smoothed; a curve that turns back on itself is inked whole.
    virtual void StrokePath(const QPainterPath& path, const QPen& pen) = 0;
    // A rectangle's outline with pen, no fill.
    virtual void DrawFrame(const QRectF& rect, const QPen& pen) = 0;
    // Later draws touch only the pixels inside the clip (and inside Bounds): whole pixels, no
    // smoothed edge. A polygon is filled by the non-zero rule, so a lasso that loops twice
    // erases its inside.
    virtual void SetClip(const QRect& rect) = 0;
    virtual void SetClip(const QPolygonF& polygon) = 0;
    virtual void ResetClip() = 0;
};

// Draws onto a QPainter that has no transform (one unit = one pixel). The painter's state is
// restored when the canvas goes away. Limited to a rectangle, every draw stays inside it and
// puts down there exactly the pixels the unlimited canvas would: a part of a frame is drawn as
// the whole would draw it. Stamps onto a premultiplied image are blended by the canvas itself.
class TPainterCanvas final : public IInkCanvas {
public:
    // origin: the canvas pixel at the device's top left, when the device holds only a part of
    // the canvas (a band of rows, say); drawing there puts down the whole canvas's pixels.
    TPainterCanvas(QPainter& painter, QSize size, QPoint origin = QPoint());
    ~TPainterCanvas() override;
    TPainterCanvas(const TPainterCanvas&) = delete;
    TPainterCanvas& operator=(const TPainterCanvas&) = delete;

    QSize Size() const override { return CanvasSize; }
    void Fill(QRgb color) override;
    void DrawImage(const QImage& image, const QRect& target) override;
    void DrawStamp(const QImage& stamp, const QRect& target) override;
    QRect Bounds() const override { return Limit; }
    void StrokePath(const QPainterPath& path, const QPen& pen) override;
    void DrawFrame(const QRectF& rect, const QPen& pen) override;
    void SetClip(const QRect& rect) override;
    void SetClip(const QPolygonF& polygon) override;
    void ResetClip() override;
    // Every later draw stays inside rect (within the canvas).
    void LimitTo(const QRect& rect);
    // A path as StrokePath strokes it with pen, made once to be filled on several canvases:
    // FillStroke(StrokeOf(path, pen), pen) puts down exactly StrokePath(path, pen)'s pixels.
    static QPainterPath StrokeOf(const QPainterPath& path, const QPen& pen);
    void FillStroke(const QPainterPath& stroke, const QPen& pen);

private:
    QPainter& Painter;
    QSize CanvasSize;
    QPoint Origin;
    QRect Limit;
    bool Clipped = false;     // an eraser's clip is set
    QImage* Target = nullptr; // the painter's image when stamps can be blended directly
    QRect TargetArea;         // the canvas pixels it holds
    QRect StampArea;          // where stamps may go: within the limit and the device
    qint64 LastStampKey = 0;  // the stamp LastScaled was scaled from
    QImage LastScaled;
};
