#include "tests/common/Daemon.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

TDaemon StartDaemonWithReadyLine(const std::vector<const char*>& argv) {
    TDaemon daemon;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return daemon;
    // fork, then exec at once: the child starts no thread of its own before its exec.
    daemon.Pid = ::fork();
    if (daemon.Pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (fds[1] == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(fds[1], 3);
        std::vector<char*> args;
        for (const char* a : argv)
            args.push_back(const_cast<char*>(a));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char c;
    while (daemon.Pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        daemon.Line += c;
    ::close(fds[0]);
    daemon.Line = daemon.Line.trimmed();
    return daemon;
}

void StopDaemon(TDaemon& daemon) {
    if (daemon.Pid <= 0) return;
    ::kill(daemon.Pid, SIGTERM); // our own unreaped child: the pid cannot have been reused
    ::waitpid(daemon.Pid, nullptr, 0);
    daemon.Pid = -1;
}

} // namespace testutil
