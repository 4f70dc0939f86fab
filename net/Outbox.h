#pragma once
// Outgoing queues of the network's connections (device teams and controllers). Frames are
// queued on their connection and sent at once as far as the socket takes them; what the
// socket does not take waits in the queue, and one writer thread per server sends it as the
// peer reads. A peer that stops reading thus holds only its own queue: no caller waits for
// it (no push worker, no login, not the teacher's dialog), so a frame to one peer never
// delays a frame to another. Files that follow a frame wait in the queue too and are read
// from disk as they leave, so a file write never waits for the peer either.
//
// The writer owns every queue that holds a byte: whatever thread queues bytes, they are
// either written or the connection is ended. It lets go of a connection only while its
// queue is empty, checked under the writer's lock; a thread that queued onto an empty queue
// takes the same lock to hand the connection over, so either the writer sees the new bytes
// and keeps the connection, or it let go first and is handed it anew. Besides the kernel's
// word that a socket is writable, the writer tries a send on every waiting queue at each
// check, so a peer that reads slowly but steadily keeps its connection; a queue that takes
// not a byte within the write time-out, or grows past its cap, ends its connection.
#include "net/TcpServer.h"

#include <chrono>
#include <cstdint>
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
// How often the writer tries a send on every waiting queue and looks for queues that made no
// progress for too long.
constexpr int OutboxCheckIntervalMs = 100;
// What a queued file counts against the cap: the one chunk of it held in memory at a time.
constexpr std::size_t OutboxFileChunkBytes = 64 * 1024;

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
    // Queues the size bytes of the file at path (a local 8-bit path) behind the frames
    // before it; they are read from disk as the peer takes them. A file that is missing or
    // not of that size now is refused: false, with the connection ended. One that changes
    // before its bytes have all left ends the connection once the bytes still there have
    // left (the stream would no longer be what its header announced). Without a writer
    // the file is written at once, blocking, with the same outcome. Any thread.
    bool SendFile(const std::string& path, std::int64_t size);

    // The writer's side (its thread only): sends what the socket takes now.
    enum class TFlush { Done, More, Failed };
    TFlush FlushQueued();
    // True when the queue has taken not a byte within the write time-out.
    bool QueueStalled() const;
    // Drops what is queued and ends the connection.
    void DropQueue();
    // True when the writer may let go of the connection: nothing is queued.
    bool QueueEmpty() const;
    // Bytes the queue holds in memory and has not sent (tests).
    std::size_t QueuedBytes() const;

private:
    struct TFilePart;
    // A queued frame: its own head, then a body that may be shared; or a file.
    struct TOutFrame {
        std::string Head;
        std::shared_ptr<const std::string> Body;
        std::shared_ptr<TFilePart> File;
        std::size_t Size() const { return Head.size() + (Body ? Body->size() : 0); }
        // What the frame counts against the cap.
        std::size_t Charge() const { return File ? OutboxFileChunkBytes : Size(); }
    };
    // Sends what is left of frame from offset without waiting; the bytes sent, or -1 when
    // the socket failed. OutLock held.
    ssize_t SendSome(const TOutFrame& frame, std::size_t offset);
    // Sends what the socket takes of the file at the front of the queue (progressed: a byte
    // left). Failed when the file changed, the socket failed or the queue was dropped. Takes
    // OutLock off guard while it reads the disk.
    enum class TFileSend { Waiting, Finished, Failed };
    TFileSend SendFilePart(std::unique_lock<std::mutex>& guard, bool& progressed);
    // Queues frame behind the ones waiting (and hands the connection to the writer when it
    // is the first); false, with the connection ended, when closed or over the cap.
    bool Enqueue(TOutFrame frame, bool sendNow);
    TOutboxWriter* const Writer;
    const int WriteTimeoutMs;
    mutable std::mutex OutLock;
    std::deque<TOutFrame> Out;                          // guarded by OutLock
    std::size_t OutOffset = 0;                          // guarded by OutLock: sent of Out.front()
    std::size_t OutBytes = 0;                           // guarded by OutLock: charges not sent
    std::chrono::steady_clock::time_point LastProgress; // guarded by OutLock
};

class TOutboxWriter {
public:
    TOutboxWriter();
    // Drops every queue still waiting (their connections are ended).
    ~TOutboxWriter();
    TOutboxWriter(const TOutboxWriter&) = delete;
    TOutboxWriter& operator=(const TOutboxWriter&) = delete;

    // conn has bytes waiting; the writer sends them as the socket takes them. Any thread,
    // without the connection's queue lock.
    void Watch(const std::shared_ptr<TQueuedConnection>& conn);
    // Queues being written (tests).
    std::size_t Watched() const;

private:
    void Run(std::stop_token stop);
    // Sends what conn's socket takes, ends it when it stalled, and lets go of it once its
    // queue is empty.
    void Serve(int fd, const std::shared_ptr<TQueuedConnection>& conn);
    // Lets go of conn unless bytes were queued on it meanwhile (their sender found it still
    // watched, so it is the writer's to send them).
    void LetGoIfEmpty(int fd, const std::shared_ptr<TQueuedConnection>& conn);

    const int Epoll;
    mutable std::mutex Lock;
    std::map<int, std::shared_ptr<TQueuedConnection>> Conns; // guarded by Lock
    std::jthread Thread;
};
