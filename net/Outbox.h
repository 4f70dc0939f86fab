#pragma once
// The writer of the device connections' outgoing queues. Replies and pushes are queued on
// their connection and sent at once as far as the socket takes them; what the socket does
// not take waits in the queue, and this one thread sends it as the peer reads. A team that
// stops reading thus holds only its own queue: no push worker waits for it, so a push to
// one team never delays a push to another. A queue that makes no progress within the write
// time-out, or grows past its cap, ends its connection.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class TDeviceConnection;

// Bytes a connection's queue may hold; a frame that would pass it ends the connection (a
// peer that far behind is not reading).
constexpr std::size_t OutboxCapBytes = 4 * 1024 * 1024;
// How often the writer looks for queues that made no progress for too long.
constexpr int OutboxCheckIntervalMs = 100;

class TOutboxWriter {
public:
    TOutboxWriter();
    // Drops every queue still waiting (their connections are ended).
    ~TOutboxWriter();
    TOutboxWriter(const TOutboxWriter&) = delete;
    TOutboxWriter& operator=(const TOutboxWriter&) = delete;

    // conn has bytes waiting; the writer sends them as the socket takes them. Any thread.
    void Watch(const std::shared_ptr<TDeviceConnection>& conn);
    // Queues being written (tests).
    std::size_t Watched() const;

private:
    void Run(std::stop_token stop);
    void Forget(int fd);

    const int Epoll;
    mutable std::mutex Lock;
    std::map<int, std::shared_ptr<TDeviceConnection>> Conns; // guarded by Lock
    std::jthread Thread;
};
