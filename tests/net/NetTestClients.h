#pragma once
// Blocking TCP clients the network tests talk to the servers with: a team or projection
// device on the device port and a remote controller on the controller port. Every read has
// a bounded wait. A client may bind to any address of 127/8 (Linux routes all of it to the
// loopback device), so several "devices" with their own addresses can log in from one test.
#include "net/NetConstants.h"

#include <QByteArray>
#include <QString>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

constexpr int ReadTimeoutMs = 5000;

inline void PutBE(QByteArray& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    out.append(static_cast<char>(u >> 24));
    out.append(static_cast<char>(u >> 16));
    out.append(static_cast<char>(u >> 8));
    out.append(static_cast<char>(u));
}

inline std::int32_t GetBE(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::int32_t>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                     (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]});
}

class TTestSocket {
public:
    TTestSocket() = default;
    TTestSocket(const TTestSocket&) = delete;
    TTestSocket& operator=(const TTestSocket&) = delete;
    TTestSocket(TTestSocket&& other) noexcept : Fd(other.Fd) { other.Fd = -1; }
    ~TTestSocket() { Close(); }

    // Connects to 127.0.0.1:port from localIp (any address of 127/8). receiveBuffer > 0
    // shrinks the socket's receive buffer before connecting.
    bool Connect(std::uint16_t port, const char* localIp = "127.0.0.1", int receiveBuffer = 0) {
        Close();
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (Fd < 0) return false;
        if (receiveBuffer > 0) ::setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, localIp, &local.sin_addr);
        if (::bind(Fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        return ::connect(Fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    }

    bool SendAll(const QByteArray& bytes) {
        const char* p = bytes.constData();
        std::size_t left = static_cast<std::size_t>(bytes.size());
        while (left > 0) {
            const ssize_t n = ::send(Fd, p, left, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Exactly n bytes, or nothing when the peer closes or timeoutMs passes first.
    std::optional<QByteArray> ReadExact(std::size_t n, int timeoutMs = ReadTimeoutMs) {
        QByteArray out(static_cast<qsizetype>(n), '\0');
        std::size_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got < n) {
            if (!WaitReadable(deadline)) return std::nullopt;
            const ssize_t r = ::recv(Fd, out.data() + got, n - got, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return std::nullopt;
            got += static_cast<std::size_t>(r);
        }
        return out;
    }

    // True when the peer closes the connection within timeoutMs (bytes before that are
    // read and dropped).
    bool WaitClosed(int timeoutMs = ReadTimeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[4096];
        for (;;) {
            if (!WaitReadable(deadline)) return false;
            const ssize_t r = ::recv(Fd, buffer, sizeof buffer, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return true;
        }
    }

    // True when nothing arrives within ms.
    bool Quiet(int ms) {
        pollfd p{Fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }

    // Closes with a reset, so the server's next write fails at once.
    void Abort() {
        linger l{1, 0};
        ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Close();
    }

    void Close() {
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
    }

    int Handle() const { return Fd; }

private:
    bool WaitReadable(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            pollfd p{Fd, POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left));
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
        }
    }

    int Fd = -1;
};

// A remote controller.
class TCtrlClient : public TTestSocket {
public:
    // The next state frame's text.
    std::optional<QByteArray> ReadState(int timeoutMs = ReadTimeoutMs) {
        const auto length = ReadExact(4, timeoutMs);
        if (!length) return std::nullopt;
        const std::int32_t n = GetBE(length->constData());
        if (n < 0) return std::nullopt;
        return ReadExact(static_cast<std::size_t>(n), timeoutMs);
    }
    bool SendCommand(const QByteArray& text) {
        QByteArray frame;
        PutBE(frame, static_cast<std::int32_t>(text.size()));
        frame.append(text);
        return SendAll(frame);
    }
};

// One frame from the device service: a reply (20-byte header) or a push (16 bytes).
struct TDeviceFrame {
    bool IsPush = false;
    std::int32_t Cmd = 0;
    std::int32_t Seq = 0;
    std::int32_t Code = 0; // replies only
    std::int32_t BodyLength = 0;
    std::int32_t ExtraLength = 0;
    QByteArray Body;
    QByteArray Extra;
};

inline bool IsPushCommand(std::int32_t cmd) {
    return cmd == CmdPushTeamScreen || cmd == CmdPushTeamScreenStatus;
}

// A team or projection device.
class TDeviceClient : public TTestSocket {
public:
    bool SendRequest(std::int32_t cmd, std::int32_t seq, const std::string& body = {}) {
        QByteArray frame;
        PutBE(frame, cmd);
        PutBE(frame, seq);
        PutBE(frame, static_cast<std::int32_t>(body.size()));
        PutBE(frame, 0);
        frame.append(body.data(), static_cast<qsizetype>(body.size()));
        return SendAll(frame);
    }

    // The next frame, reply or push (told apart by the command).
    std::optional<TDeviceFrame> ReadFrame(int timeoutMs = ReadTimeoutMs) {
        const auto first = ReadExact(4, timeoutMs);
        if (!first) return std::nullopt;
        TDeviceFrame f;
        f.Cmd = GetBE(first->constData());
        f.IsPush = IsPushCommand(f.Cmd);
        const auto rest = ReadExact(f.IsPush ? 12 : 16, timeoutMs);
        if (!rest) return std::nullopt;
        const char* p = rest->constData();
        f.Seq = GetBE(p);
        if (!f.IsPush) {
            f.Code = GetBE(p + 4);
            p += 4;
        }
        f.BodyLength = GetBE(p + 4);
        f.ExtraLength = GetBE(p + 8);
        if (f.BodyLength < 0 || f.ExtraLength < 0) return std::nullopt;
        if (f.BodyLength > 0) {
            auto body = ReadExact(static_cast<std::size_t>(f.BodyLength), timeoutMs);
            if (!body) return std::nullopt;
            f.Body = *body;
        }
        if (f.ExtraLength > 0) {
            auto extra = ReadExact(static_cast<std::size_t>(f.ExtraLength), timeoutMs);
            if (!extra) return std::nullopt;
            f.Extra = *extra;
        }
        return f;
    }

    // The next reply; pushes read on the way are counted in *pushesSkipped.
    std::optional<TDeviceFrame> ReadReply(int timeoutMs = ReadTimeoutMs, int* pushesSkipped = nullptr) {
        for (;;) {
            auto f = ReadFrame(timeoutMs);
            if (!f || !f->IsPush) return f;
            if (pushesSkipped) ++*pushesSkipped;
        }
    }
};

} // namespace nettest
