// fakewin: stands in for a sibling program of the suite on the window bus.
//
//   fakewin --class C --caption T [--hidden] [--window C:T[:hidden]]...
//           [--reply N] [--delay-ms D] [--send-before-reply C:T:M [--send-wparam W]] [--log FILE]
//
// Owns one window per --class/--caption pair and per --window (several windows in one
// process, e.g. the player window next to the streaming module's). Every send is answered
// with N (default 1) after D ms. Each message received appends one JSON line to FILE:
//   {"msg":M,"wParam":W,"lParam":L}
//   {"msg":74,"wParam":W,"dwData":D,"data":"<hex of the bytes>"}     (data-copy)
//   {"show":CMD}                                                     (ShowWindow)
// With several windows each line also names the receiver ("class", "caption").
// With --send-before-reply, a message first makes it send message M (wParam: the message
// received, or W when --send-wparam is given; lParam: its wParam) to the window of class C
// and caption T (empty: any) and log
//   {"sent":M,"delivered":true|false,"result":R}
// before it answers, as a sibling that asks the shell something while the shell waits for it.
// Messages that arrive while that send waits are answered at once (no send of their own).
// Exits with 0 on SIGTERM or SIGINT.
#include "platform/WindowBus.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int SignalPipe[2] = {-1, -1};

// How long a --send-before-reply send waits: longer than any test's own send, so that a
// sender that does not serve us while it waits gives up first.
constexpr int SendBeforeReplyTimeoutMs = 10000;

void OnSignal(int) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(SignalPipe[1], &b, 1);
}

struct TSendBeforeReply {
    bool Enabled = false;
    QString Class;
    QString Caption;
    UINT Msg = 0;
    bool FixedWParam = false; // else the message received is sent as wParam
    WPARAM WParam = 0;
};

// C:T:M, the caption may be empty; false when malformed.
bool ParseSendBeforeReply(const QString& text, TSendBeforeReply* spec) {
    const qsizetype last = text.lastIndexOf(':');
    const qsizetype first = text.indexOf(':');
    if (first < 0 || last == first) return false;
    bool ok = false;
    spec->Msg = text.mid(last + 1).toUInt(&ok, 0);
    if (!ok) return false;
    spec->Class = text.left(first);
    spec->Caption = text.mid(first + 1, last - first - 1);
    spec->Enabled = true;
    return true;
}

struct TWindowSpec {
    QString Class;
    QString Caption;
    bool Hidden = false;
};

class TLog {
public:
    explicit TLog(const QString& path) {
        if (path.isEmpty()) return;
        Fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (Fd < 0) std::fprintf(stderr, "fakewin: cannot open log %s\n", qPrintable(path));
    }
    ~TLog() {
        if (Fd >= 0) ::close(Fd);
    }
    // One write per line: the line is on disk (and complete) as soon as it is logged.
    void Line(const QString& json) {
        if (Fd < 0) return;
        const QByteArray bytes = json.toUtf8() + '\n';
        [[maybe_unused]] ssize_t n = ::write(Fd, bytes.constData(), size_t(bytes.size()));
    }

private:
    int Fd = -1;
};

