#pragma once
// One primary display of the test's choosing in place of the real ones: its logical DPI (96:
// 100 %, 144: 150 %) and its monitor and work rectangles in physical pixels. Undo with
// SetMonitorSource({}) and RefreshDisplays().
#include "core/ZoDisplay.h"
#include "platform/Displays.h"

#include <QRect>

namespace testutil {

inline void UsePrimaryDisplay(double dpi, const QRect& monitor, const QRect& work) {
    SetMonitorSource([=] {
        TMonitorFacts primary;
        primary.DeviceName = "primary";
        primary.IsPrimary = true;
        primary.LogicalDpi = dpi;
        primary.Monitor = monitor;
        primary.Work = work;
        return std::vector<TMonitorFacts>{primary};
    });
    RefreshDisplays();
}

} // namespace testutil
