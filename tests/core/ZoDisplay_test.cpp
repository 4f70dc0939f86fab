/*
 * Drives the display list through a replaceable monitor source: each test hands in monitor facts,
 * RefreshDisplays rebuilds the records, and the accessors are checked. Covered are sorting
 * secondaries into alone, combined and huge lists by size and aspect, indexes, DPI to scale
 * percent, logical rectangles, the exception when there is no primary, and records held across a
 * rebuild. Displays_ keeps the facts in a member that the source lambda returns, and clears the
 * source after each test.
 */
#include "core/ZoDisplay.h"
#include "platform/Displays.h"
#include "platform/Guard.h"

#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

namespace {

// The work area is the monitor less 40 pixels at the bottom; the default DPI of 96 is 100 percent.
TMonitorFacts Monitor(const char* name, bool primary, QRect rect, double dpi = 96.0) {
    TMonitorFacts facts;
    facts.DeviceName = QString::fromUtf8(name);
    facts.IsPrimary = primary;
    facts.LogicalDpi = dpi;
    facts.Monitor = rect;
    facts.Work = rect.adjusted(0, 0, 0, -40);
    return facts;
}

// Sets the displays the next build sees.
class Displays_ : public ::testing::Test {
protected:
    // The facts live in a member because the source lambda captures this and returns them on each
    // build; RefreshDisplays must follow, since the list is built only at refresh.
    void Use(std::vector<TMonitorFacts> monitors) {
        Monitors = std::move(monitors);
        SetMonitorSource([this] { return Monitors; });
        RefreshDisplays();
    }
    void TearDown() override { SetMonitorSource({}); }

    static std::vector<QString> Names(const TDisplayList& list) {
        std::vector<QString> names;
        for (const TDisplayPtr& entry : list)
            names.push_back(entry->DeviceName);
        return names;
    }
    static std::vector<QString> Expect(std::initializer_list<const char*> names) {
        std::vector<QString> out;
        for (const char* name : names)
            out.push_back(QString::fromUtf8(name));
        return out;
    }

