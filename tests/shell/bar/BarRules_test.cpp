// The bar's rules without a window: placement with the display origin kept, the row layout,
// the main button's scale item, the drag threshold, the fade, the Room poll and the
// slide-show titles and stacking.
#include "core/Suite.h"
#include "shell/bar/BarRules.h"
#include "shell/bar/SlideShow.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// Checks the bar's rules without any window by passing fixed inputs to the BarRules and SlideShow
// functions and comparing exact results. Placement happens in two steps. BarHomeLogical picks a
// logical top-left point from the work area, the margins and the display. BarPhysicalRect then
// scales that point around the display's origin into a physical rectangle. The Room tests run one
// TRoomPoll through a series of Tick calls, because each tick's result depends on the misses and
// state left by earlier ticks.
TEST(BarPlace, BottomRightOfTheWorkAreaWithMargins) {
    const QRect display(0, 0, 1920, 1080);
    // At 100 % the bar is 560 by 472, so the default home is x 1920-560=1360 and y 567.
    EXPECT_EQ(BarHomeLogical(QRect(0, 0, 1920, 1040), 0, 0, display, 100), QPoint(1360, 567));
    // The right margin is added to x and the bottom margin to y: 1360-20=1340 and 567+15=582.
    EXPECT_EQ(BarHomeLogical(QRect(0, 0, 1920, 1040), -20, 15, display, 100), QPoint(1340, 582));
    // With origin 0 and scale 100 the rectangle is the home point plus the unscaled 560 by 472
    // size.
    EXPECT_EQ(BarPhysicalRect({1360, 567}, {0, 0}, 100), QRect(1360, 567, 560, 472));
}

// Monitor and work rectangles (physical), the scale, and where the bar must stand.
struct TPlaceCase {
    const char* Name;
    QRect Monitor, Work;
    int Scale;
    QRect Bar;
};

TEST(BarPlace, StaysOnItsMonitorWhereverThePrimaryDisplayStands) {
    const TPlaceCase cases[] = {
        {"origin, 100 %", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 100, {1360, 567, 560, 472}},
        {"origin, 150 %", {0, 0, 2880, 1620}, {0, 0, 2880, 1560}, 150, {2040, 850, 840, 708}},
        {"right of another, 100 %", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, 100, {3280, 567, 560, 472}},
        {"right of another, 150 %", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, 150, {3000, 330, 840, 708}},
        {"below another, 100 %", {0, 1080, 1920, 1080}, {0, 1080, 1920, 1040}, 100, {1360, 1647, 560, 472}},
        {"below another, 150 %", {0, 1080, 1920, 1080}, {0, 1080, 1920, 1040}, 150, {1080, 1410, 840, 708}},
    };
    for (const TPlaceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The display record's work area: physical origin, logical size.
        const QRect workLogical(c.Work.topLeft(),
                                QSize(c.Work.width() * 100 / c.Scale, c.Work.height() * 100 / c.Scale));
        // Scaling happens around the work area's origin, not around 0. For "right of another, 150
        // %" the logical work area is 1280 by 693 from x 1920, so home x is 1920+1280-560=2640,
        // which maps to 1920+720*150/100=3000. Scaled around 0 it would be 3960, past the
        // monitor's right edge at 3840.
        const QRect bar =
            BarPhysicalRect(BarHomeLogical(workLogical, 0, 0, c.Monitor, c.Scale), c.Work.topLeft(), c.Scale);
        EXPECT_EQ(bar, c.Bar);
        // The bar must lie wholly on its monitor and end no further right or lower than the work
        // area.
        EXPECT_TRUE(c.Monitor.contains(bar))
            << bar.x() << "," << bar.y() << " " << bar.width() << "x" << bar.height();
        EXPECT_LE(bar.x() + bar.width(), c.Work.x() + c.Work.width());
        EXPECT_LE(bar.y() + bar.height(), c.Work.y() + c.Work.height());
    }
}

