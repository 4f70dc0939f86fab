#include "net/Outbox.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// A file queued behind a frame: opened when its turn comes, read a chunk at a time as the
// socket takes the bytes, so a waiting file holds neither a descriptor nor its bytes.
struct TQueuedConnection::TFilePart {
    TFilePart(std::string path, std::int64_t size) : Path(std::move(path)), Size(size) {}
    ~TFilePart() {
        if (Fd >= 0) ::close(Fd);
    }
    TFilePart(const TFilePart&) = delete;
    TFilePart& operator=(const TFilePart&) = delete;

    // Reads the next chunk once the last one has left; false when the file cannot be read,
    // has shrunk or has grown past its size (its bytes are no longer what was announced).
    bool Refill() {
        if (Fd < 0) {
            Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
            if (Fd < 0) return false;
        }
        if (Read == Size) {
            // All announced bytes were read: the file must end here.
            char probe = 0;
            ssize_t n;
            do
                n = ::read(Fd, &probe, 1);
            while (n < 0 && errno == EINTR);
            if (n != 0) return false;
            Finished = true;
            return true;
        }
        Chunk.resize(static_cast<std::size_t>(
            std::min<std::int64_t>(Size - Read, static_cast<std::int64_t>(OutboxFileChunkBytes))));
        ssize_t n;
        do
            n = ::read(Fd, Chunk.data(), Chunk.size());
        while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        Chunk.resize(static_cast<std::size_t>(n));
        ChunkSent = 0;
        Read += n;
        return true;
    }
    bool ChunkLeft() const { return ChunkSent < Chunk.size(); }

    const std::string Path;
    const std::int64_t Size;
    int Fd = -1;
    std::int64_t Read = 0;
    std::string Chunk;
    std::size_t ChunkSent = 0;
    bool Finished = false;
};

bool TQueuedConnection::SendFrame(std::string head, std::shared_ptr<const std::string> body) {
    TOutFrame frame{std::move(head), std::move(body), nullptr};
    if (!Writer) {
        return WriteAll(frame.Head.data(), frame.Head.size()) &&
               (!frame.Body || WriteAll(frame.Body->data(), frame.Body->size()));
    }
    return Enqueue(std::move(frame), true);
}

bool TQueuedConnection::SendFile(const std::string& path, std::int64_t size) {
    auto file = std::make_shared<TFilePart>(path, size);
    if (!Writer) {
        // Exactly the announced bytes, then the file must end there.
        while (file->Refill() && !file->Finished)
            if (!WriteAll(file->Chunk.data(), file->Chunk.size())) return false;
        if (file->Finished) return true;
        Disconnect();
        return false;
    }
    struct stat info {};
    if (size < 0 || ::stat(path.c_str(), &info) != 0 || info.st_size != size) {
        Disconnect();
        return false;
    }
    return Enqueue(TOutFrame{{}, nullptr, std::move(file)}, false);
}

bool TQueuedConnection::Enqueue(TOutFrame frame, bool sendNow) {
    std::unique_lock guard(OutLock);
    if (!Connected()) return false;
    const bool first = Out.empty();
    if (!first && OutBytes + frame.Charge() > OutboxCapBytes) {
        // Ended under the lock, so nothing is queued behind what is dropped.
        Disconnect();
        return false;
    }
    std::size_t sent = 0;
    if (first && sendNow) {
        // Nothing waits ahead of it: as much as the socket takes leaves at once.
        const std::size_t size = frame.Size();
        while (sent < size) {
            const ssize_t n = SendSome(frame, sent);
            if (n < 0) {
                Disconnect();
                return false;
            }
            if (n == 0) break; // the socket takes no more now
            sent += static_cast<std::size_t>(n);
        }
        if (sent == size) return true;
    }
    if (first) {
        OutOffset = sent;
        LastProgress = std::chrono::steady_clock::now();
    }
    OutBytes += frame.Charge() - sent;
    Out.push_back(std::move(frame));
    guard.unlock();
    // The first frame of an empty queue hands the connection to the writer. The writer may
    // not have let go of it yet (it checks for an empty queue under its own lock before it
    // does), in which case it is armed again here.
    if (first) Writer->Watch(std::static_pointer_cast<TQueuedConnection>(shared_from_this()));
    return true;
}

