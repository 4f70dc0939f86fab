/*
 * Turns the toolbar's designed integer units into pixels for a display scale and places popups
 * above their buttons. ToolbarLayout scales each designed value through ToPhysical, while
 * PopupPlace works in floating point with the popup's own scale.
 */
#include "board/ui/BoardLayout.h"

#include "platform/Scale.h"

TToolbarLayout ToolbarLayout(QSize formSize, int scalePercent) {
    const auto scaled = [scalePercent](int designed) { return ToPhysical(designed, scalePercent); };
    TToolbarLayout layout;
    const int barWidth = scaled(BarDesignWidth);
    const int barHeight = scaled(BarDesignHeight);
    // For a 1920-wide window at 100 %, the bar's left edge is (1920 - 620) / 2 = 650, and its top
    // sits 48 pixels above the window's bottom.
    layout.Bar = QRect((formSize.width() - barWidth) / 2, formSize.height() - barHeight, barWidth, barHeight);
    for (int tag = 0; tag < ToolbarButtonTotal; ++tag)
        layout.Buttons[tag] =
            QRect(scaled(ButtonDesignX[tag]), 0, scaled(ButtonDesignWidth), scaled(ButtonDesignHeight));
    layout.PageLabel = QRect(scaled(PageLabelDesign.x()), scaled(PageLabelDesign.y()),
                             scaled(PageLabelDesign.width()), scaled(PageLabelDesign.height()));
    layout.PageLabelFontPx = scaled(PageLabelFontDesignPx);
    layout.PopupScale = scalePercent / 100.0;
    return layout;
}

QPointF PopupPlace(const QRect& bar, const QRect& button, QSizeF designSize, double scale) {
    // With the bar at x 650, a button at x 260 and 60 wide, and a 408-unit popup at scale 1, the
    // left edge is 650 + 260 + 30 - 204 = 736.
    return {bar.x() + button.x() + button.width() * 0.5 - designSize.width() * 0.5 * scale,
            bar.y() - designSize.height() * scale};
}
