#include "net/ZoairWatch.h"

#include "core/SuiteWindows.h"
#include "core/Text.h"
#include "net/ClassroomState.h"
#include "platform/MainThread.h"
#include "platform/Worker.h"

#include <exception>

namespace {
bool Sleep(const TZoairWatch& watch, std::stop_token stop, int ms) {
    return watch.Sleep ? watch.Sleep(stop, ms) : SleepFor(stop, ms);
}
} // namespace

bool RunZoairWatch(std::stop_token stop, const TZoairWatch& watch) {
    bool found = false;
    for (;;) {
        if (FindWindowRetry(watch.ZoairClass, QString())) {
            found = true;
            break;
        }
        if (RunFlag.load() != 1 || stop.stop_requested() || !Sleep(watch, stop, watch.SearchIntervalMs))
            break;
    }
    if (!found || RunFlag.load() != 1) return false;
    bool serving = false;
    try {
        // On the main thread, after start-up has made both services; cancelled when shutdown
        // begins before it ran.
        serving = RunOnMainThread([&watch] { watch.Activate(); }, stop);
    } catch (const std::exception& e) {
        // The port taken by another program, say: the service stays down, and says why.
        TraceFmt("service not started: %s", e.what());
        serving = false;
    } catch (...) {
        serving = false;
    }
    if (!serving) return false;
    if (watch.Serving) watch.Serving();
    while (RunFlag.load() == 1 && !stop.stop_requested()) {
        if (!Sleep(watch, stop, watch.TickMs)) break;
        if (RunFlag.load() != 1) break;
        if (!watch.Tick) continue;
        try {
            watch.Tick();
        } catch (...) {
            // Out of memory, say: the next tick tries again.
        }
    }
    return true;
}