TQueuedConnection::TFileSend TQueuedConnection::SendFilePart(std::unique_lock<std::mutex>& guard,
                                                             bool& progressed) {
    // Held while the lock is off for the disk, and compared afterwards: only this thread
    // takes frames off the queue, unless the queue is dropped with its connection meanwhile.
    const std::shared_ptr<TFilePart> part = Out.front().File;
    TFilePart& file = *part;
    for (;;) {
        if (!file.ChunkLeft()) {
            guard.unlock();
            const bool ok = file.Refill();
            guard.lock();
            if (!ok || Out.empty() || Out.front().File != part) return TFileSend::Failed;
            if (file.Finished) return TFileSend::Finished;
        }
        ssize_t n;
        do
            n = ::send(Descriptor(), file.Chunk.data() + file.ChunkSent, file.Chunk.size() - file.ChunkSent,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TFileSend::Waiting;
        if (n < 0) return TFileSend::Failed;
        file.ChunkSent += static_cast<std::size_t>(n);
        progressed = progressed || n > 0;
        if (file.ChunkLeft()) return TFileSend::Waiting; // the socket takes no more now
    }
}

TQueuedConnection::TFlush TQueuedConnection::FlushQueued() {
    std::unique_lock guard(OutLock);
    bool progressed = false;
    while (!Out.empty()) {
        bool more = false;
        bool failed = false;
        if (Out.front().File) {
            switch (SendFilePart(guard, progressed)) {
            case TFileSend::Waiting:
                more = true;
                break;
            case TFileSend::Finished:
                OutBytes -= Out.front().Charge();
                Out.pop_front();
                OutOffset = 0;
                break;
            case TFileSend::Failed:
                failed = true;
                break;
            }
            if (progressed) LastProgress = std::chrono::steady_clock::now();
        } else {
            TOutFrame& front = Out.front();
            const ssize_t n = SendSome(front, OutOffset);
            if (n < 0) {
                failed = true;
            } else if (n > 0) {
                OutOffset += static_cast<std::size_t>(n);
                OutBytes -= static_cast<std::size_t>(n);
                LastProgress = std::chrono::steady_clock::now();
                progressed = true;
                if (OutOffset == front.Size()) {
                    Out.pop_front();
                    OutOffset = 0;
                }
            } else {
                more = true;
            }
        }
        if (failed) {
            Out.clear();
            OutOffset = OutBytes = 0;
            // Ended under the lock: a frame queued next must not follow a cut one.
            Disconnect();
            return TFlush::Failed;
        }
        if (more) return TFlush::More;
    }
    return TFlush::Done;
}

bool TQueuedConnection::QueueStalled() const {
    std::lock_guard guard(OutLock);
    return !Out.empty() &&
           std::chrono::steady_clock::now() - LastProgress > std::chrono::milliseconds(WriteTimeoutMs);
}

void TQueuedConnection::DropQueue() {
    {
        std::lock_guard guard(OutLock);
        Out.clear();
        OutOffset = OutBytes = 0;
        Disconnect();
    }
}

bool TQueuedConnection::QueueEmpty() const {
    std::lock_guard guard(OutLock);
    return Out.empty();
}

std::size_t TQueuedConnection::QueuedBytes() const {
    std::lock_guard guard(OutLock);
    return OutBytes;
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
        conn->DropQueue();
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
        conn->DropQueue();
    }
}

std::size_t TOutboxWriter::Watched() const {
    std::lock_guard guard(Lock);
    return Conns.size();
}

void TOutboxWriter::LetGoIfEmpty(int fd, const std::shared_ptr<TQueuedConnection>& conn) {
    std::lock_guard guard(Lock);
    auto it = Conns.find(fd);
    if (it == Conns.end() || it->second != conn) return;
    if (!conn->QueueEmpty()) {
        // Queued after the flush by a thread that found the connection still watched: armed
        // again (its Watch may not have run yet, and arming twice is harmless).
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLONESHOT;
        event.data.fd = fd;
        ::epoll_ctl(Epoll, EPOLL_CTL_MOD, fd, &event);
        return;
    }
    ::epoll_ctl(Epoll, EPOLL_CTL_DEL, fd, nullptr);
    Conns.erase(it); // the caller still holds conn: it is released after the lock
}

void TOutboxWriter::Serve(int fd, const std::shared_ptr<TQueuedConnection>& conn) {
    switch (conn->FlushQueued()) {
    case TQueuedConnection::TFlush::Done:
    case TQueuedConnection::TFlush::Failed:
        LetGoIfEmpty(fd, conn);
        return;
    case TQueuedConnection::TFlush::More:
        break;
    }
    if (conn->QueueStalled()) {
        // Not a byte taken within the write time-out, although a send was just tried.
        conn->DropQueue();
        LetGoIfEmpty(fd, conn);
        return;
    }
    // Armed again under the lock, so a connection let go of meanwhile stays so.
    std::lock_guard guard(Lock);
    if (Conns.count(fd)) {
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLONESHOT;
        event.data.fd = fd;
        ::epoll_ctl(Epoll, EPOLL_CTL_MOD, fd, &event);
    }
}

void TOutboxWriter::Run(std::stop_token stop) {
    std::vector<epoll_event> events(EventsPerWait);
    auto nextCheck = std::chrono::steady_clock::now() + std::chrono::milliseconds(OutboxCheckIntervalMs);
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
            if (conn) Serve(fd, conn);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now < nextCheck) continue;
        nextCheck = now + std::chrono::milliseconds(OutboxCheckIntervalMs);
        // Every waiting queue gets a send tried: the kernel reports a socket writable only
        // once a good part of its buffer is free, and a peer that reads slowly but steadily
        // frees it a little at a time. Only then is a queue that took nothing ended.
        std::vector<std::pair<int, std::shared_ptr<TQueuedConnection>>> waiting;
        {
            std::lock_guard guard(Lock);
            waiting.assign(Conns.begin(), Conns.end());
        }
        for (auto& [fd, conn] : waiting)
            Serve(fd, conn);
    }
}
