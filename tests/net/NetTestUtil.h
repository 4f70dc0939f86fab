#pragma once
// Helpers of the device-service tests: a blocking TCP client of the frame protocol (reads
// time out instead of hanging; built on the socket of NetTestClients.h), and a fakewin window
// on the private session bus.
#include "net/DeviceFrames.h"
#include "platform/WindowBus.h"
#include "tests/common/TestUtil.h"
#include "tests/net/FakewinProcess.h" // FakewinStartTimeoutMs, one definition for both helper sets
#include "tests/net/NetTestClients.h"

#include <QFile>
#include <QStringList>
#include <csignal>
#include <cstdint>
#include <memory>
#include <netinet/tcp.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nettest {

// Longest a test client waits for a byte before it counts as missing.
constexpr int ClientReadTimeoutMs = 10000;

struct TReply {
    FrameHeader Header;
    std::string Body;
};

// The frame protocol over the tests' blocking socket (NetTestClients.h), with std::string
// bytes and the request fields a test may falsify (lengths that do not match the body).
class TTestClient : public TTestSocket {
public:
    TTestClient() = default;
    explicit TTestClient(std::uint16_t port) { Connect(port); }

    bool Connect(std::uint16_t port) {
        if (!TTestSocket::Connect(port)) {
            Close();
            return false;
        }
        int one = 1;
        ::setsockopt(Handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }
    bool IsOpen() const { return Handle() >= 0; }

    bool Send(const void* data, std::size_t size) {
        return SendAll(QByteArray::fromRawData(static_cast<const char*>(data), static_cast<qsizetype>(size)));
    }
    bool Send(const std::string& bytes) { return Send(bytes.data(), bytes.size()); }
    // Header with the given lengths, then the body as given (it may be shorter or longer).
    bool SendRequest(std::int32_t cmd, std::int32_t seq, const std::string& body,
                     std::optional<std::int32_t> bodyLength = {}, std::int32_t extraLength = 0) {
        std::string out;
        AppendRequestHeader(out, {cmd, seq, 0, bodyLength.value_or(std::int32_t(body.size())), extraLength});
        out += body;
        return Send(out);
    }
    // Sends n bytes of filler (the extra part of a request) in chunks.
    bool SendFiller(std::int64_t n) {
        std::string chunk(1 << 20, '\x5A');
        while (n > 0) {
            const auto step = std::size_t(std::min<std::int64_t>(n, std::int64_t(chunk.size())));
            if (!Send(chunk.data(), step)) return false;
            n -= std::int64_t(step);
        }
        return true;
    }

    // Exactly n bytes, or nullopt on close/time-out.
    std::optional<std::string> ReadExact(std::size_t n, int timeoutMs = ClientReadTimeoutMs) {
        const auto bytes = TTestSocket::ReadExact(n, timeoutMs);
        if (!bytes) return std::nullopt;
        return bytes->toStdString();
    }
    std::optional<TReply> ReadReply(int timeoutMs = ClientReadTimeoutMs) {
        auto head = ReadExact(ReplyHeaderBytes, timeoutMs);
        if (!head) return std::nullopt;
        TReply r;
        r.Header = {GetInt32BE(head->data()), GetInt32BE(head->data() + 4), GetInt32BE(head->data() + 8),
                    GetInt32BE(head->data() + 12), GetInt32BE(head->data() + 16)};
        if (r.Header.bodyLength < 0 || r.Header.extraLength < 0) return std::nullopt;
        auto body =
            ReadExact(std::size_t(r.Header.bodyLength) + std::size_t(r.Header.extraLength), timeoutMs);
        if (!body) return std::nullopt;
        r.Body = std::move(*body);
        return r;
    }
    // The next reply, passing over push frames (702001/703001, no code field) on the way.
    std::optional<TReply> ReadReplySkippingPushes(int timeoutMs = ClientReadTimeoutMs) {
        for (;;) {
            auto cmdBytes = ReadExact(4, timeoutMs);
            if (!cmdBytes) return std::nullopt;
            const std::int32_t cmd = GetInt32BE(cmdBytes->data());
            const bool push = IsPushCommand(cmd);
            auto rest = ReadExact(push ? PushHeaderBytes - 4 : ReplyHeaderBytes - 4, timeoutMs);
            if (!rest) return std::nullopt;
            const char* h = rest->data();
            TReply r;
            if (push) {
                r.Header = {cmd, GetInt32BE(h), 0, GetInt32BE(h + 4), GetInt32BE(h + 8)};
            } else {
                r.Header = {cmd, GetInt32BE(h), GetInt32BE(h + 4), GetInt32BE(h + 8), GetInt32BE(h + 12)};
            }
            if (r.Header.bodyLength < 0 || r.Header.extraLength < 0) return std::nullopt;
            auto body =
                ReadExact(std::size_t(r.Header.bodyLength) + std::size_t(r.Header.extraLength), timeoutMs);
            if (!body) return std::nullopt;
            if (push) continue;
            r.Body = std::move(*body);
            return r;
        }
    }
    // True when the peer closed the connection (end of stream or reset) within the time-out.
    bool WaitClosed(int timeoutMs = ClientReadTimeoutMs) { return TTestSocket::WaitClosed(timeoutMs); }
    // True when bytes are waiting to be read within ms (a check, not a wait for an event).
    bool HasPendingBytes(int ms) { return !Quiet(ms); }
};

// A window of a fakewin process on the private session bus. Started with posix_spawn, not
// fork: the test process has threads (the thread sanitizer refuses a child that was forked
// from a threaded parent and starts threads before its exec).
class TFakeWindow {
public:
    // logFile: where fakewin writes one JSON line per message it receives (empty: none).
    TFakeWindow(const QString& cls, const QString& caption, bool hidden = false, const QString& logFile = {})
        : Class(cls), Caption(caption) {
        std::vector<QByteArray> args{QFile::encodeName(testutil::FakewinPath()), "--class", cls.toUtf8(),
                                     "--caption", caption.toUtf8()};
        if (hidden) args.push_back("--hidden");
        if (!logFile.isEmpty()) {
            args.push_back("--log");
            args.push_back(QFile::encodeName(logFile));
        }
        std::vector<char*> argv;
        for (QByteArray& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&Pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            Pid = -1;
            return;
        }
        Started =
            testutil::WaitFor([&] { return !FindWindow(Class, Caption).IsNull(); }, FakewinStartTimeoutMs);
    }
    ~TFakeWindow() { Stop(); }
    TFakeWindow(const TFakeWindow&) = delete;
    TFakeWindow& operator=(const TFakeWindow&) = delete;
    bool Ok() const { return Started; }
    // Ends the process and waits until its window has left the bus.
    void Stop() {
        if (Pid <= 0) return;
        ::kill(Pid, SIGTERM);
        int status = 0;
        ::waitpid(Pid, &status, 0);
        Pid = -1;
        testutil::WaitFor([&] { return FindWindow(Class, Caption).IsNull(); }, FakewinStartTimeoutMs);
    }

private:
    QString Class, Caption;
    pid_t Pid = -1;
    bool Started = false;
};

} // namespace nettest
