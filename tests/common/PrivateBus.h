#pragma once
// A session bus of this test program's own, started before main() so that every bus
// connection of the program (and of the programs it starts) uses it. Tests that send
// broadcasts, look for the suite's fixed window names or start the real shell then cannot
// disturb the windows of other test programs running at the same time, nor be disturbed by
// them. Include it in the test file that needs it; listing the tests starts no bus.
#include "tests/common/Daemon.h"

namespace testutil {

// Starts the bus and points DBUS_SESSION_BUS_ADDRESS at it; false when there is none (the
// tests then use the bus they were given).
bool UsePrivateSessionBus();

// One per test program (inline: every file that includes this shares it).
inline const bool PrivateSessionBus = UsePrivateSessionBus();

} // namespace testutil
