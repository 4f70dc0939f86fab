#pragma once
// Stand-ins for the sibling programs in a temporary program folder: executables named like
// the siblings (small scripts that note how they were started and then become fakewin or a
// plain sleeper), one display of a known size, and dialogs recorded instead of shown. The
// sibling programs are found by fixed classes and captions, and tests run side by side:
// every test program that includes this gets a session bus of its own (PrivateBus.h).
#include "core/ZoDisplay.h"
#include "platform/Dialogs.h"
#include "platform/Displays.h"
#include "platform/WindowBus.h"
#include "tests/common/Fakewin.h"
#include "tests/common/JsonLines.h"
#include "tests/common/PrivateBus.h"
#include "tests/common/RecordingDialogs.h"
#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <memory>
#include <mutex>
#include <vector>

namespace siblingfakes {

using testutil::FakewinWindow;
using testutil::ReadJsonLines;
using testutil::StartDaemonWithReadyLine;
using testutil::StopDaemon;
using testutil::TDaemon;
using testutil::TFakewin;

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
    ~TProgramFolder() { EndProgramsRunFromHere(); }
    TProgramFolder(const TProgramFolder&) = delete;
    TProgramFolder& operator=(const TProgramFolder&) = delete;
    QString Path() const { return Dir.path() + '/'; }
    // Without the trailing '/', as a working directory reads.
    QString WorkDir() const { return QDir(Dir.path()).canonicalPath(); }

    // An executable script named name: it writes its environment to name + ".env", its own
    // path ($0) and working directory to name + ".started" and then becomes fakewin with args (a window on
    // the bus, messages logged to name + ".log"), or a plain sleeper when args is empty.
    void AddSibling(const QString& name, const QStringList& fakewinArgs = {}) const {
        QString body = QString::fromLatin1(StartedNote);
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
    void AddQuitter(const QString& name) const { Write(name, StartedNote, true); }
    void AddPlainFile(const QString& name) const { Write(name, "not a program\n", false); }

    // Kills every process that runs from this folder or names a file in it (a program copied
    // here, a stand-in's shell, the fakewin it became with its log here), until none is left
    // (bounded). A stand-in whose start note is not yet written is found too: one left running
    // would outlive the test and hold the test run's output open.
    void EndProgramsRunFromHere() const {
        const QByteArray folder = QFile::encodeName(Path());
        for (int round = 0; round < EndRounds; ++round) {
            bool found = false;
            for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                bool number = false;
                const qint64 pid = entry.toLongLong(&number);
                if (!number || pid == QCoreApplication::applicationPid()) continue;
                QFile cmdline("/proc/" + entry + "/cmdline");
                if (!cmdline.open(QIODevice::ReadOnly)) continue;
                for (const QByteArray& arg : cmdline.readAll().split('\0'))
                    if (arg.startsWith(folder)) {
                        ::kill(pid_t(pid), SIGKILL);
                        found = true;
                        break;
                    }
            }
            if (!found) return;
            QThread::msleep(EndRoundPauseMs);
        }
    }

    bool Started(const QString& name) const { return QFile::exists(Path() + name + ".started"); }
    // The environment it was started with (name=value), once it started.
    QStringList EnvironmentOf(const QString& name) const {
        QFile f(Path() + name + ".env");
        if (!Started(name) || !f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Lines of name + ".started": the path it was started by, its working directory, its pid.
    QStringList StartedLines(const QString& name) const {
        QFile f(Path() + name + ".started");
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    static constexpr int EndRounds = 50;
    static constexpr int EndRoundPauseMs = 20;
    // The first lines of every stand-in: the environment first, so that it is there once
    // ".started" is.
    static constexpr const char* StartedNote =
        "#!/bin/sh\n"
        "env > \"$0.env\"\n"
        "{ echo \"$0\"; pwd; echo $$; } > \"$0.part\" && mv \"$0.part\" \"$0.started\"\n";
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

// The dialog recorder of the test kit.
using testutil::TDialogScope;
using testutil::TRecordingDialogs;

} // namespace siblingfakes