    std::vector<TMonitorFacts> Monitors;
};

const QRect PrimaryRect(0, 0, 1920, 1080);

// The primary never appears in any list. A lone 1920x1080 secondary goes to huge, yet two of them
// stay alone. A height over 1200 is huge, 1200 is not. Wider than 16:9 is combined: 1921*9 = 17289
// > 1080*16 = 17280, while 2560x1440 is exactly 16:9 and goes huge by height. Wide wins over high,
// as 5120x2160 shows.
TEST_F(Displays_, Classification) {
    struct Case {
        const char* What;
        std::vector<QSize> Secondaries; // placed right of the primary, named S1, S2, ...
        std::initializer_list<const char*> Alone, Comb, Huge;
    } const cases[] = {
        {"primary only", {}, {}, {}, {}},
        {"a lone 1920x1080 moves to the huge list", {{1920, 1080}}, {}, {}, {"S1"}},
        {"1200 high stays alone beside a wide one", {{1920, 1200}, {3440, 1440}}, {"S1"}, {"S2"}, {}},
        {"higher than 1200", {{2560, 1600}}, {}, {}, {"S1"}},
        {"1201 high", {{1600, 1201}}, {}, {}, {"S1"}},
        {"two alone stay, in order", {{1920, 1080}, {1920, 1080}}, {"S1", "S2"}, {}, {}},
        {"exactly 16:9 is not wide", {{2560, 1440}, {3840, 1080}}, {}, {"S2"}, {"S1"}},
        {"one pixel wider than 16:9", {{1921, 1080}}, {}, {"S1"}, {}},
        {"wide and high is combined", {{5120, 2160}}, {}, {"S1"}, {}},
        {"alone beside a huge one stays", {{1280, 1024}, {2560, 1600}}, {"S1"}, {}, {"S2"}},
    };
    for (const Case& c : cases) {
        std::vector<TMonitorFacts> monitors{Monitor("P", true, PrimaryRect)};
        // right() of the primary is 1919, so the first secondary starts at x = 1920 and each next
        // one to its right.
        int left = PrimaryRect.right() + 1, n = 0;
        for (QSize size : c.Secondaries) {
            const QByteArray name = "S" + QByteArray::number(++n);
            monitors.push_back(Monitor(name.constData(), false, QRect(QPoint(left, 0), size)));
            left += size.width();
        }
        Use(monitors);
        SCOPED_TRACE(c.What);
        ASSERT_EQ(Displays().size(), monitors.size());
        EXPECT_EQ(Names(AloneDisplays()), Expect(c.Alone));
        EXPECT_EQ(Names(CombDisplays()), Expect(c.Comb));
        EXPECT_EQ(Names(HugeDisplays()), Expect(c.Huge));
        EXPECT_EQ(GetPrimaryDisplay()->DeviceName, QStringLiteral("P"));
    }
}

// Built twice, indexes restart at 1 and follow source order, not primacy; 120 DPI gives 125
// percent and 144 gives 150.
TEST_F(Displays_, RecordsCarryFactsAndIndexRestartsOnRebuild) {
    const QRect second(1920, 0, 1280, 1024);
    for (int build = 0; build < 2; ++build) {
        Use({Monitor("A", false, second, 120), Monitor("B", true, PrimaryRect, 144)});
        ASSERT_EQ(Displays().size(), 2u);
        const TDisplayEntry& a = *Displays()[0];
        const TDisplayEntry& b = *Displays()[1];
        EXPECT_EQ(a.Index, 1);
        EXPECT_EQ(b.Index, 2);
        EXPECT_FALSE(a.IsPrimary);
        EXPECT_EQ(a.ScalePercent, 125);
        EXPECT_EQ(a.MonitorRect, second);
        EXPECT_EQ(a.WorkRect, second.adjusted(0, 0, 0, -40));
        EXPECT_EQ(GetPrimaryDisplay()->DeviceName, QStringLiteral("B"));
        EXPECT_EQ(GetPrimaryDisplay()->ScalePercent, 150);
    }
}

TEST_F(Displays_, NoPrimaryThrowsWithEmptyMessage) {
    // Both an empty list and a list whose only monitor is not marked primary must throw.
    for (const auto& monitors :
         {std::vector<TMonitorFacts>{}, std::vector<TMonitorFacts>{Monitor("S", false, PrimaryRect)}}) {
        Use(monitors);
        try {
            GetPrimaryDisplay();
            ADD_FAILURE() << "no exception with " << monitors.size() << " displays";
        } catch (const AppException& e) {
            EXPECT_TRUE(e.Message.isEmpty());
        }
    }
}

// Percent is DPI x 100 / 96, truncated: 110 gives 114.58, so 114; 72 gives 75. 0.5 would give
// 0.52, so tiny values fall back to 100 like zero, negative and NaN.
TEST(ScalePercentFromDpi, Table) {
    struct Case {
        double Dpi;
        int Percent;
    } const cases[] = {
        {96, 100},
        {120, 125},
        {144, 150},
        {168, 175},
        {192, 200},
        {288, 300},
        {110, 114},
        {72, 75},
        // Unreadable: zero, negative, tiny, not a number.
        {0, 100},
        {-96, 100},
        {0.5, 100},
        {std::nan(""), 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScalePercentFromDpi(c.Dpi), c.Percent) << c.Dpi;
}

// Logical size is pixel size x 100 / percent, with the origin kept: 3840 at 150 percent gives
// 2560, 1920 at 125 gives 1536.
TEST_F(Displays_, LogicalRectsKeepOriginAndScaleSize) {
    Use({Monitor("P", true, QRect(0, 0, 3840, 2160), 144),
         Monitor("R", false, QRect(3840, 0, 1920, 1080), 120),
         Monitor("T", false, QRect(-1000, 200, 1000, 700), 168),
         Monitor("Z", false, QRect(5760, 0, 800, 600), 0)});
    const TDisplayList& all = Displays();
    EXPECT_EQ(GetDisplayRect(*all[0]), QRect(0, 0, 2560, 1440));
    EXPECT_EQ(GetDisplayRect(*all[1]), QRect(3840, 0, 1536, 864));
    EXPECT_EQ(GetDisplayRect(*all[2]), QRect(-1000, 200, 571, 400)); // 1000 x 100 / 175, truncated
    EXPECT_EQ(all[3]->ScalePercent, 100);                            // DPI 0: unreadable, no division by 0
    EXPECT_EQ(GetDisplayRect(*all[3]), QRect(5760, 0, 800, 600));
    EXPECT_EQ(GetDisplayWorkRect(*all[0]), QRect(0, 0, 2560, 1413)); // 2120 x 100 / 150
}

TEST_F(Displays_, StaleHolderKeepsOldValidRecord) {
    Use({Monitor("Old", true, PrimaryRect), Monitor("OldSecond", false, QRect(1920, 0, 1920, 1080))});
    // The records are taken before the rebuild and read after it.
    const TDisplayPtr primary = GetPrimaryDisplay();
    const TDisplayPtr huge = HugeDisplays().at(0);
    Use({Monitor("New", true, QRect(0, 0, 2560, 1440), 192)});
    // The holders still read the records they took, intact.
    EXPECT_EQ(primary->DeviceName, QStringLiteral("Old"));
    EXPECT_EQ(primary->MonitorRect, PrimaryRect);
    EXPECT_EQ(huge->DeviceName, QStringLiteral("OldSecond"));
    EXPECT_EQ(GetPrimaryDisplay()->DeviceName, QStringLiteral("New"));
    EXPECT_EQ(GetPrimaryDisplay()->ScalePercent, 200);
    EXPECT_TRUE(HugeDisplays().empty());
}

} // namespace
