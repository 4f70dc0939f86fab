#include "platform/Worker.h"

#include <condition_variable>
#include <mutex>

bool SleepFor(std::stop_token stop, int ms) {
    if (ms <= 0) return !stop.stop_requested();
    std::mutex m;
    std::condition_variable_any cond;
    std::unique_lock lock(m);
    // Wakes early only through the stop token; the predicate never holds otherwise.
    cond.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
    return !stop.stop_requested();
}
