/*
 * Gives the 32-bit millisecond tick from the monotonic clock, or from a function installed by
 * SetTickSource, kept in a shared pointer swapped under SourceMutex.
 */
#include "platform/Tick.h"

#include <ctime>
#include <memory>
#include <mutex>

namespace {
std::mutex SourceMutex;
std::shared_ptr<const std::function<std::uint32_t()>> Source; // null: the real clock
} // namespace

std::uint32_t timeGetTime() {
    std::shared_ptr<const std::function<std::uint32_t()>> source;
    {
        std::lock_guard lock(SourceMutex);
        // The copy keeps the function alive while it runs outside the lock, even if SetTickSource
        // replaces it meanwhile.
        source = Source;
    }
    if (source) return (*source)();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 5 s and 2,500,000 ns give 5002 ms.
    const std::uint64_t ms = std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u;
    return std::uint32_t(ms); // wraps like the 32-bit tick it stands for
}

void SetTickSource(std::function<std::uint32_t()> source) {
    auto next = source ? std::make_shared<const std::function<std::uint32_t()>>(std::move(source)) : nullptr;
    std::lock_guard lock(SourceMutex);
    Source = std::move(next);
}