// Margins are read from the settings file as they stand: whatever an int holds. Wherever
// they point, the bar stays whole on the primary display (X11 coordinates are 16 bits, so a
// bar far off would even come back on the wrong side), and nothing overflows on the way.
TEST(BarPlace, MarginsNeverPutTheBarOffTheDisplay) {
    constexpr int Max = std::numeric_limits<int>::max();
    constexpr int Min = std::numeric_limits<int>::min();
    struct TDisplayCase {
        const char* Name;
        QRect Monitor, Work;
        int Scale;
    };
    const TDisplayCase displays[] = {
        {"origin, 100 %", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 100},
        {"origin, 125 %", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 125},
        {"right of another, 150 %", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, 150},
        {"left of the origin, panel on the left, 150 %", {-1920, 0, 1920, 1080}, {-1856, 0, 1856, 1080}, 150},
        {"panel on top, 125 %", {0, 0, 1366, 768}, {0, 32, 1366, 736}, 125},
        {"smaller than the bar, 200 %", {0, 0, 800, 600}, {0, 0, 800, 560}, 200},
    };
    struct TMarginCase {
        int Right, Bottom;
    };
    // Each limit pair mixes both int extremes in both directions, and adding either extreme to a
    // coordinate overflows an int.
    const TMarginCase margins[] = {{Max, Max},  {Min, Min},         {Max, Min}, {Min, Max}, {100000, 0},
                                   {0, 100000}, {-100000, -100000}, {Max, 0},   {0, Max}};
    for (const TDisplayCase& d : displays)
        for (const TMarginCase& m : margins) {
            SCOPED_TRACE(::testing::Message() << d.Name << ", margins " << m.Right << " " << m.Bottom);
            const QRect workLogical(d.Work.topLeft(),
                                    QSize(d.Work.width() * 100 / d.Scale, d.Work.height() * 100 / d.Scale));
            const QPoint home = BarHomeLogical(workLogical, m.Right, m.Bottom, d.Monitor, d.Scale);
            const QRect bar = BarPhysicalRect(home, d.Work.topLeft(), d.Scale);
            // A display that can hold the bar must contain it whole. At 200 % the 800 by 600
            // display cannot hold the 1120 by 944 physical bar, so only its top-left corner is
            // checked.
            if (d.Monitor.width() >= bar.width() && d.Monitor.height() >= bar.height()) {
                EXPECT_TRUE(d.Monitor.contains(bar))
                    << bar.x() << "," << bar.y() << " " << bar.width() << "x" << bar.height();
            } else {
                EXPECT_EQ(bar.topLeft(), d.Monitor.topLeft()) << "a display smaller than the bar: its corner";
            }
        }
    // A margin that keeps the bar inside moves it by exactly that much.
    const QRect display(0, 0, 1920, 1080), work(0, 0, 1920, 1040);
    EXPECT_EQ(BarHomeLogical(work, -1360, -567, display, 100), QPoint(0, 0));
    EXPECT_EQ(BarHomeLogical(work, 0, 40, display, 100), QPoint(1360, 607));
    // Past the edge the point is clamped to the display, not the work area: x stops at
    // 1920-560=1360 and y at 1080-472=608.
    EXPECT_EQ(BarHomeLogical(work, 1, 41, display, 100), QPoint(1360, 608)) << "the last row of pixels";
    // Margins far past the edge land on the same clamped corner instead of wrapping.
    EXPECT_EQ(BarHomeLogical(work, 100000, 100000, display, 100), QPoint(1360, 608));
    EXPECT_EQ(BarHomeLogical(work, -100000, -100000, display, 100), QPoint(0, 0));
}

TEST(BarPlace, LogicalAndPhysicalRoundTripAroundTheOrigin) {
    for (int origin : {0, 1080, 1920, -1280})
        for (int scale : {100, 125, 150, 200})
            for (int logical : {origin, origin + 1, origin + 693, origin + 1280}) {
                const int physical = LogicalToPhysicalAt(logical, origin, scale);
                // The forward mapping keeps the origin fixed and scales only the distance from it,
                // truncating the result.
                EXPECT_EQ(physical, origin + (logical - origin) * scale / 100);
                // The way back may miss by one unit because the forward step truncates: logical 1
                // at 150 % from origin 0 gives physical 1.
                EXPECT_LE(std::abs(PhysicalToLogicalAt(physical, origin, scale) - logical), 1)
                    << origin << " " << scale << " " << logical;
            }
}

