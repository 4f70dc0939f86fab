#pragma once
// Outgoing queues of the network's connections (device teams and controllers). Frames are
// queued on their connection and sent at once as far as the socket takes them; what the
// socket does not take waits in the queue, and one writer thread per server sends it as the
// peer reads. A peer that stops reading thus holds only its own queue: no caller waits for
// it (no push worker, no login, not the teacher's dialog), so a frame to one peer never
// delays a frame to another. A queue that makes no progress within the write time-out, or
// grows past its cap, ends its connection.
#include "net/TcpServer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

class TOutboxWriter;

// Bytes a connection's queue may hold; a frame that would pass it ends the connection (a
// peer that far behind is not reading).
constexpr std::size_t OutboxCapBytes = 4 * 1024 * 1024;
// How often the writer looks for queues that made no progress for too long.
constexpr int OutboxCheckIntervalMs = 100;

// A connection with an outgoing queue.
class TQueuedConnection : public TTcpConnection {
public:
    // writer: sends what the socket did not take at once (null: frames are written blocking).
    TQueuedConnection(int fd, int writeTimeoutMs, TOutboxWriter* writer)
        : TTcpConnection(fd, writeTimeoutMs), Writer(writer), WriteTimeoutMs(writeTimeoutMs) {}

    // Queues a whole frame behind the ones before it; it leaves as the peer reads, and the
    // caller never waits for a peer that does not. Callers serialise whole frames. False,
    // with the connection ended, when it is closed or its queue would pass OutboxCapBytes.
    // Any thread.
    bool SendFrame(std::string bytes);
    // The same for a frame of its own head and a body shared with other connections (a push
    // to every team): the body is never copied per connection, also while it waits.
    bool SendFrame(std::string head, std::shared_ptr<const std::string> body);
    // The writer's side.
    enum class TFlush { Done, More, Failed };
    TFlush FlushQueued();
    bool QueueStalled() const;
    // Bytes queued and not yet sent (tests).
    std::size_t QueuedBytes() const;

protected:
    // Waits until every queued frame has left; false when the connection failed first.
    bool WaitQueueEmpty();

private:
    // A queued frame: its own head, then a body that may be shared.
    struct TOutFrame {
        std::string Head;
        std::shared_ptr<const std::string> Body;
        std::size_t Size() const { return Head.size() + (Body ? Body->size() : 0); }
    };
    // Sends what is left of frame from offset without waiting; the bytes sent, or -1 when
    // the socket failed. OutLock held.
    ssize_t SendSome(const TOutFrame& frame, std::size_t offset);
    TOutboxWriter* const Writer;
    const int WriteTimeoutMs;
    mutable std::mutex OutLock;
    std::condition_variable OutDrained;
    std::deque<TOutFrame> Out;                          // guarded by OutLock
    std::size_t OutOffset = 0;                          // guarded by OutLock: sent of Out.front()
    std::size_t OutBytes = 0;                           // guarded by OutLock
    std::chrono::steady_clock::time_point LastProgress; // guarded by OutLock
};

class TOutboxWriter {
public:
    TOutboxWriter();
    // Drops every queue still waiting (their connections are ended).
    ~TOutboxWriter();
    TOutboxWriter(const TOutboxWriter&) = delete;
    TOutboxWriter& operator=(const TOutboxWriter&) = delete;

    // conn has bytes waiting; the writer sends them as the socket takes them. Any thread.
    void Watch(const std::shared_ptr<TQueuedConnection>& conn);
    // Queues being written (tests).
    std::size_t Watched() const;

private:
    void Run(std::stop_token stop);
    void Forget(int fd);

    const int Epoll;
    mutable std::mutex Lock;
    std::map<int, std::shared_ptr<TQueuedConnection>> Conns; // guarded by Lock
    std::jthread Thread;
};
