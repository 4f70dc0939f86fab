#pragma once
// The program's picture of the attached displays: one record per monitor, plus three
// lists sorting the secondary displays by shape. Records are shared, immutable values:
// a holder that kept one across RefreshDisplays sees old but valid data.
#include <QRect>
#include <QString>
#include <memory>
#include <vector>

struct TDisplayEntry {
    int Index = 0; // 1-based enumeration order
    QString DeviceName;
    bool IsPrimary = false;
    int ScalePercent = 100;
    QRect MonitorRect; // physical pixels
    QRect WorkRect;    // physical pixels
};
using TDisplayPtr = std::shared_ptr<const TDisplayEntry>;
using TDisplayList = std::vector<TDisplayPtr>;

// Main thread only (as every reader).
const TDisplayList& Displays();
const TDisplayList& AloneDisplays();
const TDisplayList& CombDisplays();
const TDisplayList& HugeDisplays();

void RefreshDisplays();
// Throws AppException("") when there is no primary display.
TDisplayPtr GetPrimaryDisplay();
// Physical left/top kept, size converted to logical units.
QRect GetDisplayRect(const TDisplayEntry& entry);
QRect GetDisplayWorkRect(const TDisplayEntry& entry);
// trunc(dpi / 96 * 100); below 1 (unreadable) counts as 100.
int ScalePercentFromDpi(double dpi);