// Places are filled leftward in the order Quadrix, Checkin, Team, each 70 units left of the one
// before: 486-70=416, then 346, then 276. A hidden button takes no place and leaves no gap.
TEST(BarRow, VisibleButtonsTakeTheNextFreePlace) {
    const struct {
        bool Quadrix, Checkin, Team;
        TRowSlots Row;
    } cases[] = {
        {false, false, false, {}},
        {false, true, false, {std::nullopt, 416, std::nullopt}},
        {true, true, false, {416, 346, std::nullopt}},
        {true, true, true, {416, 346, 276}},
        {false, true, true, {std::nullopt, 416, 346}},
        {true, false, true, {416, std::nullopt, 346}},
        {false, false, true, {std::nullopt, std::nullopt, 416}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowLayout(486, c.Quadrix, c.Checkin, c.Team), c.Row) << c.Quadrix << c.Checkin << c.Team;
    // The start truncates toward zero.
    EXPECT_EQ(RowLayout(486.9, true, false, false).Quadrix, 416);
}

// The item steps up only at 150, 200 and 300; values in between keep the lower item, and 400 still
// gets 3.0.
TEST(BarMainImage, ScaleItemOfTheDisplay) {
    const struct {
        int Percent;
        double Item;
    } cases[] = {{100, 1.0}, {125, 1.0}, {149, 1.0}, {150, 1.5}, {175, 1.5},
                 {199, 1.5}, {200, 2.0}, {299, 2.0}, {300, 3.0}, {400, 3.0}};
    for (const auto& c : cases)
        EXPECT_EQ(MainImageScale(c.Percent), c.Item) << c.Percent;
}

TEST(BarDrag, StartsOnlyBeyondFiveUnits) {
    const struct {
        double X, Y;
        bool Drag;
    } cases[] = {{15, 10, false}, {5, 10, false},   {10, 15, false}, {10, 5, false},     {15.5, 10, true},
                 {4.5, 10, true}, {10, 15.5, true}, {10, 4.5, true}, {14.9, 14.9, false}};
    for (const auto& c : cases)
        EXPECT_EQ(DragStarts(c.X, c.Y, 10, 10), c.Drag) << c.X << "," << c.Y;
}

TEST(BarFade, OpaqueForTenTicksThenFadesToThirty) {
    // Each call receives the previous IdleTicks, and the loop feeds the returned count back in, as
    // the bar's timer does.
    int idle = 0;
    // Ten opaque ticks, then 0.1 less per tick, until the 0.3 floor holds from the seventeenth
    // tick on.
    const double expected[] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
                               0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.3, 0.3};
    for (int tick = 1; tick <= int(std::size(expected)); ++tick) {
        const TFadeStep step = FadeStep(idle, false);
        EXPECT_NEAR(step.Opacity, expected[tick - 1], 1e-9) << "tick " << tick;
        idle = step.IdleTicks;
    }
    // A pointer over the bar resets the count to 0 and the opacity to full at once, however far
    // the fade had gone.
    const TFadeStep back = FadeStep(idle, true);
    EXPECT_EQ(back.IdleTicks, 0);
    EXPECT_EQ(back.Opacity, 1.0);
}

// One poll: window found, answered in time, answer.
struct TPollStep {
    bool Window, Delivered;
    LRESULT Answer;
};

TEST(BarRoomPoll, NeverAnsweringNeverCountsAsRunning) {
    // Tick takes three inputs: whether the window was found, whether the query was answered in
    // time, and the answer. It returns true on the tick that clears RoomAlive.
    TRoomPoll poll;
    for (int i = 0; i < 30; ++i) {
        EXPECT_FALSE(poll.Tick(true, false, 0));
        EXPECT_FALSE(poll.RoomAlive);
        // While the Room is not taken as running, the check-in button stays visible.
        EXPECT_TRUE(CheckinVisible(true, poll));
    }
    // Answer 0 counts as none.
    EXPECT_FALSE(poll.Tick(true, true, ROOM_STATUS_NONE));
    EXPECT_FALSE(poll.RoomAlive);
}

TEST(BarRoomPoll, AnswerThenSilenceClearsOnceAtTheTenthMiss) {
    TRoomPoll poll;
    EXPECT_FALSE(poll.Tick(true, true, ROOM_STATUS_ALIVE));
    EXPECT_TRUE(poll.RoomAlive);
    EXPECT_FALSE(CheckinVisible(true, poll));
    int clears = 0;
    // After an answer, nine misses in a row still count as running.
    for (int miss = 1; miss <= 9; ++miss) {
        clears += poll.Tick(true, false, 0);
        EXPECT_TRUE(poll.RoomAlive) << miss;
    }
    // The tenth miss clears RoomAlive; the misses after it return false, so clears stays at 1.
    clears += poll.Tick(true, false, 0);
    EXPECT_FALSE(poll.RoomAlive);
    for (int miss = 0; miss < 5; ++miss)
        clears += poll.Tick(true, false, 0);
    EXPECT_EQ(clears, 1);
}

