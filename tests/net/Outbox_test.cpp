// The outgoing queues of the network's connections on real loopback TCP: frames queued from
// several threads into full sockets all arrive whole and in order (no queue is ever left
// without its writer), a peer that reads slowly but steadily keeps its connection, and a peer
// that stops reading loses it, by the cap or by the write time-out, and is let go.
#include "net/Outbox.h"
#include "tests/common/TestSocket.h"
#include "tests/common/TestUtil.h"

#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

using namespace testutil;

namespace {

// A loopback listener whose accepted sockets become queued connections.
class TListener {
public:
    TListener() {
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
        socklen_t length = sizeof local;
        if (::bind(Fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && ::listen(Fd, 64) == 0 &&
            ::getsockname(Fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            Port = ntohs(local.sin_port);
    }
    ~TListener() { ::close(Fd); }
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    // Connects client (with its receive buffer shrunk when receiveBuffer > 0) and returns the
    // server side as a queued connection of writer, its send buffer shrunk when sendBuffer > 0.
    std::shared_ptr<TQueuedConnection> Connect(TTestSocket& client, TOutboxWriter& writer, int writeTimeoutMs,
                                               int receiveBuffer = 0, int sendBuffer = 0) {
        if (Port == 0 || !client.Connect(Port, "127.0.0.1", receiveBuffer)) return nullptr;
        const int fd = ::accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return nullptr;
        if (sendBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        return std::make_shared<TQueuedConnection>(fd, writeTimeoutMs, &writer);
    }

private:
    int Fd = -1;
    std::uint16_t Port = 0;
};

// Test frames: sender and index, then a filler byte that both determine.
constexpr std::size_t TestFrameHeadBytes = 8;
char Filler(std::uint32_t sender, std::uint32_t index) {
    return static_cast<char>((sender * 31 + index * 7) & 0xff);
}
std::string TestFrameHead(std::uint32_t sender, std::uint32_t index) {
    std::string head(TestFrameHeadBytes, '\0');
    std::memcpy(head.data(), &sender, 4);
    std::memcpy(head.data() + 4, &index, 4);
    return head;
}

// What one client received, frame by frame.
struct TReceived {
    QByteArray Pending;
    std::vector<std::uint32_t> NextIndex; // per sender
    bool Corrupt = false;
    std::size_t Frames = 0;
};

// Parses the whole frames of frameBytes at the front of r.Pending.
void TakeFrames(TReceived& r, std::size_t frameBytes) {
    qsizetype at = 0;
    while (r.Pending.size() - at >= static_cast<qsizetype>(frameBytes)) {
        const char* f = r.Pending.constData() + at;
        std::uint32_t sender = 0, index = 0;
        std::memcpy(&sender, f, 4);
        std::memcpy(&index, f + 4, 4);
        if (sender >= r.NextIndex.size() || index != r.NextIndex[sender]) {
            r.Corrupt = true;
            return;
        }
        for (std::size_t i = TestFrameHeadBytes; i < frameBytes; ++i)
            if (f[i] != Filler(sender, index)) {
                r.Corrupt = true;
                return;
            }
        ++r.NextIndex[sender];
        ++r.Frames;
        at += static_cast<qsizetype>(frameBytes);
    }
    r.Pending.remove(0, at);
}

} // namespace

TEST(Outbox, FramesQueuedFromSeveralThreadsIntoFullSocketsAllArriveWholeAndInOrder) {
    // Many connections with small buffers, so most frames find their socket full and are
    // queued while the writer drains the queues ahead of them.
    constexpr int Connections = 32;
    constexpr int Senders = 2;
    constexpr std::uint32_t FramesPerSender = 120;
    constexpr std::size_t FrameBytes = 32 * 1024;
    constexpr int SmallBufferBytes = 8 * 1024;
    // Senders stay well under the cap, so no connection ends for it.
    constexpr std::size_t SenderBacklogBytes = 512 * 1024;
    constexpr int WriteTimeoutMs = 30000;
    // Longest the clients wait without a byte before the rest counts as lost.
    constexpr auto NothingArrivesFor = std::chrono::seconds(20);

    TListener listener;
    TOutboxWriter writer;
    std::vector<TTestSocket> clients(Connections);
    std::vector<std::shared_ptr<TQueuedConnection>> conns;
    for (TTestSocket& client : clients) {
        conns.push_back(listener.Connect(client, writer, WriteTimeoutMs, SmallBufferBytes, SmallBufferBytes));
        ASSERT_TRUE(conns.back());
    }
    // Callers serialise whole frames per connection (as the peer records' locks do).
    std::array<std::mutex, Connections> frameLocks;

    std::atomic<bool> sendFailed{false};
    std::atomic<bool> readingDone{false};
    std::vector<std::thread> senders;
    for (std::uint32_t s = 0; s < Senders; ++s) {
        senders.emplace_back([&, s] {
            for (std::uint32_t index = 0; index < FramesPerSender; ++index) {
                // One body shared by every connection (as a push's is), or a frame of its own.
                std::string head = TestFrameHead(s, index);
                auto body =
                    std::make_shared<const std::string>(FrameBytes - TestFrameHeadBytes, Filler(s, index));
                for (int c = 0; c < Connections; ++c) {
                    while (conns[c]->QueuedBytes() > SenderBacklogBytes && !readingDone)
                        std::this_thread::yield();
                    std::lock_guard frame(frameLocks[c]);
                    const bool ok =
                        s % 2 ? conns[c]->SendFrame(head, body) : conns[c]->SendFrame(head + *body);
                    if (!ok) sendFailed = true;
                }
            }
        });
    }

    std::vector<TReceived> received(Connections);
    for (TReceived& r : received)
        r.NextIndex.assign(Senders, 0);
    auto lastByte = std::chrono::steady_clock::now();
    const auto complete = [&] {
        for (const TReceived& r : received)
            if (r.Frames < Senders * FramesPerSender) return false;
        return true;
    };
    std::vector<char> buffer(256 * 1024);
    while (!complete() && std::chrono::steady_clock::now() - lastByte < NothingArrivesFor) {
        std::vector<pollfd> polls;
        for (TTestSocket& client : clients)
            polls.push_back({client.Handle(), POLLIN, 0});
        if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
        for (int c = 0; c < Connections; ++c) {
            if (!(polls[c].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(clients[c].Handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n <= 0) continue;
            lastByte = std::chrono::steady_clock::now();
            received[c].Pending.append(buffer.data(), n);
            TakeFrames(received[c], FrameBytes);
        }
    }
    readingDone = true;
    for (std::thread& t : senders)
        t.join();

    EXPECT_FALSE(sendFailed);
    int wedged = 0;
    for (int c = 0; c < Connections; ++c) {
        EXPECT_FALSE(received[c].Corrupt) << "connection " << c;
        EXPECT_TRUE(conns[c]->Connected()) << "connection " << c;
        wedged += received[c].Frames < Senders * FramesPerSender ? 1 : 0;
    }
    EXPECT_EQ(wedged, 0) << "connections whose queued frames never left";
    // Every queue drained, and the writer let go of each.
    EXPECT_TRUE(WaitFor([&] { return writer.Watched() == 0; }));
    for (const auto& conn : conns)
        EXPECT_EQ(conn->QueuedBytes(), 0u);
}
