#pragma once
// The 32-bit millisecond tick (monotonic clock, truncated to 32 bits). Compare ticks as
// unsigned 32-bit differences.
#include <cstdint>
#include <functional>

std::uint32_t timeGetTime();
// Tests replace the tick; an empty function restores the real clock.
void SetTickSource(std::function<std::uint32_t()> source);
