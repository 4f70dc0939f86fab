#include "tests/common/Daemon.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

TDaemon StartDaemonOnDisplay(const std::vector<const char*>& argv, const QByteArray& display) {
    // The child's environment is made here: between fork and exec only async-signal-safe
    // calls are allowed in a program that runs threads.
    std::vector<QByteArray> env{"DISPLAY=" + display};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "XAUTHORITY=", 11) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const char* a : argv)
        args.push_back(const_cast<char*>(a));
    args.push_back(nullptr);
    TDaemon daemon;
    daemon.Pid = ::fork();
    if (daemon.Pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = ::open("/dev/null", O_WRONLY);
        // Their chatter (a compositor reports every window that went before it drew it)
        // stays out of the test's output.
        if (devNull >= 0) {
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    if (daemon.Pid > 0) daemon.Line = display;
    return daemon;
}

void StopDaemon(TDaemon& daemon) {
    if (daemon.Pid <= 0) return;
    ::kill(daemon.Pid, SIGTERM); // our own unreaped child: the pid cannot have been reused
    ::waitpid(daemon.Pid, nullptr, 0);
    daemon.Pid = -1;
}

} // namespace testutil
