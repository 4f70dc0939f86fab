// Fitting sizes and rectangles into bounds, keeping the aspect.
#include "core/Geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(FitSize, Table) {
    struct Case {
        TSizePair Size, Bound, Expected;
    } const cases[] = {
        {{1920, 1080}, {800, 800}, {800, 450}},
        {{1000, 2000}, {800, 800}, {400, 800}},
        {{100, 100}, {300, 200}, {200, 200}},  // enlarges as well
        {{1600, 900}, {800, 450}, {800, 450}}, // equal aspect: exact, not 799
        {{1920, 1080}, {1280, 720}, {1280, 720}},
        {{3, 7}, {10, 10}, {4, 10}},                                  // truncated toward zero
        {{2147483647, 1}, {2147483647, 2147483647}, {2147483647, 1}}, // no 32-bit overflow
        // A side truncated to nothing keeps one unit.
        {{1, 1081}, {1920, 1080}, {1, 1080}},
        {{2, 2161}, {1920, 1080}, {1, 1080}},
        {{1, 60000}, {1920, 1080}, {1, 1080}},
        {{60000, 1}, {1920, 1080}, {1920, 1}},
        // A side <= 0 in the size or the bound leaves the size as it was.
        {{0, 100}, {800, 800}, {0, 100}},
        {{100, 0}, {800, 800}, {100, 0}},
        {{-5, 100}, {800, 800}, {-5, 100}},
        {{1920, 1080}, {0, 800}, {1920, 1080}},
        {{1920, 1080}, {800, -1}, {1920, 1080}},
    };
    for (const Case& c : cases) {
        TSizePair size = c.Size;
        FitSize(size, c.Bound);
        EXPECT_EQ(size.Width, c.Expected.Width) << c.Size.Width << "x" << c.Size.Height;
        EXPECT_EQ(size.Height, c.Expected.Height) << c.Size.Width << "x" << c.Size.Height;
    }
}

TEST(FitRect, Table) {
    struct Case {
        TRectL Rect, Bound, Expected;
    } const cases[] = {
        {{0, 0, 1920, 1080}, {0, 0, 1000, 1000}, {0, 219, 1000, 781}},
        {{0, 0, 1080, 1920}, {100, 50, 1100, 650}, {431, 50, 768, 650}},
        {{10, 10, 170, 100}, {0, 0, 1600, 900}, {0, 0, 1600, 900}}, // equal aspect fills the bound
        {{0, 0, 100, 100}, {-300, -100, 300, 100}, {-100, -100, 100, 100}},
        // Empty or inverted rectangles and bounds leave the rectangle as it was.
        {{0, 0, 0, 100}, {0, 0, 1000, 1000}, {0, 0, 0, 100}},
        {{50, 50, 10, 100}, {0, 0, 1000, 1000}, {50, 50, 10, 100}},
        {{0, 0, 1920, 1080}, {0, 0, 1000, 0}, {0, 0, 1920, 1080}},
        {{0, 0, 1920, 1080}, {500, 0, 100, 1000}, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        TRectL rect = c.Rect;
        FitRect(rect, c.Bound);
        EXPECT_EQ(rect.Left, c.Expected.Left) << c.Rect.Right << "," << c.Rect.Bottom;
        EXPECT_EQ(rect.Top, c.Expected.Top) << c.Rect.Right << "," << c.Rect.Bottom;
        EXPECT_EQ(rect.Right, c.Expected.Right) << c.Rect.Right << "," << c.Rect.Bottom;
        EXPECT_EQ(rect.Bottom, c.Expected.Bottom) << c.Rect.Right << "," << c.Rect.Bottom;
    }
}

} // namespace