QString Quoted(const QString& text) {
    // A JSON string through Qt's writer (an array of one, brackets dropped).
    QByteArray doc = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(doc.mid(1, doc.size() - 2));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption classOpt("class", "Window class.", "C");
    QCommandLineOption captionOpt("caption", "Window caption.", "T");
    QCommandLineOption hiddenOpt("hidden", "The window starts hidden.");
    QCommandLineOption windowOpt("window", "A further window: class:caption[:hidden].", "C:T[:hidden]");
    QCommandLineOption replyOpt("reply", "Answer of every send.", "N", "1");
    QCommandLineOption delayOpt("delay-ms", "Delay before answering, in ms.", "D", "0");
    QCommandLineOption sendBeforeOpt("send-before-reply", "Send message M to window C:T before answering.",
                                     "C:T:M");
    QCommandLineOption sendWParamOpt("send-wparam", "The wParam of the --send-before-reply send.", "W");
    QCommandLineOption logOpt("log", "File that receives one JSON line per message.", "FILE");
    parser.addOptions({classOpt, captionOpt, hiddenOpt, windowOpt, replyOpt, delayOpt, sendBeforeOpt,
                       sendWParamOpt, logOpt});
    parser.process(app);

    std::vector<TWindowSpec> specs;
    if (parser.isSet(classOpt) || parser.isSet(captionOpt))
        specs.push_back({parser.value(classOpt), parser.value(captionOpt), parser.isSet(hiddenOpt)});
    for (QString w : parser.values(windowOpt)) {
        TWindowSpec s;
        if (w.endsWith(":hidden")) {
            s.Hidden = true;
            w.chop(int(qstrlen(":hidden")));
        }
        const qsizetype colon = w.indexOf(':');
        if (colon < 0) {
            std::fprintf(stderr, "fakewin: --window takes class:caption[:hidden]\n");
            return 2;
        }
        s.Class = w.left(colon);
        s.Caption = w.mid(colon + 1);
        specs.push_back(s);
    }
    if (specs.empty()) {
        std::fprintf(stderr, "fakewin: no window (--class/--caption or --window)\n");
        return 2;
    }
    bool ok = false;
    const LRESULT reply = parser.value(replyOpt).toLongLong(&ok);
    if (!ok) return 2;
    const int delayMs = parser.value(delayOpt).toInt(&ok);
    if (!ok || delayMs < 0) return 2;
    TSendBeforeReply sendBefore;
    if (parser.isSet(sendBeforeOpt) && !ParseSendBeforeReply(parser.value(sendBeforeOpt), &sendBefore)) {
        std::fprintf(stderr, "fakewin: --send-before-reply takes class:caption:message\n");
        return 2;
    }
    if (parser.isSet(sendWParamOpt)) {
        sendBefore.WParam = parser.value(sendWParamOpt).toULongLong(&ok, 0);
        if (!ok) return 2;
        sendBefore.FixedWParam = true;
    }
    // Main thread only: whether a send of ours is waiting for its answer.
    bool sending = false;

    // SIGTERM becomes a byte on a socket the event loop watches: a clean quit.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0) return 1;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    QSocketNotifier quitNotifier(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, [&] {
        char b;
        [[maybe_unused]] ssize_t n = ::read(SignalPipe[0], &b, 1);
        app.quit();
    });

    TLog log(parser.value(logOpt));
    const bool several = specs.size() > 1;
    std::vector<std::unique_ptr<TBusWindow>> windows;
    for (const TWindowSpec& spec : specs) {
        const QString who =
            several ? QString(",\"class\":%1,\"caption\":%2").arg(Quoted(spec.Class), Quoted(spec.Caption))
                    : QString();
        TWindowHandlers h;
        // Messages run one after another on the main thread, so sleeping here delays the
        // answer without reordering later messages.
        h.OnMessage = [&log, &sendBefore, &sending, who, reply, delayMs](UINT msg, WPARAM wParam,
                                                                         LPARAM lParam) {
            log.Line(QString("{\"msg\":%1,\"wParam\":%2,\"lParam\":%3%4}")
                         .arg(msg)
                         .arg(wParam)
                         .arg(lParam)
                         .arg(who));
            if (sendBefore.Enabled && !sending) {
                sending = true;
                LRESULT result = 0;
                const HWND target = FindWindow(sendBefore.Class, sendBefore.Caption);
                const bool delivered =
                    target && SendMessageTimeout(target, sendBefore.Msg,
                                                 sendBefore.FixedWParam ? sendBefore.WParam : WPARAM(msg),
                                                 LPARAM(wParam), SendBeforeReplyTimeoutMs, &result);
                sending = false;
                log.Line(QString("{\"sent\":%1,\"delivered\":%2,\"result\":%3}")
                             .arg(sendBefore.Msg)
                             .arg(delivered ? "true" : "false")
                             .arg(result));
            }
            if (delayMs > 0) QThread::msleep(ulong(delayMs));
            return reply;
        };
        h.OnCopyData = [&log, who, reply, delayMs](WPARAM wParam, const COPYDATASTRUCT& data) {
            log.Line(QString("{\"msg\":%1,\"wParam\":%2,\"dwData\":%3,\"data\":\"%4\"%5}")
                         .arg(WM_COPYDATA)
                         .arg(wParam)
                         .arg(data.dwData)
                         .arg(QString::fromLatin1(data.Data.toHex()), who));
            if (delayMs > 0) QThread::msleep(ulong(delayMs));
            return reply;
        };
        h.OnShow = [&log, who](int cmd) { log.Line(QString("{\"show\":%1%2}").arg(cmd).arg(who)); };
        auto w = std::make_unique<TBusWindow>(spec.Class, spec.Caption, !spec.Hidden, std::move(h));
        if (!w->IsRegistered()) {
            std::fprintf(stderr, "fakewin: cannot register %s on the session bus\n",
                         qPrintable(w->Handle().Name));
            return 1;
        }
        windows.push_back(std::move(w));
    }
    const int rc = app.exec();
    windows.clear();
    return rc;
}
