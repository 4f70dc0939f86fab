// fakewin: stands in for a sibling program of the suite on the window bus.
//
//   fakewin --class C --caption T [--hidden] [--window C:T[:hidden]]...
//           [--reply N] [--delay-ms D] [--log FILE]
//
// Owns one window per --class/--caption pair and per --window (several windows in one
// process, e.g. the player window next to the streaming module's). Every send is answered
// with N (default 1) after D ms. Each message received appends one JSON line to FILE:
//   {"msg":M,"wParam":W,"lParam":L}
//   {"msg":74,"wParam":W,"dwData":D,"data":"<hex of the bytes>"}     (data-copy)
//   {"show":CMD}                                                     (ShowWindow)
// With several windows each line also names the receiver ("class", "caption").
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

void OnSignal(int) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(SignalPipe[1], &b, 1);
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
    QCommandLineOption logOpt("log", "File that receives one JSON line per message.", "FILE");
    parser.addOptions({classOpt, captionOpt, hiddenOpt, windowOpt, replyOpt, delayOpt, logOpt});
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
        h.OnMessage = [&log, who, reply, delayMs](UINT msg, WPARAM wParam, LPARAM lParam) {
            log.Line(QString("{\"msg\":%1,\"wParam\":%2,\"lParam\":%3%4}")
                         .arg(msg)
                         .arg(wParam)
                         .arg(lParam)
                         .arg(who));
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
