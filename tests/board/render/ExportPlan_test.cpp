// Sizes, origins and scales of exported board pages.
#include "board/render/ExportPlan.h"

#include <gtest/gtest.h>

namespace {

TPage PageWithBounds(int minX, int minY, int maxX, int maxY) {
    TPage page(QString(), bsXiao, btNone, bmGreen);
    page.MinX = minX;
    page.MinY = minY;
    page.MaxX = maxX;
    page.MaxY = maxY;
    return page;
}

TEST(ExportPlan, SizeOriginAndScaleByContent) {
    struct Case {
        int MinX, MinY, MaxX, MaxY;
        int Width, Height, OriginX, OriginY;
        double Scale;
    };
    const Case cases[] = {
        // Strokes from (100, 100) to (300, 200): the margin on each side, scale 1.
        {100, 100, 300, 200, 240, 140, 80, 80, 1.0},
        // Content 10000 x 2000: the width limits, min(5760 / 10000, 3240 / 2000).
        {0, 0, 10000 - 40, 2000 - 40, 5760, 1152, -20, -20, 0.576},
        // Exactly the limit is not scaled; one pixel more is.
        {0, 0, 5760 - 40, 3240 - 40, 5760, 3240, -20, -20, 1.0},
        {0, 0, 5761 - 40, 3240 - 40, 5760, 3239, -20, -20, 5760.0 / 5761.0},
        // A very long, thin page would fit to a height of 0: it keeps one pixel.
        {0, 0, 230401 - 40, 0, 5760, 1, -20, -20, 5760.0 / 230401.0},
        // Negative page coordinates.
        {-50, -10, 50, 10, 140, 60, -70, -30, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.MinX << "," << c.MinY << " .. " << c.MaxX << "," << c.MaxY);
        const TExportPlan plan = PlanBoardPageExport(PageWithBounds(c.MinX, c.MinY, c.MaxX, c.MaxY),
                                                     DefaultMaxExportWidth, DefaultMaxExportHeight);
        EXPECT_EQ(plan.Size.width(), c.Width);
        EXPECT_EQ(plan.Size.height(), c.Height);
        EXPECT_EQ(plan.OriginX, c.OriginX);
        EXPECT_EQ(plan.OriginY, c.OriginY);
        EXPECT_DOUBLE_EQ(plan.Scale, c.Scale);
    }
}

TEST(ExportPlan, APageWithoutPenStrokesIsTheMarginAlone) {
    TPage page(QString(), bsXiao, btNone, bmBlack);
    const TExportPlan plan = PlanBoardPageExport(page, DefaultMaxExportWidth, DefaultMaxExportHeight);
    EXPECT_EQ(plan.Size, QSize(40, 40));
    EXPECT_DOUBLE_EQ(plan.Scale, 1.0);
}

TEST(ExportPlan, BoundsAtTheEndsOfTheIntRangeDoNotWrap) {
    const TExportPlan plan = PlanBoardPageExport(PageWithBounds(-2'000'000'000, 0, 2'000'000'000, 100),
                                                 DefaultMaxExportWidth, DefaultMaxExportHeight);
    EXPECT_EQ(plan.Size.width(), 5760);
    EXPECT_GE(plan.Size.height(), 1);
    EXPECT_GT(plan.Scale, 0.0);
    EXPECT_LT(plan.Scale, 1e-5);
}

} // namespace
