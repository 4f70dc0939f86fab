#pragma once
// Child processes started by absolute path and killed through a pidfd, so a handle that
// outlives its process can never hit another program that reused the pid.
#include <QString>
#include <memory>

class TProcess {
public:
    // Starts exe (absolute path) with workDir as working directory and no arguments.
    // Returns null when it cannot be started (missing, not executable, ...). The child
    // does not inherit our descriptors.
    static std::shared_ptr<TProcess> Start(const QString& exe, const QString& workDir);
    // Starts exe the same way in a session of its own, so it outlives us and whatever ends
    // our session; no handle is kept (it is reaped if it ends while we still run). An empty
    // workDir keeps ours. False when it cannot be started. Linux has no show state to hand
    // a new process: whether it opens a window is its own affair.
    static bool StartDetached(const QString& exe, const QString& workDir);
    // From now on children get the environment as it stands at this call, whatever this
    // process later sets for itself (the shell sets its own toolkit's settings at start; the
    // siblings and the installer must get the user's). Call once, first thing in main, before
    // any thread exists. Without it children get the environment of the moment they start.
    static void KeepEnvironmentForChildren();
    ~TProcess();
    TProcess(const TProcess&) = delete;
    TProcess& operator=(const TProcess&) = delete;

    qint64 Pid() const;
    // True while the process has not ended (reaps it when it has).
    bool IsRunning();
    // Kills through the pidfd (SIGKILL) and reaps. False when it had already ended.
    bool Terminate();
    // Waits up to ms for the end; true when it ended.
    bool WaitForExit(int ms);

private:
    TProcess() = default;
    static std::shared_ptr<TProcess> Spawn(const QString& exe, const QString& workDir, bool newSession);
    struct Impl;
    std::unique_ptr<Impl> d;
};
