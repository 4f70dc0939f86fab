// The canvas blends soft-pen stamps itself: every stamp in every colour, at every size a zoom
// gives it, on whole-pixel places in and across the canvas's edges, over opaque and translucent
// pixels, limited or not, puts down exactly what the painter's own drawImage puts down.
#include "board/render/BoardResources.h"
#include "board/render/InkCanvas.h"
#include "board/render/RenderOp.h"
#include "tests/common/BoardResourcesEnv.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <optional>

namespace {

const auto* const Resources = testing::AddGlobalTestEnvironment(new TBoardResourcesEnvironment);

// Premultiplied pixels of every kind: opaque colours, translucent ones, fully transparent.
QImage Underlay(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int alpha = (x / 7) % 3 == 0 ? 255 : (x / 7) % 3 == 1 ? (y * 37) & 0xFF : 0;
            image.setPixelColor(x, y, QColor((x * 13) & 0xFF, (y * 29) & 0xFF, ((x + y) * 5) & 0xFF, alpha));
        }
    return image;
}

void Stamp(QImage& image, bool own, const QImage& stamp, const QRect& target, std::optional<QRect> limit) {
    QPainter painter(&image);
    TPainterCanvas canvas(painter, image.size());
    if (limit) canvas.LimitTo(*limit);
    if (own)
        canvas.DrawStamp(stamp, target);
    else
        canvas.DrawImage(stamp, target);
}

TEST(StampBlend, EqualsThePaintersDrawImage) {
    const QSize size(64, 48);
    const QImage underlay = Underlay(size);
    const double zooms[] = {0.2, 0.5, 1.0, 1.3, 2.0, 3.7};
    const QPoint places[] = {{20, 15}, {-5, -4}, {58, 44}, {0, 40}, {-30, 10}, {63, 0}};
    const std::optional<QRect> limits[] = {std::nullopt, QRect(10, 12, 30, 20)};
    for (int color = 0; color < PenColorCount; ++color)
        for (int width = 1; width <= DotStampCount; ++width)
            for (double zoom : zooms)
                for (QPoint place : places)
                    for (const auto& limit : limits) {
                        const QImage& stamp = DotBitmaps[color][width - 1];
                        const int side = StampSide(float(width), zoom);
                        const QRect target(place, QSize(side, side));
                        QImage own = underlay, painters = underlay;
                        Stamp(own, true, stamp, target, limit);
                        Stamp(painters, false, stamp, target, limit);
                        ASSERT_EQ(own, painters)
                            << "colour " << color << " width " << width << " zoom " << zoom << " at "
                            << place.x() << "," << place.y() << (limit ? " limited" : "");
                    }
}

TEST(StampBlend, AnEraserClipIsKept) {
    // Under an eraser's clip the canvas hands the stamp to the painter, which keeps the clip.
    const QSize size(40, 40);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    TPainterCanvas canvas(painter, size);
    canvas.SetClip(QRect(0, 0, 10, 40));
    canvas.DrawStamp(DotBitmaps[pcWhite][DotStampCount - 1], QRect(5, 5, 30, 30));
    painter.end();
    EXPECT_EQ(image.pixel(30, 20), qRgb(0, 0, 0));
}

} // namespace
