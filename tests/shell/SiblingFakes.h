#pragma once
// Stand-ins for the sibling programs in a temporary program folder: executables named like
// the siblings (small scripts that note how they were started and then become fakewin or a
// plain sleeper), fakewin windows owned by the test itself, and the fakewin message logs.
#include "platform/Dialogs.h"
#include "platform/Displays.h"
#include "platform/WindowBus.h"
#include "shell/core/ZoDisplay.h"
#include "tests/common/TestUtil.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace siblingfakes {

// A helper daemon that dies with this process and prints one line to descriptor 3 once it
// is ready (a bus address, a display number). Line is empty when it could not start.
struct TDaemon {
    pid_t Pid = -1;
    QByteArray Line;
};
inline TDaemon StartDaemonWithReadyLine(const std::vector<const char*>& argv) {
    TDaemon daemon;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return daemon;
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
inline void StopDaemon(TDaemon& daemon) {
    if (daemon.Pid <= 0) return;
    ::kill(daemon.Pid, SIGTERM);
    ::waitpid(daemon.Pid, nullptr, 0);
    daemon.Pid = -1;
}

// The sibling programs are found by fixed classes and captions, and tests run side by side:
// each test program gets a session bus (and the programs it starts with it) of its own.
inline bool UsePrivateSessionBus() {
    QFile cmdline("/proc/self/cmdline");
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--gtest_list_tests")) return false;
    const TDaemon bus =
        StartDaemonWithReadyLine({"dbus-daemon", "--session", "--nofork", "--print-address=3"});
    if (bus.Line.isEmpty()) return false;
    return ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Line.constData(), 1) == 0;
}
// Before main: the bus is chosen before anything connects to it.
inline const bool PrivateSessionBus = UsePrivateSessionBus();

constexpr int WindowWaitMs = 10000;
constexpr int ProcessStopWaitMs = 5000;

// One primary display of 1920 x 1080 pixels, the work area 40 pixels shorter, at the scale
// of dpi (96: 100 %, 144: 150 %). Undo with SetMonitorSource({}).
inline void UseOnePrimaryDisplay(double dpi) {
    SetMonitorSource([dpi] {
        TMonitorFacts primary;
        primary.DeviceName = "primary";
        primary.IsPrimary = true;
        primary.LogicalDpi = dpi;
        primary.Monitor = QRect(0, 0, 1920, 1080);
        primary.Work = QRect(0, 0, 1920, 1040);
        return std::vector<TMonitorFacts>{primary};
    });
    RefreshDisplays();
}

// A folder the siblings are started from, always ending in '/'.
class TProgramFolder {
public:
    TProgramFolder() { Dir.setAutoRemove(true); }
    QString Path() const { return Dir.path() + '/'; }
    // Without the trailing '/', as a working directory reads.
    QString WorkDir() const { return QDir(Dir.path()).canonicalPath(); }

    // An executable script named name: it writes its own path ($0) and working directory to
    // name + ".started" and then becomes fakewin with args (a window on the bus, messages
    // logged to name + ".log"), or a plain sleeper when args is empty.
    void AddSibling(const QString& name, const QStringList& fakewinArgs = {}) const {
        QString body = "#!/bin/sh\n"
                       "{ echo \"$0\"; pwd; echo $$; } > \"$0.part\" && mv \"$0.part\" \"$0.started\"\n";
        if (fakewinArgs.isEmpty()) {
            body += "exec sleep 600\n";
        } else {
            body += "exec " + Quote(testutil::FakewinPath());
            for (const QString& a : fakewinArgs)
                body += ' ' + Quote(a);
            body += " --log " + Quote(Path() + name + ".log") + '\n';
        }
        Write(name, body.toUtf8(), true);
    }
    // A sibling that ends at once (after noting its start).
    void AddQuitter(const QString& name) const {
        Write(name,
              "#!/bin/sh\n{ echo \"$0\"; pwd; echo $$; } > \"$0.part\" && mv \"$0.part\" \"$0.started\"\n",
              true);
    }
    void AddPlainFile(const QString& name) const { Write(name, "not a program\n", false); }

