// The millisecond wall clock: anchored once, advancing with the monotonic counter.
#include "core/Clock.h"

#include <QDateTime>
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <latch>
#include <thread>
#include <vector>

namespace {

TEST(TimeMsFromCounter, WideSecondsAndTruncatedMillis) {
    struct Case {
        std::int64_t Counter, Frequency, Anchor, Expected;
    } const cases[] = {
        {1'500'000'000, 1'000'000'000, 1000, 1'001'500},
        {1'999'999, 1'000'000, 0, 1999}, // 1.999999 s: millis truncated
        {5, 0, 10, 15'000},              // a zero frequency counts as 1
        // Past January 2038 the seconds no longer fit 32 bits.
        {3'000'000'000, 1'000'000'000, 2'147'483'647, 2'147'483'650'000},
        {0, 1'000'000'000, 4'102'444'800, 4'102'444'800'000}, // 2100-01-01
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeMsFromCounter(c.Counter, c.Frequency, c.Anchor), c.Expected) << c.Counter;
}

TEST(GetTimeMs, ConcurrentFirstCallsAgreeAndAdvance) {
    constexpr int ThreadCount = 8;
    constexpr int CallsPerThread = 200;
    // The clock equals the wall clock of its first call to within a second.
    constexpr std::int64_t WallToleranceMs = 1000;
    const std::int64_t wallBefore = QDateTime::currentMSecsSinceEpoch();
    std::latch start(ThreadCount);
    std::vector<std::vector<std::int64_t>> seen(ThreadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < CallsPerThread; ++i)
                seen[t].push_back(GetTimeMs());
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::int64_t wallAfter = QDateTime::currentMSecsSinceEpoch();
    const std::int64_t later = GetTimeMs();

    std::int64_t firstMin = INT64_MAX, firstMax = INT64_MIN, all = INT64_MIN;
    for (const auto& values : seen) {
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        firstMin = std::min(firstMin, values.front());
        firstMax = std::max(firstMax, values.front());
        all = std::max(all, values.back());
        EXPECT_GE(values.front(), wallBefore - WallToleranceMs);
        EXPECT_LE(values.back(), wallAfter + WallToleranceMs);
    }
    // One anchor for all: the first calls lie within the time they took, not a second apart.
    EXPECT_LE(firstMax - firstMin, wallAfter - wallBefore + 1);
    EXPECT_GE(later, all);
}

} // namespace
