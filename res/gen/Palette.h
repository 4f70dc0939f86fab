#pragma once
// The one palette of the image set, and the backdrops the images are made to be read on.
#include <QColor>

namespace palette {
// Backdrops: the board toolbar and the board popups.
inline const QColor ToolbarBackdrop = QColor::fromRgba(0xCC021A3F);
inline const QColor PopupBackdrop = QColor::fromRgba(0xFFCCCCCC);
// Board colours of the green, black and white boards.
inline const QColor BoardGreen = QColor::fromRgba(0xFF274143);
inline const QColor BoardBlack = QColor::fromRgba(0xFF21282F);
inline const QColor BoardWhite = QColor::fromRgba(0xFFFFFFFF);

inline const QColor Brand = QColor::fromRgba(0xFF1F6FE0);      // buttons, the logo
inline const QColor BrandLight = QColor::fromRgba(0xFF3584F0); // buttons under the pointer
inline const QColor Accent = QColor::fromRgba(0xFF3CCBF4);     // rings of lit buttons
inline const QColor Ink = QColor::fromRgba(0xFF14325C);        // line glyphs on light tiles
inline const QColor Danger = QColor::fromRgba(0xFFE5484D);     // close marks
inline const QColor TileBorder = QColor::fromRgba(0xFF9AA8BB);
inline const QColor Paper = QColor::fromRgba(0xFFFFFFFF);
// Grid lines: one mid tone with alpha that reads on the dark boards and on the white one.
inline const QColor GridLine = QColor(150, 168, 178, 190);
} // namespace palette
