// The network's TCP server under hostile clients: sockets released when connections end,
// caps on each port, recovery after the process ran out of descriptors, the time limit of a
// frame that has begun, and file writes that send exactly what the header announced.
#include "net/CtrlDm.h"
#include "net/DeviceServer.h"
#include "net/TcpServer.h"
#include "tests/common/CtrlClient.h"
#include "tests/common/Daemon.h"
#include "tests/common/DeviceService.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <set>
#include <sys/socket.h>

using namespace testutil;

namespace {

// Descriptors of this process that are the server side of a connection to one of ports
// (counted by socket, so that whatever else the process opens meanwhile does not count).
int ServerSideSockets(const std::set<std::uint16_t>& ports) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return -1;
    std::set<QByteArray> inodes;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10 || f[3] == "0A") continue; // short, or a listener
        const auto port = static_cast<std::uint16_t>(f[1].split(':').value(1).toUInt(nullptr, 16));
        if (ports.count(port) && f[9] != "0") inodes.insert("socket:[" + f[9] + "]");
    }
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
        count += inodes.count(QFile::symLinkTarget(fd.filePath()).section('/', -1).toUtf8()) ? 1 : 0;
    return count;
}

TCtrlDmOptions TestLinkOptions() {
    TCtrlDmOptions options;
    options.Port = 0;
    options.ListenAddress = "127.0.0.1";
    options.StartWatch = false;
    options.AfterCommand = [] {};
    return options;
}

bool HeartBeatAnswered(TDeviceClient& client, std::int32_t seq) {
    if (!client.SendRequest(CmdHeartBeat, seq)) return false;
    const auto reply = client.ReadReply();
    return reply && reply->Cmd == CmdHeartBeat && reply->Seq == seq && reply->Code == 0;
}

// Everything the peer sends until it closes (nothing when it stays open that long).
std::optional<QByteArray> ReadToEnd(int fd, int timeoutMs = ClientReadTimeoutMs) {
    QByteArray all;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return all;
        all.append(buffer, n);
    }
}

} // namespace

TEST(TcpServer, EndedConnectionsGiveTheirSocketsBackAtOnce) {
    ResetClassroomStateForTests();
    TTestService device(TestServiceOptions());
    TCtrlDm link(TestLinkOptions());
    link.Activate();
    // Half on each port, below the controller cap.
    constexpr int Connections = 20;
    const std::set<std::uint16_t> ports{device.Port(), link.Port()};
    {
        std::vector<std::unique_ptr<TTestSocket>> clients;
        for (int i = 0; i < Connections; ++i) {
            auto client = std::make_unique<TTestSocket>();
            ASSERT_TRUE(client->Connect(i % 2 ? device.Port() : link.Port()));
            clients.push_back(std::move(client));
        }
        ASSERT_TRUE(WaitFor(
            [&] { return device.Dm->Server().ConnectionCount() + link.ConnectionCount() == Connections; }));
        EXPECT_EQ(ServerSideSockets(ports), Connections);
    }
    // No later accept is needed to release them. (A socket leaves the kernel's table once
    // its close handshake is done, which may be just before its thread leaves the list.)
    EXPECT_TRUE(WaitFor([&] { return ServerSideSockets(ports) == 0; })) << ServerSideSockets(ports);
    EXPECT_TRUE(WaitFor([&] { return device.Dm->Server().ConnectionCount() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return link.ConnectionCount() == 0; }));
}

TEST(TcpServer, DevicePortClosesAConnectionOverItsCapAtOnce) {
    TTeamDmOptions options = TestServiceOptions();
    options.MaxConnections = 3;
    TTestService device(options);
    std::vector<std::unique_ptr<TDeviceClient>> served;
    for (int i = 0; i < 3; ++i) {
        served.push_back(device.Connect());
        ASSERT_TRUE(served.back() && HeartBeatAnswered(*served.back(), i));
    }
    auto over = device.Connect();
    ASSERT_TRUE(over);
    EXPECT_TRUE(over->WaitClosed());
    EXPECT_EQ(device.Dm->Server().TcpServer().RefusedOverCap(), 1u);
    // Room again once one has gone.
    served.front()->Close();
    ASSERT_TRUE(WaitFor([&] { return device.Dm->Server().ConnectionCount() == 2; }));
    auto next = device.Connect();
    ASSERT_TRUE(next);
    EXPECT_TRUE(HeartBeatAnswered(*next, 9));
}

