#pragma once
// A canvas for the board renderer's tests that draws nothing and keeps every call, so a test
// can check exactly where stamps, tiles, paths and clips went. Header only.
#include "board/render/InkCanvas.h"

#include <vector>

struct TRecordedCall {
    enum TKind { Fill, Image, Stroke, Frame, ClipRect, ClipPolygon, Unclip } Kind;
    QRgb Color = 0;
    const QImage* Source = nullptr; // the image drawn (its address: stamps are told apart by it)
    QRect Target;                   // image target or clip rectangle
    QPainterPath Path;
    QPen Pen;
    QRectF FrameRect;
    QPolygonF Polygon;
};

class TRecordingCanvas final : public IInkCanvas {
public:
    explicit TRecordingCanvas(QSize size) : CanvasSize(size) {}

    std::vector<TRecordedCall> Calls;

    QSize Size() const override { return CanvasSize; }
    void Fill(QRgb color) override { Calls.push_back({TRecordedCall::Fill, color, {}, {}, {}, {}, {}, {}}); }
    void DrawImage(const QImage& image, const QRect& target) override {
        Calls.push_back({TRecordedCall::Image, 0, &image, target, {}, {}, {}, {}});
    }
    void StrokePath(const QPainterPath& path, const QPen& pen) override {
        Calls.push_back({TRecordedCall::Stroke, 0, nullptr, {}, path, pen, {}, {}});
    }
    void DrawFrame(const QRectF& rect, const QPen& pen) override {
        Calls.push_back({TRecordedCall::Frame, 0, nullptr, {}, {}, pen, rect, {}});
    }
    void SetClip(const QRect& rect) override {
        Calls.push_back({TRecordedCall::ClipRect, 0, nullptr, rect, {}, {}, {}, {}});
    }
    void SetClip(const QPolygonF& polygon) override {
        Calls.push_back({TRecordedCall::ClipPolygon, 0, nullptr, {}, {}, {}, {}, polygon});
    }
    void ResetClip() override { Calls.push_back({TRecordedCall::Unclip, 0, nullptr, {}, {}, {}, {}, {}}); }

    // The image draws in order.
    std::vector<TRecordedCall> Images() const { return Only(TRecordedCall::Image); }
    std::vector<TRecordedCall> Strokes() const { return Only(TRecordedCall::Stroke); }

private:
    std::vector<TRecordedCall> Only(TRecordedCall::TKind kind) const {
        std::vector<TRecordedCall> out;
        for (const TRecordedCall& c : Calls)
            if (c.Kind == kind) out.push_back(c);
        return out;
    }
    QSize CanvasSize;
};
