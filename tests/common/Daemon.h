#pragma once
// Helper servers a test program starts for itself (a session bus, an X server): each dies
// with the test program and tells on descriptor 3 when it is ready, so a test waits for that
// line instead of for the clock.
#include <QByteArray>
#include <sys/types.h>
#include <vector>

namespace testutil {

struct TDaemon {
    pid_t Pid = -1;
    QByteArray Line; // the ready line (a bus address, a display number); empty: not started
};

// Starts argv (argv[0] looked up in PATH) and reads its first line from descriptor 3.
TDaemon StartDaemonWithReadyLine(const std::vector<const char*>& argv);
// Starts argv (looked up in PATH) as a client of the X server display (":N"), which says
// nothing when it is ready: the caller waits for what it does on that display.
TDaemon StartDaemonOnDisplay(const std::vector<const char*>& argv, const QByteArray& display);
// Ends it and reaps it (nothing when it never started).
void StopDaemon(TDaemon& daemon);

} // namespace testutil
