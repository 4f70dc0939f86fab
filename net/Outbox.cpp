#include "net/Outbox.h"

#include "net/DeviceServer.h"

#include <sys/epoll.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int EventsPerWait = 64;
} // namespace

TOutboxWriter::TOutboxWriter()
    : Epoll(::epoll_create1(EPOLL_CLOEXEC)), Thread([this](std::stop_token stop) { Run(stop); }) {}

TOutboxWriter::~TOutboxWriter() {
    Thread.request_stop();
    Thread.join();
    std::map<int, std::shared_ptr<TDeviceConnection>> conns;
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

void TOutboxWriter::Watch(const std::shared_ptr<TDeviceConnection>& conn) {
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
    std::shared_ptr<TDeviceConnection> conn;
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
            std::shared_ptr<TDeviceConnection> conn;
            {
                std::lock_guard guard(Lock);
                auto it = Conns.find(fd);
                if (it != Conns.end()) conn = it->second;
            }
            if (!conn) continue;
            switch (conn->FlushQueued()) {
            case TDeviceConnection::TFlush::Done:
            case TDeviceConnection::TFlush::Failed:
                Forget(fd);
                break;
            case TDeviceConnection::TFlush::More: {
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
        std::vector<std::shared_ptr<TDeviceConnection>> stalled;
        {
            std::lock_guard guard(Lock);
            for (auto& [fd, conn] : Conns)
                if (conn->QueueStalled()) stalled.push_back(conn);
        }
        for (auto& conn : stalled) {
            conn->Disconnect();
            if (conn->FlushQueued() != TDeviceConnection::TFlush::More) Forget(conn->Descriptor());
        }
    }
}
