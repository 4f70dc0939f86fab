#pragma once
// Runs tools/fakewin for a test: a real second program owning windows on the bus, whose
// log tells what its windows received.
#include "platform/WindowBus.h"
#include "tests/common/TestUtil.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <vector>

class TFakewin {
public:
    static constexpr int StartTimeoutMs = 10000;

    explicit TFakewin(QStringList args) {
        LogPath = Dir.path() + "/fakewin.jsonl";
        Proc.setProgram(testutil::FakewinPath());
        Proc.setArguments(args << "--log" << LogPath);
        Proc.setProcessChannelMode(QProcess::ForwardedChannels);
        Proc.start();
    }
    ~TFakewin() {
        if (Proc.state() != QProcess::NotRunning) {
            Proc.terminate();
            if (!Proc.waitForFinished(StartTimeoutMs)) Proc.kill();
            Proc.waitForFinished(StartTimeoutMs);
        }
    }
    TFakewin(const TFakewin&) = delete;
    TFakewin& operator=(const TFakewin&) = delete;

    qint64 Pid() const { return Proc.processId(); }
    QProcess& Process() { return Proc; }

    // This process's windows on the bus (ListNames order).
    std::vector<HWND> Windows() const {
        std::vector<HWND> mine;
        const QString tag = QString(".p%1n").arg(Pid());
        for (const HWND& w : FindWindows({}, {}))
            if (w.Name.contains(tag)) mine.push_back(w);
        return mine;
    }
    // Waits until all its count windows own their names.
    bool WaitReady(size_t count) {
        return testutil::WaitFor([&] { return Windows().size() == count; }, StartTimeoutMs);
    }

    std::vector<QJsonObject> Lines() const {
        std::vector<QJsonObject> lines;
        QFile f(LogPath);
        if (!f.open(QIODevice::ReadOnly)) return lines;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
        return lines;
    }
    // Only the lines of one message number: tests share the bus, so a broadcast of
    // another test may land in any window.
    std::vector<QJsonObject> Lines(UINT msg) const {
        std::vector<QJsonObject> lines;
        for (const QJsonObject& o : Lines())
            if (o.contains("msg") && UINT(o["msg"].toInteger()) == msg) lines.push_back(o);
        return lines;
    }
    // The raw lines that contain needle (exact text checks).
    QList<QByteArray> RawLines(const QByteArray& needle) const {
        QList<QByteArray> lines;
        for (const QByteArray& line : RawLog().split('\n'))
            if (line.contains(needle)) lines.push_back(line);
        return lines;
    }
    bool WaitMessages(UINT msg, size_t count, int timeoutMs = 5000) const {
        return testutil::WaitFor([&] { return Lines(msg).size() >= count; }, timeoutMs);
    }
    QByteArray RawLog() const {
        QFile f(LogPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool WaitLines(size_t count, int timeoutMs = 5000) const {
        return testutil::WaitFor([&] { return Lines().size() >= count; }, timeoutMs);
    }

private:
    QTemporaryDir Dir;
    QString LogPath;
    QProcess Proc;
};
