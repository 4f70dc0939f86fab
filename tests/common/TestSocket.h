#pragma once
// The blocking TCP socket the test clients of the servers are built on. Every read has a
// bounded wait. A client may bind to any address of 127/8 (Linux routes all of it to the
// loopback device), so several "devices" with their own addresses can log in from one test.
#include <QByteArray>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testutil {

// Longest a test client waits for a byte before it counts as missing.
constexpr int ClientReadTimeoutMs = 10000;

class TTestSocket {
public:
    TTestSocket() = default;
    TTestSocket(const TTestSocket&) = delete;
    TTestSocket& operator=(const TTestSocket&) = delete;
    TTestSocket(TTestSocket&& other) noexcept : Fd(other.Fd) { other.Fd = -1; }
    ~TTestSocket() { Close(); }

    // Connects to 127.0.0.1:port from localIp (any address of 127/8), without Nagle's delay.
    // receiveBuffer > 0 shrinks the socket's receive buffer before connecting.
    bool Connect(std::uint16_t port, const char* localIp = "127.0.0.1", int receiveBuffer = 0) {
        Close();
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (Fd < 0) return false;
        if (receiveBuffer > 0) ::setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, localIp, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (::bind(Fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(Fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            Close();
            return false;
        }
        int one = 1;
        ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }
    bool IsOpen() const { return Fd >= 0; }

    bool SendAll(const char* p, std::size_t left) {
        while (left > 0) {
            const ssize_t n = ::send(Fd, p, left, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool SendAll(const QByteArray& bytes) { return SendAll(bytes.constData(), std::size_t(bytes.size())); }

    // Exactly n bytes, or nothing when the peer closes or timeoutMs passes first.
    std::optional<QByteArray> ReadExact(std::size_t n, int timeoutMs = ClientReadTimeoutMs) {
        QByteArray out(static_cast<qsizetype>(n), '\0');
        std::size_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got < n) {
            // Bytes already there are taken at once; only an empty socket is waited on.
            const ssize_t r = ::recv(Fd, out.data() + got, n - got, MSG_DONTWAIT);
            if (r > 0) {
                got += static_cast<std::size_t>(r);
                continue;
            }
            if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return std::nullopt;
            if (!WaitReadable(deadline)) return std::nullopt;
        }
        return out;
    }

    // True when the peer closes the connection (end of stream or reset) within timeoutMs
    // (bytes before that are read and dropped).
    bool WaitClosed(int timeoutMs = ClientReadTimeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[4096];
        for (;;) {
            if (!WaitReadable(deadline)) return false;
            const ssize_t r = ::recv(Fd, buffer, sizeof buffer, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return true;
        }
    }

    // True when nothing arrives within ms (a check, not a wait for an event).
    bool Quiet(int ms) {
        pollfd p{Fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }
    bool HasPendingBytes(int ms) { return !Quiet(ms); }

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

} // namespace testutil
