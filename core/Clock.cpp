/*
 * GetTimeMs reads the monotonic clock and adds an anchor taken once per process: the wall-clock
 * seconds minus the monotonic seconds at that moment. Later changes to the wall clock therefore
 * never move the result.
 */
#include "core/Clock.h"

#include <ctime>
#include <mutex>

namespace {

// CLOCK_MONOTONIC counts nanoseconds.
constexpr std::int64_t MonotonicTicksPerSecond = 1'000'000'000;

std::int64_t MonotonicTicks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * MonotonicTicksPerSecond + ts.tv_nsec;
}

} // namespace

std::int64_t TimeMsFromCounter(std::int64_t counter, std::int64_t frequency, std::int64_t anchorSeconds) {
    // A zero or negative frequency counts as one tick per second, so the divisions below cannot
    // divide by zero.
    if (frequency <= 0) frequency = 1;
    const std::int64_t seconds = counter / frequency;
    // The remainder becomes microseconds before milliseconds. For example, counter 2'500'000'000
    // at 10^9 gives 2 s and 500000 µs, so the result is (2 + anchor) * 1000 + 500.
    const std::int64_t micros = (counter % frequency) * 1'000'000 / frequency;
    return (seconds + anchorSeconds) * 1000 + micros / 1000;
}

std::int64_t GetTimeMs() {
    static std::once_flag anchorTaken;
    static std::int64_t anchorSeconds = 0;
    std::call_once(anchorTaken, [] {
        const std::int64_t counter = MonotonicTicks();
        anchorSeconds = std::int64_t(std::time(nullptr)) - counter / MonotonicTicksPerSecond;
    });
    return TimeMsFromCounter(MonotonicTicks(), MonotonicTicksPerSecond, anchorSeconds);
}
