#include "board/render/PageExport.h"

#include "board/model/BoardModel.h"
#include "board/model/BoardTexts.h"
#include "board/render/BoardBkgCache.h"
#include "board/render/ExportPlan.h"
#include "board/render/PagePainter.h"
#include "board/render/RenderOp.h"
#include "platform/Guard.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

namespace {

// JPEG has no alpha: pages are drawn opaque.
constexpr QImage::Format ExportFormat = QImage::Format_RGB32;

[[noreturn]] void ThrowWriteFailed(const QString& fileName, const QString& why) {
    throw AppException(QString::fromUtf8(PageWriteFailedText).arg(fileName, why));
}

bool IsImagePage(const TPage& page) {
    return page.BkgKind == bmScreen && !page.BkgFile.isEmpty();
}

// The grid tiled at the tile's own size from the top-left corner, whatever the export scale:
// the written page shows the squares at the size the teacher knows them.
void TileGrid(QImage& image, const QImage& tile) {
    const int tw = tile.width(), th = tile.height();
    if (tw <= 0 || th <= 0) return;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (int y = 0; y < image.height(); y += th)
        for (int x = 0; x < image.width(); x += tw)
            painter.drawImage(QRect(x, y, tw, th), tile);
}

void DrawOps(QImage& output, const TPage& page, const QImage* pageImage, const QImage& background,
             int originX, int originY, double scale) {
    QPainter painter(&output);
    TPainterCanvas canvas(painter, output.size());
    for (const auto& op : page.Ops)
        RenderOp(canvas, pageImage, &background, *op, originX, originY, scale);
}

QImage RenderImagePage(const TPage& page) {
    const QImage picture = TBoardModel::LoadImageFile(page.BkgFile);
    QImage output(picture.size(), ExportFormat);
    if (output.isNull()) return output;
    // The picture lies on black, as in the window, so a transparent picture and the erasers
    // (which restore the picture on black) show the same pixels.
    output.fill(QColor::fromRgba(NoPageColor));
    {
        QPainter painter(&output);
        painter.drawImage(0, 0, picture);
    }
    // At origin (0, 0) and scale 1 the picture is aligned with the output.
    DrawOps(output, page, &picture, picture, 0, 0, 1.0);
    return output;
}

QImage RenderBoardPage(const TPage& page) {
    const TExportPlan plan = PlanBoardPageExport(page, MaxExportWidth, MaxExportHeight);
    QImage background(plan.Size, ExportFormat);
    if (background.isNull()) return background;
    background.fill(QColor::fromRgba(BoardColor(page.BkgKind)));
    if (const QImage* tile = GridTileFor(page.GridType, page.GridSize)) TileGrid(background, *tile);
    // The background stays as it is: the erasers copy from it.
    QImage output = background.copy();
    DrawOps(output, page, nullptr, background, plan.OriginX, plan.OriginY, plan.Scale);
    return output;
}

} // namespace

QImage RenderPageForExport(const TPage& page) {
    return IsImagePage(page) ? RenderImagePage(page) : RenderBoardPage(page);
}

void WriteImageFile(const QImage& image, const QString& fileName) {
    if (image.isNull()) ThrowWriteFailed(fileName, QStringLiteral("no image memory"));
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    // Written beside the target and renamed over it: a failed write never leaves half a picture
    // where the Room program or the image viewer would read it. Never written in place, not
    // even where the folder takes no new file: that is a failed write.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) ThrowWriteFailed(fileName, file.errorString());
    QImageWriter writer(&file, format);
    if (!writer.write(image)) {
        file.cancelWriting();
        ThrowWriteFailed(fileName, writer.errorString());
    }
    if (!file.commit()) ThrowWriteFailed(fileName, file.errorString());
}

void SavePageToFile(const TPage& page, const QString& fileName) {
    WriteImageFile(RenderPageForExport(page), fileName);
}
