#pragma once
// How a page is laid out when it is written to a file: an image page at its image's size and
// scale 1; a board page cropped to its pen strokes' bounds plus a margin, scaled down to fit
// the export limit. Kept apart from the drawing so the sizes are tested exactly.
#include "board/model/BoardPage.h"

#include <QSize>

// Page pixels added on each side of a board page's content bounds.
constexpr int ExportMarginPx = 20;
// The export size limit's default, before the settings replace it.
constexpr int DefaultMaxExportWidth = 5760;
constexpr int DefaultMaxExportHeight = 3240;

// The export size limit in pixels; the board window sets it from the settings.
extern int MaxExportWidth;
extern int MaxExportHeight;

struct TExportPlan {
    QSize Size;      // the written image, every side at least 1
    int OriginX = 0; // page point drawn at the image's (0, 0)
    int OriginY = 0;
    double Scale = 1.0; // page pixels to image pixels
};

// The plan of a board page (the caller handles image pages, which take their image's size).
// A page whose bounds still hold their initial values (no pen stroke) is the margin alone,
// 2 x ExportMarginPx square, at scale 1.
TExportPlan PlanBoardPageExport(const TPage& page, int maxWidth, int maxHeight);
