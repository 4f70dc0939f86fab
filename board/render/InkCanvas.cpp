#include "board/render/InkCanvas.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPathStroker>
#include <algorithm>
#include <cstdint>
#include <emmintrin.h>
#include <map>
#include <utility>

namespace {

constexpr QImage::Format StampFormat = QImage::Format_ARGB32_Premultiplied;
// Scaled stamps kept per thread before the store is emptied (each one a few kilobytes).
constexpr std::size_t ScaledStampLimit = 256;

// x x a / 255 per channel, rounded as the painter's own source-over blend rounds it.
inline std::uint32_t ByteMul(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// Source-over of a row of premultiplied pixels: d = s + d x (255 - alpha of s) / 255, rounded as
// ByteMul rounds; four pixels at a time. An opaque pixel replaces, a transparent one keeps.
void BlendRow(const std::uint32_t* s, std::uint32_t* d, int n) {
    int x = 0;
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80), ones = _mm_set1_epi32(-1);
    for (; x + 4 <= n; x += 4) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        __m128i inverse = _mm_srli_epi32(_mm_xor_si128(src, ones), 24);
        inverse = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
        const auto mul = [&](__m128i channels, __m128i alpha) {
            const __m128i t = _mm_mullo_epi16(channels, alpha);
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
        };
        const __m128i low = mul(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi32(inverse, inverse));
        const __m128i high = mul(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi32(inverse, inverse));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_add_epi8(src, _mm_packus_epi16(low, high)));
    }
    for (; x < n; ++x) {
        const std::uint32_t p = s[x];
        if (p >= 0xff000000u)
            d[x] = p;
        else if (p != 0)
            d[x] = p + ByteMul(d[x], (~p) >> 24);
    }
}

// The stamp at side x side exactly as the painter samples it when it scales the stamp into a
// target of that size (nearest neighbour): drawn over transparent pixels, each pixel is the
// sample itself. Kept per thread, so band painters never share it.
const QImage& ScaledStamp(const QImage& stamp, QSize side) {
    thread_local std::map<std::pair<qint64, std::pair<int, int>>, QImage> scaled;
    const auto key = std::pair{stamp.cacheKey(), std::pair{side.width(), side.height()}};
    if (auto it = scaled.find(key); it != scaled.end()) return it->second;
    if (scaled.size() >= ScaledStampLimit) scaled.clear();
    QImage image(side, StampFormat);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(QPoint(0, 0), side), stamp, stamp.rect());
    }
    return scaled.emplace(key, std::move(image)).first->second;
}

// The path with every curve replaced by the short lines that approximate it (within a fraction
// of a pixel, as the painter fills curves anyway). Qt strokes a curve by offsetting it to both
// sides; where the curve turns tighter than half the pen's width (the top of a written loop,
// a turn back on itself) the inner offset folds over and the fill leaves a bite out of the
// ink. Joined lines have no such fold: round joins cover every turn.
QPainterPath WithCurvesAsLines(const QPainterPath& path) {
    bool curved = false;
    for (int i = 0; i < path.elementCount() && !curved; ++i)
        curved = path.elementAt(i).isCurveTo();
    if (!curved) return path;
    QPainterPath lines;
    for (const QPolygonF& polygon : path.toSubpathPolygons())
        lines.addPolygon(polygon);
    return lines;
}

} // namespace

TPainterCanvas::TPainterCanvas(QPainter& painter, QSize size, QPoint origin)
    : Painter(painter), CanvasSize(size), Origin(origin), Limit(QPoint(0, 0), size) {
    Painter.save();
    Painter.resetTransform();
    Painter.setOpacity(1.0);
    Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Stamps, tiles and images are sampled nearest-neighbour and placed on whole pixels.
    Painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setClipping(false);
    // Stamps go straight into a premultiplied image; every other device gets the painter's own
    // drawImage.
    QPaintDevice* device = Painter.device();
    if (device && device->devType() == QInternal::Image) {
        auto* image = static_cast<QImage*>(device);
        if (image->format() == StampFormat) {
            Target = image;
            TargetArea = QRect(origin, image->size());
            StampArea = Limit & TargetArea;
        }
    }
    if (!origin.isNull()) Painter.translate(-origin.x(), -origin.y());
}

TPainterCanvas::~TPainterCanvas() {
    Painter.restore();
}