TEST(TcpServer, DevicePortOverItsCapEndsTheOldestConnectionWithoutAFrame) {
    TTeamDmOptions options = TestServiceOptions();
    options.MaxConnections = 3;
    TTestService device(options);
    TTcpServer& sockets = device.Dm->Server().TcpServer();
    // A device that has been answered, then one that stopped inside a header and one that
    // never said a word.
    auto answered = device.Connect();
    ASSERT_TRUE(answered && HeartBeatAnswered(*answered, 1));
    auto halfHeader = device.Connect();
    ASSERT_TRUE(halfHeader && halfHeader->Send(std::string(RequestHeaderBytes / 2, '\0')));
    auto silent = device.Connect();
    ASSERT_TRUE(silent);
    ASSERT_TRUE(WaitFor([&] { return sockets.ConnectionCount() == 3; }));

    // Each newcomer is served and ends the oldest connection that has not completed a frame.
    struct Step {
        const char* Name;
        TDeviceClient* Ended;
    };
    const Step steps[] = {{"first newcomer", halfHeader.get()}, {"second newcomer", silent.get()}};
    std::vector<std::unique_ptr<TDeviceClient>> newcomers;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        newcomers.push_back(device.Connect());
        ASSERT_TRUE(newcomers.back());
        EXPECT_TRUE(HeartBeatAnswered(*newcomers.back(), 2));
        EXPECT_TRUE(step.Ended->WaitClosed());
    }
    EXPECT_EQ(sockets.EndedForNewcomers(), 2u);
    EXPECT_TRUE(HeartBeatAnswered(*answered, 3));

    // Every connection has completed a frame: the next newcomer is the one closed.
    auto over = device.Connect();
    ASSERT_TRUE(over);
    EXPECT_TRUE(over->WaitClosed());
    EXPECT_EQ(sockets.RefusedOverCap(), 1u);
    for (auto* served : {answered.get(), newcomers[0].get(), newcomers[1].get()})
        EXPECT_TRUE(HeartBeatAnswered(*served, 4));
}

TEST(TcpServer, ControllerPortOverItsCapEndsTheOldestAndServesTheNewcomer) {
    ResetClassroomStateForTests();
    TCtrlDmOptions options = TestLinkOptions();
    options.MaxConnections = 2;
    TCtrlDm link(options);
    link.Activate();
    // Connections that never read or write, more than the cap.
    constexpr int Silent = 4;
    std::vector<std::unique_ptr<TTestSocket>> silent;
    for (int i = 0; i < Silent; ++i) {
        silent.push_back(std::make_unique<TTestSocket>());
        ASSERT_TRUE(silent.back()->Connect(link.Port()));
    }
    // The controller is served at once, with the state.
    TCtrlClient controller;
    ASSERT_TRUE(controller.Connect(link.Port()));
    EXPECT_EQ(controller.ReadState(), QByteArray(R"({"scene":"","mode":"idle","screens":""})"));
    // Each newcomer ended the oldest: only the last silent one and the controller remain.
    for (int i = 0; i + 1 < Silent; ++i)
        EXPECT_TRUE(silent[i]->WaitClosed()) << i;
    EXPECT_TRUE(WaitFor([&] { return link.ConnectionCount() == 2; }));
    link.SendState();
    EXPECT_EQ(controller.ReadState(), QByteArray(R"({"scene":"","mode":"idle","screens":""})"));
}

