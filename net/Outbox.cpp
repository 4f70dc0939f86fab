#include "net/Outbox.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int EventsPerWait = 64;
} // namespace

// ---- A connection's queue ----

bool TQueuedConnection::SendFrame(std::string bytes) {
    return SendFrame(std::move(bytes), nullptr);
}

ssize_t TQueuedConnection::SendSome(const TOutFrame& frame, std::size_t offset) {
    iovec parts[2];
    int count = 0;
    if (offset < frame.Head.size()) {
        parts[count++] = {const_cast<char*>(frame.Head.data()) + offset, frame.Head.size() - offset};
        offset = 0;
    } else {
        offset -= frame.Head.size();
    }
    if (frame.Body && offset < frame.Body->size())
        parts[count++] = {const_cast<char*>(frame.Body->data()) + offset, frame.Body->size() - offset};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
    for (;;) {
        const ssize_t n = ::sendmsg(Descriptor(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

bool TQueuedConnection::SendFrame(std::string head, std::shared_ptr<const std::string> body) {
    TOutFrame frame{std::move(head), std::move(body)};
    const std::size_t size = frame.Size();
    if (!Writer) {
        return WriteAll(frame.Head.data(), frame.Head.size()) &&
               (!frame.Body || WriteAll(frame.Body->data(), frame.Body->size()));
    }
    std::unique_lock guard(OutLock);
    if (!Connected()) return false;
    if (!Out.empty()) {
        // Behind frames still waiting: the writer sends it in turn.
        if (OutBytes + size > OutboxCapBytes) {
            guard.unlock();
            Disconnect();
            return false;
        }
        OutBytes += size;
        Out.push_back(std::move(frame));
        return true;
    }
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = SendSome(frame, sent);
        if (n < 0) {
            guard.unlock();
            Disconnect();
            return false;
        }
        if (n == 0) break; // the socket takes no more now
        sent += static_cast<std::size_t>(n);
    }
    if (sent == size) return true;
    OutOffset = sent;
    OutBytes = size - sent;
    LastProgress = std::chrono::steady_clock::now();
    Out.push_back(std::move(frame));
    guard.unlock();
    Writer->Watch(std::static_pointer_cast<TQueuedConnection>(shared_from_this()));
    return true;
}

TQueuedConnection::TFlush TQueuedConnection::FlushQueued() {
    std::unique_lock guard(OutLock);
    while (!Out.empty()) {
        const TOutFrame& front = Out.front();
        const ssize_t n = SendSome(front, OutOffset);
        if (n > 0) {
            OutOffset += static_cast<std::size_t>(n);
            OutBytes -= static_cast<std::size_t>(n);
            LastProgress = std::chrono::steady_clock::now();
            if (OutOffset == front.Size()) {
                Out.pop_front();
                OutOffset = 0;
            }
        } else if (n == 0) {
            return TFlush::More;
        } else {
            Out.clear();
            OutOffset = OutBytes = 0;
            OutDrained.notify_all();
            guard.unlock();
            Disconnect();
            return TFlush::Failed;
        }
    }
    OutDrained.notify_all();
    return TFlush::Done;
}

bool TQueuedConnection::QueueStalled() const {
    std::lock_guard guard(OutLock);
    return !Out.empty() &&
           std::chrono::steady_clock::now() - LastProgress > std::chrono::milliseconds(WriteTimeoutMs);
}

std::size_t TQueuedConnection::QueuedBytes() const {
    std::lock_guard guard(OutLock);
    return OutBytes;
}

bool TQueuedConnection::WaitQueueEmpty() {
    if (!Writer) return Connected();
    std::unique_lock guard(OutLock);
    // The writer empties the queue, or fails it (it ends a queue that stalls).
    OutDrained.wait(guard, [this] { return Out.empty(); });
    return Connected();
}

// ---- The writer ----


TOutboxWriter::TOutboxWriter()
    : Epoll(::epoll_create1(EPOLL_CLOEXEC)), Thread([this](std::stop_token stop) { Run(stop); }) {}

TOutboxWriter::~TOutboxWriter() {
    Thread.request_stop();
    Thread.join();
    std::map<int, std::shared_ptr<TQueuedConnection>> conns;
    {
        std::lock_guard guard(Lock);
        conns.swap(Conns);
    }
    for (auto& [fd, conn] : conns) {
        ::epoll_ctl(Epoll, EPOLL_CTL_DEL, fd, nullptr);
        conn->Disconnect();
    }
    if (Epoll >= 0) ::close(Epoll);
}

void TOutboxWriter::Watch(const std::shared_ptr<TQueuedConnection>& conn) {
    const int fd = conn->Descriptor();
    std::lock_guard guard(Lock);
    // The connection stays alive (its descriptor unreused) while it is registered.
    auto [it, added] = Conns.emplace(fd, conn);
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLONESHOT;
    event.data.fd = fd;
    if (::epoll_ctl(Epoll, added ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event) != 0) {
        Conns.erase(it);
        conn->Disconnect();
    }
}

std::size_t TOutboxWriter::Watched() const {
    std::lock_guard guard(Lock);
    return Conns.size();
}

void TOutboxWriter::Forget(int fd) {
    std::shared_ptr<TQueuedConnection> conn;
    std::lock_guard guard(Lock);
    auto it = Conns.find(fd);
    if (it == Conns.end()) return;
    ::epoll_ctl(Epoll, EPOLL_CTL_DEL, fd, nullptr);
    conn = std::move(it->second); // released after the lock
    Conns.erase(it);
}

void TOutboxWriter::Run(std::stop_token stop) {
    std::vector<epoll_event> events(EventsPerWait);
    while (!stop.stop_requested()) {
        const int n = ::epoll_wait(Epoll, events.data(), EventsPerWait, OutboxCheckIntervalMs);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            std::shared_ptr<TQueuedConnection> conn;
            {
                std::lock_guard guard(Lock);
                auto it = Conns.find(fd);
                if (it != Conns.end()) conn = it->second;
            }
            if (!conn) continue;
            switch (conn->FlushQueued()) {
            case TQueuedConnection::TFlush::Done:
            case TQueuedConnection::TFlush::Failed:
                Forget(fd);
                break;
            case TQueuedConnection::TFlush::More: {
                // Armed again under the lock, so a Forget in between wins.
                std::lock_guard guard(Lock);
                if (Conns.count(fd)) {
                    epoll_event event{};
                    event.events = EPOLLOUT | EPOLLONESHOT;
                    event.data.fd = fd;
                    ::epoll_ctl(Epoll, EPOLL_CTL_MOD, fd, &event);
                }
                break;
            }
            }
        }
        // Queues that made no progress within their time-out end their connections.
        std::vector<std::shared_ptr<TQueuedConnection>> stalled;
        {
            std::lock_guard guard(Lock);
            for (auto& [fd, conn] : Conns)
                if (conn->QueueStalled()) stalled.push_back(conn);
        }
        for (auto& conn : stalled) {
            conn->Disconnect();
            if (conn->FlushQueued() != TQueuedConnection::TFlush::More) Forget(conn->Descriptor());
        }
    }
}
