// The device service and the controller link in a process of their own, under a descriptor
// limit given on the command line, for the tests that run the network out of descriptors
// without starving the test program. Prints "<device port> <controller port>" on
// descriptor 3 once both listen, then serves until it is terminated.
#include "net/ClassroomState.h"
#include "net/CtrlDm.h"
#include "net/TeamDm.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc > 1) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(std::atoi(argv[1]));
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    }
    TTeamDmOptions device;
    device.Port = 0;
    device.StartWatchdog = false;
    TTeamDm service(device);
    service.Server().Activate();

    TCtrlDmOptions ctrl;
    ctrl.Port = 0;
    ctrl.ListenAddress = "127.0.0.1";
    ctrl.StartWatch = false;
    ctrl.AfterCommand = [] {};
    TCtrlDm link(ctrl);
    link.Activate();

    const std::string ports = std::to_string(service.ServerPort()) + " " + std::to_string(link.Port()) + "\n";
    if (::write(3, ports.data(), ports.size()) != static_cast<ssize_t>(ports.size())) return 3;
    ::close(3);
    for (;;)
        ::pause();
}
