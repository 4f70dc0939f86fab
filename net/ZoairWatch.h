#pragma once
// The watch loop both network services run on a thread of their own: wait for the
// streaming module's window, start serving on the main thread, then tick until the run flag
// drops or the thread is told to stop. Deactivating afterwards is the caller's.
#include <QString>
#include <functional>
#include <stop_token>

struct TZoairWatch {
    // The streaming module's window class, and how often it is looked for.
    QString ZoairClass;
    int SearchIntervalMs = 0;
    // Time between ticks while serving.
    int TickMs = 0;
    // The loop's sleep: returns false when stop was requested. Empty: SleepFor.
    std::function<bool(std::stop_token, int ms)> Sleep;
    // Starts serving; runs on the main thread. Throws when the port cannot be had: the
    // service then stays inactive, quietly.
    std::function<void()> Activate;
    // Once serving has begun.
    std::function<void()> Serving;
    // Each tick while serving (may be empty). A tick that throws is skipped; the next one
    // tries again.
    std::function<void()> Tick;
};

// Runs the loop; returns once it has ended (true when it had been serving).
bool RunZoairWatch(std::stop_token stop, const TZoairWatch& watch);