TEST(BarRoomPoll, VanishingWindowClearsAndKeepsTheMisses) {
    TRoomPoll poll;
    poll.Tick(true, true, ROOM_STATUS_ALIVE);
    poll.Tick(true, false, 0);
    // A window that is no longer found clears RoomAlive at once, without waiting for ten misses.
    // RoomMisses keeps the one miss counted before.
    EXPECT_TRUE(poll.Tick(false, false, 0));
    EXPECT_FALSE(poll.RoomAlive);
    EXPECT_EQ(poll.RoomMisses, 1);
    EXPECT_FALSE(poll.Tick(false, false, 0)); // once
    // Back, but silent: counts as running until ten misses in a row.
    EXPECT_FALSE(poll.Tick(true, false, 0));
    EXPECT_TRUE(poll.RoomAlive);
}

TEST(BarRoomPoll, CheckinAnswersAndTheShellCommand) {
    TRoomPoll poll;
    // A check-in answer shows the check-in button while the first argument is true; passing false
    // hides it here.
    poll.Tick(true, true, ROOM_STATUS_CHECKIN);
    EXPECT_TRUE(poll.RoomWantsCheckin);
    EXPECT_TRUE(CheckinVisible(true, poll));
    EXPECT_FALSE(CheckinVisible(false, poll));
    poll.Tick(true, true, ROOM_STATUS_ALIVE);
    EXPECT_FALSE(CheckinVisible(true, poll));
    poll.Tick(true, true, 7); // any other answer is an answer
    EXPECT_EQ(poll.RoomMisses, 0);
    // Set returns true when it turns RoomAlive from true to false, and false when RoomAlive is
    // already false.
    EXPECT_TRUE(poll.Set(false));
    EXPECT_FALSE(poll.Set(false)); // already false: no second clear
}

// A kind matches only at the start of a title and is case-sensitive. Lowercase "powerpoint" and a
// title with PowerPoint later in it both fail, and "WPS演示" alone falls short of the WPS prefix.
TEST(BarSlideShow, TitlesMatchAtTheStartOnly) {
    const struct {
        const char* Title;
        std::optional<TSlideShowKind> Kind;
    } cases[] = {{"PowerPoint 幻灯片放映 - [a.pptx]", skPowerPoint},
                 {"PowerPoint", skPowerPoint},
                 {"WPS演示 幻灯片放映", skWps},
                 {"WPS演示 幻灯片放映 - b.ppt", skWps},
                 {"My PowerPoint", std::nullopt},
                 {"powerpoint", std::nullopt},
                 {"WPS演示", std::nullopt},
                 {"", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(SlideShowKindOfTitle(QString::fromUtf8(c.Title)), c.Kind) << c.Title;
}

TEST(BarSlideShow, OnlyViewableUnownedWindowsBelowTheBarCount) {
    const TXWindow bar = 50;
    // The list runs top down. The search starts below the bar's own entry and skips hidden windows
    // (second field false), owned windows (third field true) and titles that start with no kind.
    const std::vector<TStackEntry> topDown = {
        {10, true, false, "PowerPoint above the bar"},
        {bar, true, false, "按钮窗口"},
        {20, false, false, "PowerPoint hidden"},
        {30, true, true, "PowerPoint owned"},
        {40, true, false, "Editor - PowerPoint"},
        {60, true, false, QString::fromUtf8("WPS演示 幻灯片放映")},
        {70, true, false, "PowerPoint lower"},
    };
    TSlideShowKind kind = skPowerPoint;
    // Window 60 is the first match below the bar, so 70 is never reached, and kind is overwritten
    // from its preset skPowerPoint to skWps.
    EXPECT_EQ(FindSlideShowIn(topDown, bar, &kind), 60u);
    EXPECT_EQ(kind, skWps);
    EXPECT_EQ(FindSlideShowIn(topDown, 99, &kind), 0u); // the bar is not listed
    // A stack that ends at the bar has nothing below it to find.
    EXPECT_EQ(FindSlideShowIn({topDown.begin(), topDown.begin() + 2}, bar, &kind), 0u);
}

} // namespace
