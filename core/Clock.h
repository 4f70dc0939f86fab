#pragma once
// The wall-clock millisecond clock the shell stamps things with: monotonic within the process,
// anchored once to the wall clock.
#include <cstdint>

// Wall-clock milliseconds, monotonic within the process.
std::int64_t GetTimeMs();
// GetTimeMs's arithmetic: a counter reading at frequency ticks per second plus the anchor
// (wall-clock seconds at counter 0), all in 64 bits.
std::int64_t TimeMsFromCounter(std::int64_t counter, std::int64_t frequency, std::int64_t anchorSeconds);
