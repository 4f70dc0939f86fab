#pragma once
// Images compiled into the program, by name, and the steps of the display scale that their
// sets come in (the bar's buttons and the board's toolbar pick their set through one rule).
#include <QImage>
#include <QString>

#include <span>

// A named image from the program's resources (":/img/<name>.png"; the image set registers
// them, InitResImages); throws AppException naming it when missing.
QImage LoadResBitmap(const QString& name);

// Image sets come in steps of the display scale: names end in "_10", "_15", "_20" or "_30".
struct TAssetStep {
    int FromPercent; // the step applies from this scale percent up
    const char* Suffix;
};
// The suffix of the first of steps (largest first) that scalePercent reaches, else "_10".
QString AssetSuffix(std::span<const TAssetStep> steps, int scalePercent);
