#pragma once
// Small helpers shared by the tests: bounded waits (never bare sleeps), the paths of the
// programs the build makes, and whether a session bus is there.
#include <QString>
#include <cstdint>
#include <functional>

namespace testutil {

// Pumps the Qt event loop until pred() is true or timeoutMs passes; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

// Folder of the build tree (where tools/fakewin/fakewin and app/rudshell are).
QString BinaryDir();
QString FakewinPath();
QString RudshellPath();

// True when a session bus is reachable (tests that need it skip otherwise).
bool HaveSessionBus();

// A TCP port free on every IPv4 address now, for a program the test starts, and claimed for
// this process until it ends (tests side by side never hand their programs the same port);
// 0 when none could be had.
std::uint16_t FreeTcpPort();

} // namespace testutil
