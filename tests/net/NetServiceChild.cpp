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

// In the sanitizer build: UBSan's vptr check, the first time it meets a type, proves the
// object's memory readable by writing it into a pipe of its own. A process that is out of
// descriptors cannot open that pipe, and the check then reports a sound object as a bad one.
// This process is out of descriptors on purpose, so the check is suppressed in it (the file
// names both of the runtime's names for it); every other test keeps it.
extern "C" const char* __ubsan_default_options() {
    return "suppressions=" RUD_CHILD_UBSAN_SUPPRESSIONS;
}

#if defined(__SANITIZE_ADDRESS__)
namespace {
struct TProbeBase {
    virtual ~TProbeBase() = default;
    int Value = 0;
};
struct TProbeOther {
    virtual ~TProbeOther() = default;
    int Value = 1;
};
// The UBSan runtime starts on the first check it has to judge, and only then reads its
// suppression file: out of descriptors, it cannot, and dies. One mismatch the file suppresses,
// judged while descriptors are free, starts it here.
int StartUndefinedBehaviourRuntime() {
    TProbeOther other;
    auto* volatile probe = reinterpret_cast<TProbeBase*>(&other);
    return probe->Value;
}
} // namespace
#endif

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    if (StartUndefinedBehaviourRuntime() != 1) return 4;
#endif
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
