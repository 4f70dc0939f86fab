#include "net/TcpServer.h"

#include "core/Text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <system_error>
#include <unistd.h>

namespace {
constexpr int ListenBacklog = SOMAXCONN;
constexpr const char* OverCapTrace = "%s: connection from %s over the cap of %d closed\n";
constexpr const char* EndedForRoomTrace =
    "%s: connection from %s ended to make room for %s over the cap of %d\n";
constexpr const char* AcceptFailedTrace = "%s: accept failed (%s), retrying in %d ms\n";

void SetIntOption(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}
} // namespace

// ---- Connection ----

TTcpConnection::TTcpConnection(int fd, int writeTimeoutMs) : Fd(fd) {
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    if (::getpeername(Fd, reinterpret_cast<sockaddr*>(&remote), &length) == 0 &&
        remote.sin_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &remote.sin_addr, text, sizeof text);
        PeerIpText = QString::fromLatin1(text);
        PeerPortValue = ntohs(remote.sin_port);
    }
    SetIntOption(Fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // Devices may be quiet for as long as they like; a peer that has gone without a word
    // (cable pulled, machine off) is found by the keep-alive probes.
    SetIntOption(Fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetIntOption(Fd, IPPROTO_TCP, TCP_KEEPIDLE, KeepAliveIdleSeconds);
    SetIntOption(Fd, IPPROTO_TCP, TCP_KEEPINTVL, KeepAliveIntervalSeconds);
    SetIntOption(Fd, IPPROTO_TCP, TCP_KEEPCNT, KeepAliveProbeCount);
    // No probe goes out while sent data is unacknowledged (after any frame to a peer that
    // vanished): then this bound finds the dead peer within the same minute.
    SetIntOption(Fd, IPPROTO_TCP, TCP_USER_TIMEOUT, UnacknowledgedTimeoutMs);
    timeval timeout{};
    timeout.tv_sec = writeTimeoutMs / 1000;
    timeout.tv_usec = (writeTimeoutMs % 1000) * 1000;
    ::setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

TTcpConnection::~TTcpConnection() {
    ::close(Fd);
}

void TTcpConnection::BeginFrame(int frameTimeoutMs) {
    HasDeadline = false;
    AwaitingFirstByte = true;
    FrameTimeoutMs = frameTimeoutMs;
}

void TTcpConnection::EndFrame() {
    HasDeadline = false;
    AwaitingFirstByte = false;
    FrameCompleted.store(true);
}

bool TTcpConnection::ReadFrameBytes(char* buffer, std::size_t n) {
    if (n == 0) return true;
    if (AwaitingFirstByte) {
        if (!ReadExact(buffer, 1)) return false;
        AwaitingFirstByte = false;
        HasDeadline = true;
        Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FrameTimeoutMs);
        ++buffer;
        --n;
    }
    return ReadExact(buffer, n);
}

bool TTcpConnection::ReadExact(char* buffer, std::size_t n) {
    TimedOut = false;
    while (n > 0) {
        if (HasDeadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  Deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                TimedOut = true;
                return false;
            }
            // The rest of a frame has mostly arrived already: take it without waiting, and
            // wait (bounded by the deadline) only when nothing is there.
            const ssize_t got = ::recv(Fd, buffer, n, MSG_DONTWAIT);
            if (got > 0) {
                buffer += got;
                n -= static_cast<std::size_t>(got);
                continue;
            }
            if (got == 0) return false;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            pollfd p{Fd, POLLIN, 0};
            const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
            if (r < 0 && errno != EINTR) return false;
            continue; // readable, a time-out of this poll or a signal: test the deadline again
        }
        const ssize_t got = ::recv(Fd, buffer, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool TTcpConnection::WriteAll(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (ShutDown.load()) return false;
        const ssize_t n = ::send(Fd, p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Failed, or no progress within the write time-out (EAGAIN): the frame is cut
            // short, so the stream is no use any more.
            Disconnect();
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void TTcpConnection::Disconnect() {
    if (!ShutDown.exchange(true)) ::shutdown(Fd, SHUT_RDWR);
}

// ---- Server ----

struct TTcpServer::TEntry {
    std::shared_ptr<TTcpConnection> Conn;
    bool EndedForRoom = false; // guarded by Lock
};
struct TTcpServer::TEntryList {
    std::list<TEntry> List;
};

TTcpServer::TTcpServer(TTcpServerOptions options, TMake make, TServe serve)
    : Make(std::move(make)), ServeFn(std::move(serve)), Opts(std::move(options)),
      Entries(std::make_unique<TEntryList>()) {}

TTcpServer::~TTcpServer() {
    Deactivate();
}

void TTcpServer::SetPort(std::uint16_t port) {
    std::lock_guard guard(Lock);
    Opts.Port = port;
}

void TTcpServer::SetWriteTimeoutMs(int ms) {
    std::lock_guard guard(Lock);
    Opts.WriteTimeoutMs = ms;
}

void TTcpServer::SetMaxConnections(std::size_t n) {
    std::lock_guard guard(Lock);
    Opts.MaxConnections = n;
}

void TTcpServer::Activate() {
    std::lock_guard stopping(StopLock);
    std::lock_guard guard(Lock);
    if (ListenFd >= 0) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(Opts.Port);
    if (::inet_pton(AF_INET, Opts.ListenAddress.c_str(), &local.sin_addr) != 1) {
        ::close(fd);
        throw std::system_error(EINVAL, std::generic_category(), "listen address");
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd, ListenBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "bind");
    }
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    BoundPort = ntohs(local.sin_port);
    ListenFd = fd;
    Stopping = false;
    try {
        AcceptThread = std::thread([this] { AcceptLoop(); });
    } catch (...) {
        ::close(ListenFd);
        ListenFd = -1;
        throw;
    }
}

void TTcpServer::Deactivate() {
    std::lock_guard stopping(StopLock);
    std::thread acceptThread;
    int listenFd = -1;
    {
        std::lock_guard guard(Lock);
        if (ListenFd < 0) return;
        Stopping = true;
        // Wakes the blocked accept; the descriptor stays open until the thread is joined.
        ::shutdown(ListenFd, SHUT_RDWR);
        listenFd = ListenFd;
        acceptThread = std::move(AcceptThread);
    }
    Changed.notify_all(); // wakes a back-off
    acceptThread.join();
    std::unique_lock guard(Lock);
    ::close(listenFd);
    ListenFd = -1;
    BoundPort = 0;
    for (TEntry& entry : Entries->List)
        entry.Conn->Disconnect();
    // Each connection's thread leaves its entry when it is done with the server.
    Changed.wait(guard, [this] { return Entries->List.empty(); });
}

bool TTcpServer::Active() const {
    std::lock_guard guard(Lock);
    return ListenFd >= 0;
}

std::uint16_t TTcpServer::Port() const {
    std::lock_guard guard(Lock);
    return ListenFd >= 0 ? BoundPort : Opts.Port;
}

std::size_t TTcpServer::ConnectionCount() const {
    std::lock_guard guard(Lock);
    return Entries->List.size();
}

bool TTcpServer::BackOff(int ms) {
    std::unique_lock guard(Lock);
    const std::uint64_t ended = Ended;
    Changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return Stopping || Ended != ended; });
    return !Stopping;
}

void TTcpServer::AcceptLoop() {
    int listenFd = -1;
    {
        std::lock_guard guard(Lock);
        listenFd = ListenFd;
    }
    int backoffMs = AcceptBackoffFirstMs;
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        const int error = errno;
        int writeTimeoutMs = 0;
        std::size_t cap = 0;
        {
            std::lock_guard guard(Lock);
            if (Stopping) {
                if (fd >= 0) ::close(fd);
                return;
            }
            writeTimeoutMs = Opts.WriteTimeoutMs;
            cap = Opts.MaxConnections;
        }
        if (fd < 0) {
            if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
            // Out of descriptors or memory (or anything else): the waiting peers stay in the
            // backlog, and ended connections give their descriptors back on their own.
            AcceptErrors.fetch_add(1);
            TraceFmt(AcceptFailedTrace, Opts.Name, std::strerror(error), backoffMs);
            if (!BackOff(backoffMs)) return;
            backoffMs = std::min(backoffMs * 2, AcceptBackoffMaxMs);
            continue;
        }
        backoffMs = AcceptBackoffFirstMs;
        std::shared_ptr<TTcpConnection> conn;
        try {
            conn = Make(fd, writeTimeoutMs);
        } catch (...) {
            ::close(fd);
            if (!BackOff(backoffMs)) return;
            continue;
        }
        std::unique_lock guard(Lock);
        TEntry* oldest = nullptr;
        if (Entries->List.size() - Ending >= cap) {
            oldest = OldestToEndLocked();
            if (!oldest) {
                guard.unlock();
                OverCap.fetch_add(1);
                TraceFmt(OverCapTrace, Opts.Name, conn->PeerIp(), static_cast<int>(cap));
                conn->Disconnect();
                continue;
            }
            // Its thread leaves the list soon; until then it does not count against the cap.
            oldest->EndedForRoom = true;
            ++Ending;
        }
        conn->Order = ++Accepted;
        TEntry* entry = &Entries->List.emplace_back(TEntry{conn});
        try {
            std::thread([this, entry] { Serve(entry); }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: this peer is turned away (the one it would have ended
            // stays), the server keeps listening.
            Entries->List.pop_back();
            if (oldest) {
                oldest->EndedForRoom = false;
                --Ending;
            }
            guard.unlock();
            conn->Disconnect();
            if (!BackOff(backoffMs)) return;
            continue;
        }
        // Taken while the lock is held: the entry's own thread may leave the list any time.
        const std::shared_ptr<TTcpConnection> makeRoom = oldest ? oldest->Conn : nullptr;
        guard.unlock();
        if (makeRoom) {
            EndedForRoom.fetch_add(1);
            TraceFmt(EndedForRoomTrace, Opts.Name, makeRoom->PeerIp(), conn->PeerIp(), static_cast<int>(cap));
            makeRoom->Disconnect();
        }
    }
}

TTcpServer::TEntry* TTcpServer::OldestToEndLocked() {
    // Connections being ended still hold their threads: a flood of newcomers must not pile
    // up more of them than the bound.
    if (Opts.OverCap == TOverCap::Refuse || Ending >= std::max(Opts.MaxConnections, EndingForRoomMin))
        return nullptr;
    for (TEntry& entry : Entries->List) {
        if (entry.EndedForRoom) continue;
        if (Opts.OverCap == TOverCap::EndOldestWithoutFrame && entry.Conn->CompletedFrame()) continue;
        return &entry;
    }
    return nullptr;
}

void TTcpServer::Serve(TEntry* entry) {
    {
        // Only this thread removes its entry, so the entry stays while it is read here.
        std::shared_ptr<TTcpConnection> conn = entry->Conn;
        try {
            ServeFn(conn);
        } catch (...) {
            // The connection is ended below; the server goes on.
        }
        conn->Disconnect();
    }
    // The last the thread does with the server: leave the list (closing the socket unless a
    // writer still holds the connection) and tell a waiting Deactivate.
    std::lock_guard guard(Lock);
    for (auto it = Entries->List.begin(); it != Entries->List.end(); ++it) {
        if (&*it == entry) {
            if (it->EndedForRoom) --Ending;
            Entries->List.erase(it);
            break;
        }
    }
    ++Ended;
    Changed.notify_all();
}

void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}
