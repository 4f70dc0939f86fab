// The outgoing queues of the network's connections on real loopback TCP: frames queued from
// several threads into full sockets all arrive whole and in order (no queue is ever left
// without its writer), a peer that reads slowly but steadily keeps its connection, and a peer
// that stops reading loses it, by the cap or by the write time-out, and is let go.
#include "net/DeviceServer.h"
#include "net/Outbox.h"
#include "tests/common/TestSocket.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
    // server side as a queued connection of writer, its send buffer set when sendBuffer > 0.
    template <class TConnection = TQueuedConnection>
    std::shared_ptr<TConnection> Connect(TTestSocket& client, TOutboxWriter& writer, int writeTimeoutMs,
                                         int receiveBuffer = 0, int sendBuffer = 0) {
        if (Port == 0 || !client.Connect(Port, "127.0.0.1", receiveBuffer)) return nullptr;
        const int fd = ::accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return nullptr;
        if (sendBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        return std::make_shared<TConnection>(fd, writeTimeoutMs, &writer);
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

// Everything the peer sends until it closes (nothing when it stays open that long).
std::optional<QByteArray> ReadToClose(TTestSocket& client) {
    QByteArray all;
    while (const auto part = client.ReadExact(1)) {
        all += *part;
        while (client.HasPendingBytes(0)) {
            char buffer[65536];
            const ssize_t n = ::recv(client.Handle(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) return all;
            all.append(buffer, n);
        }
    }
    return client.HasPendingBytes(0) ? std::optional<QByteArray>(all) : std::nullopt;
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

TEST(Outbox, APeerThatReadsSlowlyButSteadilyKeepsItsConnection) {
    // The peer takes a little every few milliseconds, far less than the kernel wants freed
    // before it calls the socket writable again, and far more often than the time-out.
    constexpr int WriteTimeoutMs = 1000;
    constexpr int SendBufferBytes = 200 * 1024;
    constexpr int ReceiveBufferBytes = 4 * 1024;
    constexpr std::size_t ReadBytes = 256;
    constexpr auto ReadPause = std::chrono::milliseconds(10);
    // Several time-outs' worth of reading at that pace.
    constexpr std::size_t ReadTotalBytes = 64 * 1024;
    constexpr std::size_t QueuedFrameBytes = 2 * 1024 * 1024;

    TListener listener;
    TOutboxWriter writer;
    TTestSocket client;
    auto conn = listener.Connect(client, writer, WriteTimeoutMs, ReceiveBufferBytes, SendBufferBytes);
    ASSERT_TRUE(conn);
    std::string frame(QueuedFrameBytes, '\0');
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<char>(i * 13 / 7);
    ASSERT_TRUE(conn->SendFrame(frame));
    ASSERT_GT(conn->QueuedBytes(), 0u);

    QByteArray got;
    while (got.size() < static_cast<qsizetype>(ReadTotalBytes)) {
        const auto part = client.ReadExact(ReadBytes);
        ASSERT_TRUE(part) << "ended after " << got.size() << " bytes";
        got += *part;
        std::this_thread::sleep_for(ReadPause);
    }
    EXPECT_TRUE(conn->Connected());
    EXPECT_EQ(got, QByteArray::fromStdString(frame.substr(0, got.size())));
}

TEST(Outbox, APeerThatStopsReadingLosesItsConnectionAndTheWriterLetsGo) {
    constexpr int WriteTimeoutMs = 300;
    constexpr int SmallBufferBytes = 16 * 1024;
    constexpr std::size_t FrameBytes = 1024 * 1024;
    struct Case {
        const char* Name;
        int Frames;   // queued one after another
        bool Refused; // a frame was refused for the cap
    };
    const Case cases[] = {
        {"no more frames: ended after the write time-out", 1, false},
        {"frames keep coming: ended by the cap", int(OutboxCapBytes / FrameBytes) + 2, true},
    };
    TListener listener;
    TOutboxWriter writer;
    for (const Case& c : cases) {
        TTestSocket client;
        auto conn = listener.Connect(client, writer, WriteTimeoutMs, SmallBufferBytes, SmallBufferBytes);
        ASSERT_TRUE(conn) << c.Name;
        bool refused = false;
        for (int i = 0; i < c.Frames; ++i)
            refused = !conn->SendFrame(std::string(FrameBytes, 'q')) || refused;
        EXPECT_EQ(refused, c.Refused) << c.Name;
        EXPECT_TRUE(WaitFor([&] { return !conn->Connected(); })) << c.Name;
        // Its queue is freed and the writer holds it no longer.
        EXPECT_TRUE(WaitFor([&] { return writer.Watched() == 0; })) << c.Name;
        EXPECT_EQ(conn->QueuedBytes(), 0u) << c.Name;
        EXPECT_TRUE(client.WaitClosed()) << c.Name;
    }
}

TEST(Outbox, AFileWaitsInTheQueueBehindItsFrameAndLeavesExactlyOrEndsTheConnection) {
    // The peer reads nothing until the file and the frame after it are queued: a file write
    // that waited for the peer would wait out the time-out and fail.
    constexpr int WriteTimeoutMs = 2000;
    constexpr int SmallBufferBytes = 16 * 1024;
    // Far more than the sockets' buffers hold, so the file waits behind it.
    constexpr std::size_t HeadBytes = 1024 * 1024;
    constexpr qsizetype FileBytes = 256 * 1024;
    constexpr qsizetype ShrunkBytes = 100 * 1024;
    enum class TChange { None, Shrink, Grow, Remove };
    struct Case {
        const char* Name;
        std::int64_t Announced;
        bool Missing;   // no file when it is queued
        TChange Change; // while it waits
        bool Queued;    // WriteFile's answer
        qsizetype FileBytesSent;
        bool Whole; // the stream goes on after the file
    };
    const Case cases[] = {
        {"unchanged", FileBytes, false, TChange::None, true, FileBytes, true},
        {"shrank while it waited", FileBytes, false, TChange::Shrink, true, ShrunkBytes, false},
        {"grew while it waited", FileBytes, false, TChange::Grow, true, FileBytes, false},
        {"removed while it waited", FileBytes, false, TChange::Remove, true, 0, false},
        {"missing when queued", FileBytes, true, TChange::None, false, 0, false},
        {"of another size when queued", FileBytes + 1, false, TChange::None, false, 0, false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray content(FileBytes, '\0');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i % 251);
    const std::string head(HeadBytes, 'h');
    const std::string tail = "tail frame";
    TListener listener;
    TOutboxWriter writer;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.Name));
        if (!c.Missing) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == FileBytes) << c.Name;
        }
        TTestSocket client;
        auto conn = listener.Connect<TDeviceConnection>(client, writer, WriteTimeoutMs, SmallBufferBytes,
                                                        SmallBufferBytes);
        ASSERT_TRUE(conn) << c.Name;
        ASSERT_TRUE(conn->SendFrame(head)) << c.Name;
        EXPECT_EQ(conn->WriteFile(path, c.Announced), c.Queued) << c.Name;
        conn->SendFrame(tail);
        switch (c.Change) {
        case TChange::None:
            break;
        case TChange::Shrink:
            ASSERT_TRUE(QFile::resize(path, ShrunkBytes)) << c.Name;
            break;
        case TChange::Grow: {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::Append) && file.write("more") == 4) << c.Name;
            break;
        }
        case TChange::Remove:
            ASSERT_TRUE(QFile::remove(path)) << c.Name;
            break;
        }
        const QByteArray expected = QByteArray::fromStdString(head) + content.left(c.FileBytesSent) +
                                    (c.Whole ? QByteArray::fromStdString(tail) : QByteArray());
        if (c.Whole) {
            EXPECT_EQ(client.ReadExact(std::size_t(expected.size())), expected) << c.Name;
            EXPECT_TRUE(conn->Connected()) << c.Name;
            EXPECT_TRUE(client.Quiet(0)) << c.Name;
        } else if (c.Queued) {
            EXPECT_EQ(ReadToClose(client), expected) << c.Name;
            EXPECT_FALSE(conn->Connected()) << c.Name;
        } else {
            // Refused at once: the connection ends then, its frame cut short wherever it was.
            EXPECT_FALSE(conn->Connected()) << c.Name;
            const auto got = ReadToClose(client);
            ASSERT_TRUE(got) << c.Name;
            EXPECT_TRUE(expected.startsWith(*got)) << c.Name;
        }
        // Nothing of it is left behind in the queue.
        EXPECT_TRUE(WaitFor([&] { return writer.Watched() == 0; })) << c.Name;
    }
}