TEST(TcpServer, BothPortsRecoverAfterChurnRanTheProcessOutOfDescriptors) {
    // The service runs in a process of its own with a low descriptor limit.
    constexpr const char* DescriptorLimit = "96";
    constexpr int DeviceChurn = 200;
    constexpr int ControllerChurn = 300;
    constexpr int Rounds = 2;
    constexpr int RecoveryWaitMs = 20000;
    constexpr int AnswerWaitMs = 2000;
    const QByteArray child = (BinaryDir() + QStringLiteral("/tests/net/net_service_child")).toLocal8Bit();
    TDaemon service = StartDaemonWithReadyLine({child.constData(), DescriptorLimit});
    ASSERT_FALSE(service.Line.isEmpty()) << "the service process did not start";
    const QList<QByteArray> ports = service.Line.split(' ');
    ASSERT_EQ(ports.size(), 2);
    const auto devicePort = static_cast<std::uint16_t>(ports[0].toUInt());
    const auto ctrlPort = static_cast<std::uint16_t>(ports[1].toUInt());

    for (int round = 0; round < Rounds; ++round) {
        // More connections at once than the service has descriptors: accepts fail while
        // they are open, and the peers are gone again before most are served.
        std::vector<std::unique_ptr<TTestSocket>> churn;
        for (int i = 0; i < DeviceChurn + ControllerChurn; ++i) {
            auto client = std::make_unique<TTestSocket>();
            ASSERT_TRUE(client->Connect(i % 5 < 2 ? devicePort : ctrlPort)) << i;
            churn.push_back(std::move(client));
        }
    }

    // Each port answers a newcomer again once the churned connections have drained (until
    // then a controller may still be turned away by the cap, which is what the wait is for).
    EXPECT_TRUE(WaitFor(
        [&] {
            TCtrlClient controller;
            return controller.Connect(ctrlPort) &&
                   controller.ReadState(AnswerWaitMs) ==
                       QByteArray(R"({"scene":"","mode":"idle","screens":""})");
        },
        RecoveryWaitMs));
    EXPECT_TRUE(WaitFor(
        [&] {
            TDeviceClient device;
            if (!device.Connect(devicePort) || !device.SendRequest(CmdHeartBeat, 77)) return false;
            const auto reply = device.ReadReply(AnswerWaitMs);
            return reply && reply->Cmd == CmdHeartBeat && reply->Seq == 77;
        },
        RecoveryWaitMs));
    StopDaemon(service);
}

TEST(TcpServer, AFrameThatStallsMidwayClosesAfterTheReadTimeOutButIdleIsFine) {
    constexpr int FrameTimeoutMs = 300;
    TTeamDmOptions options = TestServiceOptions();
    options.FrameReadTimeoutMs = FrameTimeoutMs;
    TTestService device(options);

    // Quiet between frames for longer than the frame time: still served.
    auto idle = device.Connect();
    ASSERT_TRUE(idle);
    EXPECT_TRUE(idle->Quiet(2 * FrameTimeoutMs));
    EXPECT_TRUE(HeartBeatAnswered(*idle, 1));
    EXPECT_TRUE(idle->Quiet(2 * FrameTimeoutMs));
    EXPECT_TRUE(HeartBeatAnswered(*idle, 2));

    struct Case {
        const char* Name;
        std::string Bytes;
    };
    std::string header;
    AppendRequestHeader(header, {CmdHeartBeat, 3, 0, 10, 0});
    const Case cases[] = {
        {"half a header", header.substr(0, 7)},
        {"half a body", header + "12345"},
        {"a refused frame's bytes",
         [] {
             std::string h;
             AppendRequestHeader(h, {CmdHeartBeat, 4, 0, MaxBodyLengthBytes + 1, 0});
             return h + "abc";
         }()},
    };
    for (const Case& c : cases) {
        auto stalled = device.Connect();
        ASSERT_TRUE(stalled && stalled->Send(c.Bytes)) << c.Name;
        EXPECT_TRUE(stalled->WaitClosed()) << c.Name;
    }
    EXPECT_TRUE(HeartBeatAnswered(*idle, 5));
}

TEST(TcpServer, AControllerFrameThatStallsClosesAfterTheReadTimeOutButIdleIsFine) {
    constexpr int FrameTimeoutMs = 300;
    ResetClassroomStateForTests();
    TCtrlDmOptions options = TestLinkOptions();
    options.FrameReadTimeoutMs = FrameTimeoutMs;
    TCtrlDm link(options);
    link.Activate();

    // Quiet between commands for longer than the frame time: still obeyed and still served.
    TCtrlClient idle;
    ASSERT_TRUE(idle.Connect(link.Port()) && idle.ReadState());
    EXPECT_TRUE(idle.Quiet(2 * FrameTimeoutMs));
    ASSERT_TRUE(idle.SendCommand(R"({"mode":"teach"})"));
    EXPECT_TRUE(WaitFor([] { return ReadScreenMode().Mode == smTeach; }));
    EXPECT_TRUE(idle.Quiet(2 * FrameTimeoutMs));

    struct Case {
        const char* Name;
        QByteArray Bytes;
    };
    const QByteArray command = R"({"mode":"idle"})";
    const Case cases[] = {
        {"half a length", CtrlFrame(command).left(2)},
        {"half a text", CtrlFrame(command).left(4 + command.size() / 2)},
    };
    for (const Case& c : cases) {
        TCtrlClient stalled;
        ASSERT_TRUE(stalled.Connect(link.Port()) && stalled.ReadState()) << c.Name;
        ASSERT_TRUE(stalled.SendAll(c.Bytes)) << c.Name;
        EXPECT_TRUE(stalled.WaitClosed()) << c.Name;
    }
    // Nothing of the stalled frames was carried out; the controller that stays is still
    // obeyed (the newer connections took the state frames with them when they ended).
    EXPECT_EQ(ReadScreenMode().Mode, smTeach);
    ASSERT_TRUE(WaitFor([&] { return link.ConnectionCount() == 1; }));
    ASSERT_TRUE(idle.SendCommand(R"({"mode":"share","screens":2})"));
    EXPECT_TRUE(WaitFor([] { return ReadScreenMode().Mode == smShare; }));
    ResetClassroomStateForTests();
}

