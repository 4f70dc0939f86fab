/*
 * Runs tools/fakewin as a child process and inspects it from outside. The constructor spawns it
 * with a log path inside the object's own temporary folder. Its windows are found on the bus by a
 * pid tag in their names. Its end is collected with waitpid. What its windows received is read
 * back from the JSON-lines log. Stop is the one full shutdown: SIGTERM, SIGKILL only if that wait
 * runs out, then a wait until its windows have left the bus.
 */
#include "tests/common/Fakewin.h"

#include "core/Suite.h"
#include "tests/common/JsonLines.h"
#include "tests/common/TestUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace testutil {

namespace {
constexpr UINT CopyDataMessage = 0x4A;
}

QStringList FakewinWindow(const QString& cls, const QString& caption, const QStringList& extra) {
    return QStringList{"--class", cls, "--caption", caption} + extra;
}

// The log sits in Dir, so it is removed together with this object.
TFakewin::TFakewin(QStringList args) {
    LogPath = Dir.path() + "/fakewin.jsonl";
    args << "--log" << LogPath;
    // posix_spawn does no PATH search, so argv[0] is the full program path; bytes owns the strings
    // that argv points into, and must outlive the spawn call.
    std::vector<QByteArray> bytes{QFile::encodeName(FakewinPath())};
    for (const QString& a : args)
        bytes.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    // A failed spawn leaves ProcessId at 0, which every other member treats as a process that
    // never started.
    if (::posix_spawn(&ProcessId, argv[0], nullptr, nullptr, argv.data(), environ) != 0) ProcessId = 0;
}

bool TFakewin::Reap(int timeoutMs) {
    // A process that never started, or one already reaped, counts as ended; Exit then keeps the
    // status recorded the first time.
    if (ProcessId <= 0 || Exit.Ended) return true;
    const auto reaped = [&] {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs, so only a return of the
        // child's own pid records the status, and does so exactly once.
        if (::waitpid(ProcessId, &status, WNOHANG) != ProcessId) return false;
        Exit.Ended = true;
        Exit.Normal = WIFEXITED(status);
        Exit.Code = Exit.Normal ? WEXITSTATUS(status) : -1;
        return true;
    };
    // A timeout of 0 makes a single check and no wait.
    return reaped() || (timeoutMs > 0 && WaitFor(reaped, timeoutMs));
}

bool TFakewin::Running() {
    // Running can record the exit status as a side effect, through Reap.
    return ProcessId > 0 && !Reap(0);
}

TFakewinExit TFakewin::Terminate() {
    if (Running()) {
        ::kill(ProcessId, SIGTERM); // our own unreaped child: the pid cannot have been reused
        // If this wait runs out, Exit.Ended stays false, and Stop takes that as the cue for
        // SIGKILL.
        Reap(FakewinWaitMs);
    }
    return Exit;
}

std::vector<HWND> TFakewin::Windows() const {
    std::vector<HWND> mine;
    if (ProcessId <= 0) return mine;
    // For pid 4242 the tag is ".p4242n"; the closing 'n' keeps pid 42's tag ".p42n" from matching
    // that name.
    const QString tag = QStringLiteral(".p%1n").arg(ProcessId);
    for (const HWND& w : FindWindows({}, {}))
        if (w.Name.contains(tag)) mine.push_back(w);
    return mine;
}

bool TFakewin::WaitReady(size_t count) const {
    // The count must match exactly: a window more or a window fewer both keep it waiting.
    return WaitFor([&] { return Windows().size() == count; }, FakewinWaitMs);
}

bool TFakewin::WaitWindow(const QString& cls, const QString& caption) const {
    const QString tag = QStringLiteral(".p%1n").arg(ProcessId);
    return WaitFor(
        [&] {
            for (const HWND& w : FindWindows(cls, caption))
                if (w.Name.contains(tag)) return true;
            return false;
        },
        FakewinWaitMs);
}

void TFakewin::Stop() {
    if (ProcessId <= 0) return;
    if (!Terminate().Ended) {
        ::kill(ProcessId, SIGKILL);
        Reap(FakewinWaitMs);
    }
    // Its bus names are gone before the next test looks.
    WaitFor([&] { return Windows().empty(); }, FakewinWaitMs);
}

std::vector<QJsonObject> TFakewin::Lines() const {
    return ReadJsonLines(LogPath);
}

std::vector<QJsonObject> TFakewin::Lines(UINT msg) const {
    std::vector<QJsonObject> lines;
    for (const QJsonObject& o : Lines())
        if (o.contains("msg") && UINT(o["msg"].toInteger()) == msg) lines.push_back(o);
    return lines;
}

QList<QByteArray> TFakewin::RawLines(const QByteArray& needle) const {
    QList<QByteArray> lines;
    for (const QByteArray& line : ReadLogLines(LogPath))
        if (line.contains(needle)) lines.push_back(line);
    return lines;
}

bool TFakewin::WaitLines(size_t count, int timeoutMs) const {
    return WaitFor([&] { return Lines().size() >= count; }, timeoutMs);
}

bool TFakewin::WaitMessages(UINT msg, size_t count, int timeoutMs) const {
    return WaitFor([&] { return Lines(msg).size() >= count; }, timeoutMs);
}

std::vector<std::pair<qint64, QByteArray>> TFakewin::CopyData(qint64 wParam) const {
    std::vector<std::pair<qint64, QByteArray>> out;
    // The "data" field is hex text, decoded here to the raw payload bytes.
    for (const QJsonObject& line : Lines())
        if (line.value("msg").toInteger() == CopyDataMessage && line.value("wParam").toInteger() == wParam)
            out.emplace_back(line.value("dwData").toInteger(),
                             QByteArray::fromHex(line.value("data").toString().toLatin1()));
    return out;
}

int TFakewin::CountMessages(qint64 msg, qint64 wParam) const {
    int n = 0;
    for (const QJsonObject& line : Lines())
        if (line.value("msg").toInteger() == msg && line.value("wParam").toInteger() == wParam) ++n;
    return n;
}

// For a suite class "X" in process 1234, the result is "X_1234".
QString TestZoairClass() {
    return QStringLiteral("%1_%2")
        .arg(QString::fromUtf8(ZoairFormClass))
        .arg(QCoreApplication::applicationPid());
}

QString Utf16Text(const QByteArray& bytes) {
    // Two bytes make one UTF-16 unit, so an odd final byte is dropped.
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

} // namespace testutil