void TPainterCanvas::Fill(QRgb color) {
    Painter.setCompositionMode(QPainter::CompositionMode_Source);
    Painter.fillRect(QRect(QPoint(0, 0), CanvasSize), QColor::fromRgba(color));
    Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TPainterCanvas::DrawImage(const QImage& image, const QRect& target) {
    if (image.isNull() || target.isEmpty()) return;
    if (target.size() == image.size())
        Painter.drawImage(target.topLeft(), image);
    else
        Painter.drawImage(target, image, image.rect());
}

void TPainterCanvas::DrawStamp(const QImage& stamp, const QRect& target) {
    if (!Target || Clipped || stamp.format() != StampFormat) {
        DrawImage(stamp, target);
        return;
    }
    if (stamp.isNull() || target.isEmpty()) return;
    // Where it lands within the limit and the device, in plain integers: stamps are many.
    const int left = std::max(target.left(), StampArea.left()),
              right = std::min(target.right(), StampArea.right());
    const int top = std::max(target.top(), StampArea.top()),
              bottom = std::min(target.bottom(), StampArea.bottom());
    if (left > right || top > bottom) return;
    const QImage* source = &stamp;
    if (target.size() != stamp.size()) {
        // The last scaled stamp is kept at hand: a segment stamps the same one many times.
        if (stamp.cacheKey() != LastStampKey || target.size() != LastScaled.size()) {
            LastScaled = ScaledStamp(stamp, target.size());
            LastStampKey = stamp.cacheKey();
        }
        source = &LastScaled;
    }
    const uchar* from = source->constBits();
    const qsizetype fromStride = source->bytesPerLine();
    // The painter's device is unshared while it paints: its pixels are written in place.
    auto* bits = const_cast<uchar*>(Target->constBits());
    const qsizetype stride = Target->bytesPerLine();
    const int sx = left - target.left(), width = right - left + 1;
    for (int y = top; y <= bottom; ++y)
        BlendRow(reinterpret_cast<const std::uint32_t*>(from + (y - target.top()) * fromStride) + sx,
                 reinterpret_cast<std::uint32_t*>(bits + (y - Origin.y()) * stride) + (left - Origin.x()),
                 width);
}

void TPainterCanvas::StrokePath(const QPainterPath& path, const QPen& pen) {
    Painter.setRenderHint(QPainter::Antialiasing, true);
    Painter.strokePath(WithCurvesAsLines(path), pen);
    Painter.setRenderHint(QPainter::Antialiasing, false);
}

// Thin pens are drawn by the painter's own thin-line stroker, which draws no outline.
constexpr double OutlinedPenMin = 1.5;

QPainterPath TPainterCanvas::StrokeOf(const QPainterPath& path, const QPen& pen) {
    if (pen.widthF() < OutlinedPenMin || pen.style() != Qt::SolidLine) return WithCurvesAsLines(path);
    return QPainterPathStroker(pen).createStroke(WithCurvesAsLines(path));
}

void TPainterCanvas::FillStroke(const QPainterPath& stroke, const QPen& pen) {
    if (pen.widthF() < OutlinedPenMin || pen.style() != Qt::SolidLine) {
        StrokePath(stroke, pen);
        return;
    }
    Painter.setRenderHint(QPainter::Antialiasing, true);
    Painter.fillPath(stroke, pen.brush());
    Painter.setRenderHint(QPainter::Antialiasing, false);
}

void TPainterCanvas::DrawFrame(const QRectF& rect, const QPen& pen) {
    Painter.setPen(pen);
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(rect);
}

void TPainterCanvas::SetClip(const QRect& rect) {
    Painter.setClipRect(rect & Limit, Qt::ReplaceClip);
    Clipped = true;
}

void TPainterCanvas::SetClip(const QPolygonF& polygon) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addPolygon(polygon);
    path.closeSubpath();
    if (Limit == QRect(QPoint(0, 0), CanvasSize)) {
        Painter.setClipPath(path, Qt::ReplaceClip);
    } else {
        Painter.setClipRect(Limit, Qt::ReplaceClip);
        Painter.setClipPath(path, Qt::IntersectClip);
    }
    Clipped = true;
}

void TPainterCanvas::ResetClip() {
    if (Limit == QRect(QPoint(0, 0), CanvasSize))
        Painter.setClipping(false);
    else
        Painter.setClipRect(Limit, Qt::ReplaceClip);
    Clipped = false;
}

void TPainterCanvas::LimitTo(const QRect& rect) {
    Limit = rect & QRect(QPoint(0, 0), CanvasSize);
    StampArea = Limit & TargetArea;
    ResetClip();
}