    bool Started(const QString& name) const { return QFile::exists(Path() + name + ".started"); }
    // Lines of name + ".started": the path it was started by, its working directory, its pid.
    QStringList StartedLines(const QString& name) const {
        QFile f(Path() + name + ".started");
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    static QString Quote(const QString& s) {
        QString q = s;
        q.replace('\'', "'\\''");
        return '\'' + q + '\'';
    }
    void Write(const QString& name, const QByteArray& bytes, bool executable) const {
        QFile f(Path() + name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
        QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (executable) p |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        f.setPermissions(p);
    }
    QTemporaryDir Dir;
};

// The JSON lines a fakewin logged so far.
inline std::vector<QJsonObject> ReadLog(const QString& file) {
    std::vector<QJsonObject> lines;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
    return lines;
}

// A fakewin window owned by the test (a sibling the shell did not start).
class TFakeWindow {
public:
    TFakeWindow(const QString& cls, const QString& caption, QStringList extra = {})
        : Cls(cls), Caption(caption) {
        Log = LogDir.path() + "/messages.log";
        QStringList args{"--class", cls, "--caption", caption, "--log", Log};
        args += extra;
        // It goes with the test, also when the test dies.
        Process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        Process.start(testutil::FakewinPath(), args);
    }
    ~TFakeWindow() {
        Process.terminate();
        if (!Process.waitForFinished(ProcessStopWaitMs)) Process.kill();
        Process.waitForFinished(ProcessStopWaitMs);
        // Its bus name is gone before the next test looks.
        testutil::WaitFor([&] { return !IsWindow(Handle); }, WindowWaitMs);
    }
    // Waits until the window is on the bus.
    bool WaitShown() {
        const bool found = testutil::WaitFor(
            [&] {
                for (const HWND& w : FindWindows(Cls, Caption))
                    if (w.Name.contains(QStringLiteral(".p%1n").arg(Process.processId()))) {
                        Handle = w;
                        return true;
                    }
                return false;
            },
            WindowWaitMs);
        return found;
    }
    // QProcess learns of the start (and of the end) from notifiers of its event loop, which
    // may not have run since the window appeared (the state can still read Starting then):
    // a zero wait takes in whatever has happened by now.
    bool Running() {
        Process.waitForFinished(0);
        return Process.state() == QProcess::Running;
    }
    std::vector<QJsonObject> Messages() const { return ReadLog(Log); }

private:
    QString Cls, Caption;
    QTemporaryDir LogDir;
    QString Log;
    QProcess Process;
    HWND Handle;
};

// Records every dialog instead of showing it, with a probe taken at that moment.
class TRecordingDialogs final : public IDialogService {
public:
    struct TEntry {
        QString Kind;
        QString Text;
        bool Probe = false;
    };
    std::function<bool()> ProbeAtShow;

    void ShowMessage(const QString& text, const QString&) override { Add("message", text); }
    void ShowError(const QString& text) override { Add("error", text); }
    bool AskYesNo(const QString& text, const QString&) override {
        Add("ask", text);
        return true;
    }
    QString ChooseFolder(const QString&, const QString&) override { return {}; }
    std::vector<TEntry> Entries() {
        std::lock_guard lock(Mutex);
        return Shown;
    }

private:
    void Add(const char* kind, const QString& text) {
        const bool probe = ProbeAtShow ? ProbeAtShow() : false;
        std::lock_guard lock(Mutex);
        Shown.push_back({QString::fromUtf8(kind), text, probe});
    }
    std::mutex Mutex;
    std::vector<TEntry> Shown;
};

// Installs a recorder for the lifetime of the object.
class TDialogScope {
public:
    TDialogScope() : Recorder(std::make_shared<TRecordingDialogs>()) {
        Previous = SetDialogService(Recorder);
    }
    ~TDialogScope() { SetDialogService(Previous); }
    std::shared_ptr<TRecordingDialogs> Recorder;

private:
    std::shared_ptr<IDialogService> Previous;
};

} // namespace siblingfakes
