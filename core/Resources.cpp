/*
 * Images come from the Qt resource tree under :/img/. A missing one throws instead of returning a
 * null image.
 */
#include "core/Resources.h"

#include "core/CoreTexts.h"
#include "platform/Guard.h"

QImage LoadResBitmap(const QString& name) {
    QImage image(QStringLiteral(":/img/") + name + QStringLiteral(".png"));
    if (image.isNull()) throw AppException(QString::fromUtf8(ResourceNotFoundText).arg(name));
    return image;
}

QString AssetSuffix(std::span<const TAssetStep> steps, int scalePercent) {
    // The steps must be listed largest first. With 200 and 150, a scale of 175 gets the 150
    // suffix.
    for (const TAssetStep& step : steps)
        if (scalePercent >= step.FromPercent) return QString::fromLatin1(step.Suffix);
    // Below every step, or with no steps, the smallest set applies.
    return QStringLiteral("_10");
}