TEST(TcpServer, ConnectionsFindDeadPeersWithinAMinuteIdleOrWithDataUnacknowledged) {
    struct Option {
        const char* Name;
        int Level;
        int Option;
        int Value;
    };
    // Idle peers are probed by keep-alive; a peer that vanished while sent data waits for its
    // acknowledgement gets no probe, and the user time-out ends it within the same minute.
    static const Option options[] = {
        {"keep-alive", SOL_SOCKET, SO_KEEPALIVE, 1},
        {"keep-alive idle time", IPPROTO_TCP, TCP_KEEPIDLE, KeepAliveIdleSeconds},
        {"keep-alive interval", IPPROTO_TCP, TCP_KEEPINTVL, KeepAliveIntervalSeconds},
        {"keep-alive probes", IPPROTO_TCP, TCP_KEEPCNT, KeepAliveProbeCount},
        {"unacknowledged data time-out", IPPROTO_TCP, TCP_USER_TIMEOUT, UnacknowledgedTimeoutMs},
    };
    constexpr std::size_t Count = std::size(options);
    EXPECT_LE(UnacknowledgedTimeoutMs, 60'000);
    TTcpServer server(
        TTcpServerOptions{}, [](int fd, int ms) { return std::make_shared<TTcpConnection>(fd, ms); },
        [](const std::shared_ptr<TTcpConnection>& c) {
            std::int32_t values[Count] = {};
            for (std::size_t i = 0; i < Count; ++i) {
                int value = -1;
                socklen_t size = sizeof value;
                ::getsockopt(c->Descriptor(), options[i].Level, options[i].Option, &value, &size);
                values[i] = value;
            }
            c->WriteAll(values, sizeof values);
        });
    server.Activate();
    TTestSocket client;
    ASSERT_TRUE(client.Connect(server.Port()));
    const auto reply = client.ReadExact(Count * sizeof(std::int32_t));
    ASSERT_TRUE(reply);
    for (std::size_t i = 0; i < Count; ++i) {
        std::int32_t value = 0;
        std::memcpy(&value, reply->constData() + i * sizeof value, sizeof value);
        EXPECT_EQ(value, options[i].Value) << options[i].Name;
    }
}

TEST(DeviceConnection, FileWritesSendExactlyTheAnnouncedBytesOrEndTheConnection) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("reply.bin"));
    const QByteArray content(100, 'f');
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    struct Case {
        const char* Name;
        QString Path;
        std::int64_t Announced;
        bool Ok;
        qsizetype BytesSent;
    };
    const Case cases[] = {
        {"unchanged", path, 100, true, 100},
        {"shrank since the header", path, 150, false, 100},
        {"grew since the header", path, 60, false, 60},
        {"gone since the header", dir.filePath(QStringLiteral("missing")), 10, false, 0},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        auto conn = std::make_shared<TDeviceConnection>(fds[0], 1000);
        EXPECT_EQ(conn->WriteFile(c.Path, c.Announced), c.Ok) << c.Name;
        EXPECT_EQ(conn->Connected(), c.Ok) << c.Name;
        conn.reset();
        const auto sent = ReadToEnd(fds[1]);
        ::close(fds[1]);
        ASSERT_TRUE(sent) << c.Name;
        EXPECT_EQ(*sent, content.left(c.BytesSent)) << c.Name;
    }
}
