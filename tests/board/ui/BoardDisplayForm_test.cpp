// The companion window: which display it goes to, where, and that it never takes input.
#include "board/ui/BoardDisplayForm.h"

#include "core/ZoDisplay.h"
#include "platform/Displays.h"
#include "platform/Guard.h"

#include <gtest/gtest.h>

namespace {

// Gives the monitor and its work area the same rectangle, so the expected fits below do not depend
// on any reserved strip.
TMonitorFacts Monitor(const char* name, bool primary, QRect rect, double dpi = 96.0) {
    return {QString::fromUtf8(name), primary, dpi, rect, rect};
}

class BoardDisplayFormTest : public ::testing::Test {
protected:
    // The monitor source reads the Monitors member through this pointer, so the list has to stay
    // alive while the source is set; TearDown clears the source before the fixture goes.
    void Use(std::vector<TMonitorFacts> monitors) {
        Monitors = std::move(monitors);
        SetMonitorSource([this] { return Monitors; });
    }
    void TearDown() override {
        delete BoardDisplayForm;
        // Clearing the source and refreshing drop the injected monitors, so no later test reads
        // this test's list.
        SetMonitorSource({});
        RefreshDisplays();
    }
    std::vector<TMonitorFacts> Monitors;
};

TEST_F(BoardDisplayFormTest, FitsThePrimaryProportionsIntoTheChosenDisplay) {
    struct Case {
        const char* What;
        std::vector<TMonitorFacts> Monitors;
        QRect Expected;
    };
    // The fitted rectangle keeps the primary's 16:9. With a 1920 x 1080 primary, a 1024 x 768
    // secondary gets 1024 wide and 1024 x 9 / 16 = 576 high, centred (768 - 576) / 2 = 96 below
    // its top.
    const Case cases[] = {
        {"a 1920 x 1200 secondary: 1080 high, 60 pixels below its top",
         {Monitor("P", true, {0, 0, 1920, 1080}), Monitor("S", false, {1920, 0, 1920, 1200})},
         {1920, 60, 1920, 1080}},
        {"a secondary left of the primary, 4:3",
         {Monitor("P", true, {0, 0, 1920, 1080}), Monitor("S", false, {-1024, 0, 1024, 768})},
         {-1024, 96, 1024, 576}},
        {"a combined (wide) display wins over an alone one",
         {Monitor("P", true, {0, 0, 1920, 1080}), Monitor("A", false, {1920, 0, 1280, 1024}),
          Monitor("C", false, {0, 1080, 3840, 1080})},
         {0 + (3840 - 1920) / 2, 1080, 1920, 1080}},
        {"a huge (tall) display wins over a combined one",
         {Monitor("P", true, {0, 0, 1920, 1080}), Monitor("C", false, {0, 1080, 3840, 1080}),
          Monitor("H", false, {1920, 0, 1600, 2560})},
         {1920, (2560 - 900) / 2, 1600, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Use(c.Monitors);
        // A new window is made for each case, since the display list it fits to changes from case
        // to case.
        BoardDisplayForm = new TBoardDisplayForm(nullptr);
        EXPECT_EQ(BoardDisplayForm->FittedRect, c.Expected);
        EXPECT_EQ(BoardDisplayForm->geometry(), c.Expected);
        EXPECT_TRUE(BoardDisplayForm->windowFlags().testFlag(Qt::WindowTransparentForInput));
        EXPECT_TRUE(BoardDisplayForm->windowFlags().testFlag(Qt::WindowStaysOnBottomHint));
        EXPECT_EQ(BoardDisplayForm->windowTitle(), QString::fromUtf8("黑板"));
        delete BoardDisplayForm;
    }
}

TEST_F(BoardDisplayFormTest, NoSecondDisplayThrowsAndLeavesNothing) {
    Use({Monitor("P", true, {0, 0, 1920, 1080})});
    // A constructor that returns reaches FAIL, so the test passes only through the catch.
    try {
        TBoardDisplayForm form(nullptr);
        FAIL() << "a companion without a second display";
    } catch (const AppException& e) {
        EXPECT_EQ(e.Message, QString::fromUtf8(NoSecondDisplayText));
    }
    EXPECT_EQ(BoardDisplayForm, nullptr);
}

// Showing the window must not move or resize it away from the fitted rectangle.
TEST_F(BoardDisplayFormTest, ShownItKeepsItsRectangle) {
    Use({Monitor("P", true, {0, 0, 1920, 1080}), Monitor("S", false, {1920, 0, 1920, 1200})});
    BoardDisplayForm = new TBoardDisplayForm(nullptr);
    BoardDisplayForm->show();
    EXPECT_TRUE(BoardDisplayForm->isVisible());
    EXPECT_EQ(BoardDisplayForm->geometry(), QRect(1920, 60, 1920, 1080));
    BoardDisplayForm->hide();
}

} // namespace
