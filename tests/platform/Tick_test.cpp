// The millisecond tick: the monotonic clock, truncated to 32 bits, and its test override.
#include "platform/Tick.h"

#include <cstdint>
#include <ctime>
#include <gtest/gtest.h>

TEST(Tick, MonotonicMillisecondsTruncatedAndOverridable) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto before = std::uint32_t(std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000);
    const std::uint32_t tick = timeGetTime();
    EXPECT_LT(std::uint32_t(tick - before), 1000u); // same clock, compared as 32-bit difference

    std::uint32_t fake = 0xFFFFFFF0u;
    SetTickSource([&] { return fake; });
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    fake += 0x20; // wraps
    EXPECT_EQ(timeGetTime(), 0x10u);
    SetTickSource({});
    EXPECT_LT(std::uint32_t(timeGetTime() - before), 100000u);
}
