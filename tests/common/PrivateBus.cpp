#include "tests/common/PrivateBus.h"

#include <QFile>
#include <cstdlib>

namespace testutil {

bool UsePrivateSessionBus() {
    QFile cmdline("/proc/self/cmdline");
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return false;
    // The bus lives as long as the program: stopped at exit, and gone with the program
    // also when it dies.
    struct TBus {
        TDaemon Daemon =
            StartDaemonWithReadyLine({"dbus-daemon", "--session", "--nofork", "--print-address=3"});
        ~TBus() { StopDaemon(Daemon); }
    };
    static TBus bus;
    if (bus.Daemon.Line.isEmpty()) return false;
    return ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Daemon.Line.constData(), 1) == 0;
}

} // namespace testutil
