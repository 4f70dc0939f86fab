/*
 * Checks ToPhysical as logical times scale over 100, dropping the fraction toward zero: 70 at 125
 * gives 87, and -3 at 150 gives -4.
 */
#include "platform/Scale.h"

#include <gtest/gtest.h>

TEST(Scale, LogicalToPhysicalTruncates) {
    struct Case {
        int logical, scale, physical;
    } cases[] = {
        {70, 100, 70}, {70, 150, 105}, {70, 125, 87}, {60, 175, 105}, {-3, 150, -4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToPhysical(c.logical, c.scale), c.physical) << c.logical << "@" << c.scale;
}
