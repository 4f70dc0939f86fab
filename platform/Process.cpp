#include "platform/Process.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// After SIGKILL the kernel ends the process promptly; this only bounds a pathological case
// (a process stuck in uninterruptible sleep) so Terminate cannot hang the caller forever.
constexpr int KilledProcessReapTimeoutMs = 5000;
// Lowest descriptor the child may not inherit (0-2 stay: stdin, stdout, stderr).
constexpr int FirstPrivateDescriptor = 3;

int PidfdOpen(pid_t pid) {
    return int(::syscall(SYS_pidfd_open, pid, 0));
}
int PidfdSendSignal(int pidfd, int sig) {
    return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Reaps the process behind pidfd when it has ended. Through the pidfd, never the bare pid,
// so a second reaper can never take a stranger that reused the pid. True when it is gone.
bool ReapIfEnded(int pidfd) {
    siginfo_t info{};
    int rc;
    do
        rc = ::waitid(idtype_t(P_PIDFD), id_t(pidfd), &info, WEXITED | WNOHANG);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) return errno == ECHILD; // already reaped (by another caller)
    return info.si_pid != 0;
}

bool WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    do
        rc = ::poll(&p, 1, ms);
    while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// The environment children get once KeepEnvironmentForChildren ran: written before any
// thread exists, only read afterwards.
struct TKeptEnvironment {
    std::vector<std::string> Entries;
    std::vector<char*> Pointers; // into Entries, null-terminated; empty: not kept
};
TKeptEnvironment& KeptEnvironment() {
    static TKeptEnvironment kept;
    return kept;
}
char** ChildEnvironment() {
    TKeptEnvironment& kept = KeptEnvironment();
    return kept.Pointers.empty() ? environ : kept.Pointers.data();
}

// Handles dropped while their process still ran: reaped on later calls so that no zombie
// stays behind for long.
std::mutex OrphanMutex;
std::vector<int> Orphans;

void SweepOrphans() {
    std::vector<int> pending;
    {
        std::lock_guard lock(OrphanMutex);
        pending.swap(Orphans);
    }
    std::vector<int> still;
    for (int fd : pending) {
        if (ReapIfEnded(fd))
            ::close(fd);
        else
            still.push_back(fd);
    }
    if (still.empty()) return;
    std::lock_guard lock(OrphanMutex);
    Orphans.insert(Orphans.end(), still.begin(), still.end());
}

} // namespace

struct TProcess::Impl {
    pid_t Pid = 0;
    int Pidfd = -1;
    std::atomic<bool> Reaped{false};

    bool Reap() {
        if (Reaped.load()) return true;
        if (!ReapIfEnded(Pidfd)) return false;
        Reaped.store(true);
        return true;
    }
};

void TProcess::KeepEnvironmentForChildren() {
    TKeptEnvironment& kept = KeptEnvironment();
    kept.Entries.clear();
    for (char** entry = environ; entry && *entry; ++entry)
        kept.Entries.emplace_back(*entry);
    kept.Pointers.clear();
    for (std::string& entry : kept.Entries)
        kept.Pointers.push_back(entry.data());
    kept.Pointers.push_back(nullptr);
}

std::shared_ptr<TProcess> TProcess::Start(const QString& exe, const QString& workDir) {
    return Spawn(exe, workDir, false);
}

bool TProcess::StartDetached(const QString& exe, const QString& workDir) {
    // The handle goes at once; a still running process joins the ones reaped later.
    return Spawn(exe, workDir, true) != nullptr;
}

std::shared_ptr<TProcess> TProcess::Spawn(const QString& exe, const QString& workDir, bool newSession) {
    SweepOrphans();
    QFileInfo info(exe);
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable()) return nullptr;
    const QByteArray path = QFile::encodeName(exe);
    const QByteArray dir = QFile::encodeName(workDir);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (!dir.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    // Whatever descriptor of ours lacks close-on-exec (the lock's bus connection, sockets of
    // the device service), the child gets none of them.
    posix_spawn_file_actions_addclosefrom_np(&actions, FirstPrivateDescriptor);
    // The child starts with default signal handling and nothing blocked, whatever our
    // threads have set up.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, path.constData(), &actions, &attr, argv, ChildEnvironment());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return nullptr;

    int pidfd = PidfdOpen(pid);
    if (pidfd < 0) {
        // Not yet reaped, so the pid is still this child's: safe to end it here.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return nullptr;
    }
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    std::shared_ptr<TProcess> p(new TProcess());
    p->d = std::make_unique<Impl>();
    p->d->Pid = pid;
    p->d->Pidfd = pidfd;
    return p;
}

TProcess::~TProcess() {
    if (!d || d->Pidfd < 0) return;
    if (d->Reap()) {
        ::close(d->Pidfd);
        return;
    }
    // Still running: the program lives on (as a started sibling does); reap it later.
    std::lock_guard lock(OrphanMutex);
    Orphans.push_back(d->Pidfd);
}

qint64 TProcess::Pid() const {
    return d->Pid;
}

bool TProcess::IsRunning() {
    return !d->Reap();
}

bool TProcess::Terminate() {
    if (d->Reap()) return false;
    if (PidfdSendSignal(d->Pidfd, SIGKILL) != 0) {
        // ESRCH: it ended on its own in between.
        d->Reap();
        return false;
    }
    WaitForExit(KilledProcessReapTimeoutMs);
    return true;
}

bool TProcess::WaitForExit(int ms) {
    if (d->Reap()) return true;
    // The pidfd becomes readable when the process ends.
    if (!WaitReadable(d->Pidfd, ms)) return d->Reap();
    return d->Reap();
}
