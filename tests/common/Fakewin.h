#pragma once
// tools/fakewin run for a test: a real second program owning windows on the session bus (a
// sibling program's stand-in), whose JSON-lines log tells what its windows received. Its
// windows have left the bus once it is stopped. Started with posix_spawn, not fork: the
// test process has threads (the service's, the bus library's), and a child forked from
// them looks to the thread sanitizer as if it were one of them.
#include "platform/WindowBus.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace testutil {

// Longest wait for fakewin's windows to come onto the bus or to leave it.
constexpr int FakewinWaitMs = 10000;

// fakewin's options for one window of class cls and caption, then extra (--hidden,
// --reply, --delay-ms ...).
QStringList FakewinWindow(const QString& cls, const QString& caption, const QStringList& extra = {});

// How a fakewin process ended.
struct TFakewinExit {
    bool Ended = false;  // within the wait
    bool Normal = false; // by exit(), not by a signal
    int Code = -1;       // its exit code when Normal
};

class TFakewin {
public:
    // args: fakewin's options (--class, --caption, --window, --reply ...); a log is always kept.
    explicit TFakewin(QStringList args);
    ~TFakewin() { Stop(); }
    TFakewin(const TFakewin&) = delete;
    TFakewin& operator=(const TFakewin&) = delete;

    qint64 Pid() const { return ProcessId; }
    // True while the process runs.
    bool Running();
    // Asks it to end (SIGTERM) and waits for that, without waiting for its windows.
    TFakewinExit Terminate();

    // This process's windows on the bus (ListNames order).
    std::vector<HWND> Windows() const;
    // Waits until all its count windows own their names.
    bool WaitReady(size_t count = 1) const;
    // Waits until its window of this class and caption is on the bus.
    bool WaitWindow(const QString& cls, const QString& caption) const;
    // Ends the process and waits until its windows have left the bus.
    void Stop();

    // Every line logged so far, parsed.
    std::vector<QJsonObject> Lines() const;
    // Only the lines of one message number: tests may share a bus, so a broadcast of
    // another test may land in any window.
    std::vector<QJsonObject> Lines(UINT msg) const;
    // The raw lines that contain needle (exact text checks).
    QList<QByteArray> RawLines(const QByteArray& needle) const;
    bool WaitLines(size_t count, int timeoutMs = FakewinWaitMs) const;
    bool WaitMessages(UINT msg, size_t count, int timeoutMs = FakewinWaitMs) const;
    // Data-copy messages of kind wParam, as (dwData, bytes).
    std::vector<std::pair<qint64, QByteArray>> CopyData(qint64 wParam) const;
    // How many plain messages (msg, wParam) arrived.
    int CountMessages(qint64 msg, qint64 wParam) const;

private:
    QTemporaryDir Dir;
    QString LogPath;
    pid_t ProcessId = 0;
    TFakewinExit Exit;
    // Reaps the process when it has ended (waiting up to timeoutMs); true when it has.
    bool Reap(int timeoutMs);
};

// The streaming module's window class as this test program uses it: the suite's class with
// the process id, so test programs running side by side on one bus never meet.
QString TestZoairClass();

// The UTF-16LE text of a data-copy payload.
QString Utf16Text(const QByteArray& bytes);

} // namespace testutil
