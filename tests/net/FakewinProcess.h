#pragma once
// fakewin run as a sibling program for the network tests: the streaming module and the
// player window on the private session bus, with a log of every message they receive.
#include "core/Suite.h"
#include "net/NetConstants.h"
#include "platform/WindowBus.h"
#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <sys/prctl.h>
#include <vector>

namespace nettest {

constexpr int FakewinStartTimeoutMs = 10000;

class TFakewin {
public:
    // args: fakewin's options (--class, --caption, --reply, ...); a log is always kept.
    explicit TFakewin(QStringList args) {
        LogPath = Dir.filePath(QStringLiteral("fakewin.log"));
        args << QStringLiteral("--log") << LogPath;
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that dies (a sanitizer stop) takes its fakewin with it.
        Process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        Process.start(testutil::FakewinPath(), args);
    }
    ~TFakewin() { Stop(); }
    TFakewin(const TFakewin&) = delete;
    TFakewin& operator=(const TFakewin&) = delete;

    // Waits until a window of this class and caption is on the bus.
    bool WaitWindow(const QString& cls, const QString& caption) {
        return testutil::WaitFor([&] { return !FindWindow(cls, caption).IsNull(); }, FakewinStartTimeoutMs);
    }

    void Stop() {
        if (Process.state() == QProcess::NotRunning) return;
        Process.terminate();
        if (!Process.waitForFinished(FakewinStartTimeoutMs)) {
            Process.kill();
            Process.waitForFinished();
        }
    }

    // Every line logged so far, parsed.
    std::vector<QJsonObject> Log() const {
        std::vector<QJsonObject> lines;
        QFile file(LogPath);
        if (!file.open(QIODevice::ReadOnly)) return lines;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) lines.push_back(QJsonDocument::fromJson(line).object());
        return lines;
    }

    // Data-copy messages of kind wParam, as (dwData, bytes).
    std::vector<std::pair<qint64, QByteArray>> CopyData(qint64 wParam) const {
        std::vector<std::pair<qint64, QByteArray>> out;
        for (const QJsonObject& line : Log())
            if (line.value("msg").toInt() == 0x4A && line.value("wParam").toInteger() == wParam)
                out.emplace_back(line.value("dwData").toInteger(),
                                 QByteArray::fromHex(line.value("data").toString().toLatin1()));
        return out;
    }

    // Plain messages (msg, wParam).
    int CountMessages(qint64 msg, qint64 wParam) const {
        int n = 0;
        for (const QJsonObject& line : Log())
            if (line.value("msg").toInteger() == msg && line.value("wParam").toInteger() == wParam) ++n;
        return n;
    }

private:
    QTemporaryDir Dir;
    QString LogPath;
    QProcess Process;
};

// The streaming module's window class as this test program uses it: the product's class
// with the process id, so test programs running side by side on one bus never meet.
inline QString TestZoairClass() {
    return QStringLiteral("%1_%2")
        .arg(QString::fromUtf8(ZoairFormClass))
        .arg(QCoreApplication::applicationPid());
}

// The UTF-16LE text of a data-copy payload.
inline QString Utf16Text(const QByteArray& bytes) {
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

} // namespace nettest
