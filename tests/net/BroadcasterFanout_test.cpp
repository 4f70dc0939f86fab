// Pushes to every online team: headers, counters, busy and vanished teams, files, and no
// interleaving with replies.
#include "tests/common/ServiceFixture.h"

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <google/protobuf/message.h>
#include <thread>

using namespace testutil;

namespace {

constexpr std::int32_t TestPushCmd = CmdPushTeamScreen;

// A 6-byte message: one team {num 1, ip ""}.
std::unique_ptr<rud3::PushTeamScreen> SixBytes() {
    auto m = std::make_unique<rud3::PushTeamScreen>();
    rud3::TeamPb* t = m->add_teams();
    t->set_num(1);
    t->set_ip("");
    return m;
}

std::int32_t CounterOf(std::int32_t num) {
    TTeamScreen* team = FindTeam(num);
    std::lock_guard lock(team->Lock);
    return team->PushSeq;
}

void SetCounter(std::int32_t num, std::int32_t value) {
    TTeamScreen* team = FindTeam(num);
    std::lock_guard lock(team->Lock);
    team->PushSeq = value;
}

} // namespace

// Teams log in through a bare login handler: bound, no post-login lists in the way.
class Pushes : public TServiceFixture {
protected:
    void Configure(TTeamDmOptions& options) override { options.RegisterStandardHandlers = false; }
    void SetUp() override {
        TServiceFixture::SetUp();
        RegisterBareLogin(*Service);
        Service->RegisterHandler(
            CmdGetTeamScreenStatus, rud3::TeamScreenStatusReq::descriptor(),
            MakeRecvCallback([](const QString&, TUserBase*&, google::protobuf::Message*, QIODevice*,
                                std::unique_ptr<google::protobuf::Message>& response,
                                std::unique_ptr<QStringList>&) {
                auto res = std::make_unique<rud3::TeamScreenStatusRes>();
                res->mutable_status()->set_mode(smIdle);
                response = std::move(res);
            }));
    }

    // Logs team num in and waits until its connection thread has let go of the team's lock:
    // the reply is read before that thread leaves the lock, and a push that still finds it
    // held would pass the team by. (No push of the test runs yet, so the probe makes none
    // miss.)
    std::unique_ptr<TDeviceClient> LoginTeam(std::int32_t num, const char* ip) {
        auto client = TServiceFixture::LoginTeam(num, ip);
        EXPECT_TRUE(testutil::WaitFor(
            [&] {
                TTeamScreen* team = FindTeam(num);
                if (!team) return false;
                std::unique_lock lock(team->Lock, std::try_to_lock);
                return lock.owns_lock();
            },
            ServiceWaitMs))
            << "team " << num;
        return client;
    }

    // Emits and waits until the broadcast has finished.
    void EmitAndWait(std::unique_ptr<google::protobuf::Message> message,
                     std::unique_ptr<QStringList> files = {}) {
        const std::uint64_t before = Broadcasts() + PushCounters().Abandoned;
        Service->EmitToTeamAll(TestPushCmd, std::move(message), std::move(files));
        ASSERT_TRUE(testutil::WaitFor([&] { return Broadcasts() + PushCounters().Abandoned > before; },
                                      ServiceWaitMs));
    }
};

TEST_F(Pushes, EachTeamGetsItsOwnCounterWhichThenRises) {
    auto one = LoginTeam(1, "127.0.0.21");
    auto two = LoginTeam(2, "127.0.0.22");
    auto three = LoginTeam(3, "127.0.0.23");
    SetCounter(1, 0);
    SetCounter(2, 4);
    SetCounter(3, 9);
    EmitAndWait(SixBytes());
    const std::pair<TDeviceClient*, std::int32_t> expected[] = {
        {one.get(), 0}, {two.get(), 4}, {three.get(), 9}};
    const QByteArray body = Bytes(SixBytes()->SerializeAsString());
    ASSERT_EQ(body.size(), 6);
    for (const auto& [client, seq] : expected) {
        const auto frame = client->ReadFrame();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->IsPush);
        EXPECT_EQ(frame->Cmd, TestPushCmd);
        EXPECT_EQ(frame->Seq, seq);
        EXPECT_EQ(frame->BodyLength, 6);
        EXPECT_EQ(frame->ExtraLength, 0);
        EXPECT_EQ(frame->Body, body);
        EXPECT_TRUE(client->Quiet(20));
    }
    EXPECT_EQ(CounterOf(1), 1);
    EXPECT_EQ(CounterOf(2), 5);
    EXPECT_EQ(CounterOf(3), 10);
}

TEST_F(Pushes, BusyAndOfflineTeamsMissThePushAndKeepTheirCounters) {
    auto one = LoginTeam(1, "127.0.0.21");
    auto two = LoginTeam(2, "127.0.0.22");
    auto three = LoginTeam(3, "127.0.0.23");
    three->Close();
    ASSERT_TRUE(testutil::WaitFor([] { return !FindTeam(3)->IsOnline(); }));
    SetCounter(2, 4);
    SetCounter(3, 9);
    {
        // A reply (or another push) is being written to team 2 for the whole broadcast.
        std::lock_guard busy(FindTeam(2)->Lock);
        EmitAndWait(SixBytes());
    }
    const auto frame = one->ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Seq, 0);
    EXPECT_TRUE(two->Quiet(50));
    EXPECT_EQ(CounterOf(1), 1);
    EXPECT_EQ(CounterOf(2), 4);
    EXPECT_EQ(CounterOf(3), 9);
}

TEST_F(Pushes, FramesWithoutMessageWithFilesAndWithAMissingFile) {
    auto one = LoginTeam(1, "127.0.0.21");
    // No message: a bare 16-byte header.
    EmitAndWait(nullptr);
    auto frame = one->ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->BodyLength, 0);
    EXPECT_EQ(frame->ExtraLength, 0);
    EXPECT_TRUE(one->Quiet(20));

    QTemporaryDir dir;
    const QString a = dir.filePath("a.bin");
    const QString b = dir.filePath("b.bin");
    for (const auto& [path, bytes] :
         {std::pair{a, QByteArray("first")}, std::pair{b, QByteArray(70000, 'x')}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    EmitAndWait(SixBytes(), std::make_unique<QStringList>(QStringList{a, b}));
    frame = one->ReadFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Seq, 1);
    EXPECT_EQ(frame->BodyLength, 6);
    EXPECT_EQ(frame->ExtraLength, 5 + 70000);
    EXPECT_EQ(frame->Extra, QByteArray("first") + QByteArray(70000, 'x'));

    // A listed file that does not exist: nobody gets anything, no counter moves.
    const std::uint64_t abandoned = PushCounters().Abandoned;
    EmitAndWait(SixBytes(), std::make_unique<QStringList>(QStringList{a, dir.filePath("gone")}));
    EXPECT_EQ(PushCounters().Abandoned, abandoned + 1);
    EXPECT_TRUE(one->Quiet(50));
    EXPECT_EQ(CounterOf(1), 2);
}

TEST_F(Pushes, CounterWrapsAsUnsigned32Bits) {
    auto one = LoginTeam(1, "127.0.0.21");
    SetCounter(1, std::numeric_limits<std::int32_t>::max());
    EmitAndWait(SixBytes());
    EmitAndWait(SixBytes());
    auto first = one->ReadFrame();
    auto second = one->ReadFrame();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Seq, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(second->Seq, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(CounterOf(1), std::numeric_limits<std::int32_t>::min() + 1);
}

TEST_F(Pushes, NobodyOnlineEndsTheBroadcastAtOnce) {
    EmitAndWait(SixBytes());
    auto gone = LoginTeam(1, "127.0.0.21");
    gone->Close();
    ASSERT_TRUE(testutil::WaitFor([] { return !FindTeam(1)->IsOnline(); }));
    const std::uint64_t written = PushCounters().Written;
    EmitAndWait(SixBytes());
    EXPECT_EQ(PushCounters().Written, written);
}

TEST_F(Pushes, ConnectionsThatDieMeanwhileCostNothing) {
    // Pushes race peers that reset their connections: no crash, no SIGPIPE, every lock
    // released, every broadcast ends.
    constexpr int Rounds = 20;
    for (int round = 0; round < Rounds; ++round) {
        std::vector<std::unique_ptr<TDeviceClient>> devices;
        for (int i = 0; i < 6; ++i) {
            const std::string ip = "127.0.0." + std::to_string(50 + i);
            devices.push_back(LoginTeam(i + 1, ip.c_str()));
        }
        Service->EmitToTeamAll(TestPushCmd, SixBytes(), nullptr);
        for (auto& d : devices)
            d->Abort();
        EmitAndWait(SixBytes());
    }
    ASSERT_TRUE(WaitBroadcasts(2 * Rounds));
    for (int i = 1; i <= 6; ++i) {
        std::unique_lock lock(FindTeam(i)->Lock, std::try_to_lock);
        EXPECT_TRUE(lock.owns_lock()) << "team " << i;
    }
}

TEST_F(Pushes, RepliesAndPushesNeverInterleave) {
    auto device = LoginTeam(1, "127.0.0.21");
    constexpr int Requests = 300;
    constexpr int Emits = 300;
    // A push that finds the team busy with a reply passes it by, so on a loaded machine a
    // whole round of pushes can miss: both sides go on (within the service's wait) until a
    // push has been written between the replies.
    const std::uint64_t writtenBefore = PushCounters().Written;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ServiceWaitMs);
    const auto goOn = [&](int done, int atLeast) {
        return done < atLeast ||
               (PushCounters().Written == writtenBefore && std::chrono::steady_clock::now() < deadline);
    };
    std::atomic<int> emitted{0};
    std::atomic<int> asked{0};
    std::atomic<bool> askingDone{false};
    std::thread emitter([&] {
        while (goOn(emitted.load(), Emits)) {
            Service->EmitToTeamAll(TestPushCmd, SixBytes(), nullptr);
            emitted.fetch_add(1);
        }
    });
    std::thread asker([&] {
        while (goOn(asked.load(), Requests)) {
            if (!device->SendRequest(CmdGetTeamScreenStatus, 1000 + asked.load())) break;
            asked.fetch_add(1);
        }
        askingDone.store(true);
    });
    const QByteArray pushBody = Bytes(SixBytes()->SerializeAsString());
    int replies = 0;
    int pushes = 0;
    std::int32_t lastPushSeq = -1;
    while (!askingDone.load() || replies < asked.load()) {
        const auto f = device->ReadFrame();
        ASSERT_TRUE(f) << "after " << replies << " replies and " << pushes << " pushes";
        if (f->IsPush) {
            ASSERT_EQ(f->Body, pushBody);
            ASSERT_GT(f->Seq, lastPushSeq);
            lastPushSeq = f->Seq;
            ++pushes;
        } else {
            ASSERT_EQ(f->Cmd, CmdGetTeamScreenStatusReply);
            ASSERT_EQ(f->Seq, 1000 + replies);
            ASSERT_EQ(f->Body, QByteArray::fromHex("0a020801"));
            ++replies;
        }
    }
    emitter.join();
    asker.join();
    ASSERT_TRUE(WaitBroadcasts(std::uint64_t(emitted.load())));
    while (auto f = device->ReadFrame(100)) {
        ASSERT_TRUE(f->IsPush);
        ASSERT_EQ(f->Body, pushBody);
        ++pushes;
    }
    // Every push either arrived whole or was skipped; the counter counts exactly the sent.
    EXPECT_EQ(CounterOf(1), pushes);
    EXPECT_GT(pushes, 0) << "skipped " << PushCounters().Skipped << ", failed " << PushCounters().Failed;
}

TEST_F(Pushes, ALargeClassroomGetsEveryPushOnceAndTheBroadcastEndsOnce) {
    // More teams than one push task takes, and not a multiple of it.
    constexpr int Teams = 70;
    constexpr int Rounds = 3;
    std::vector<std::unique_ptr<TDeviceClient>> devices;
    for (int i = 0; i < Teams; ++i) {
        const std::string ip = "127.0.6." + std::to_string(i + 1);
        devices.push_back(LoginTeam(i + 1, ip.c_str()));
        SetCounter(i + 1, 100 * i);
    }
    std::atomic<int> ended{0};
    const std::uint64_t before = Broadcasts();
    for (int round = 0; round < Rounds; ++round) {
        // Each push starts once the one before has ended (a push passes a busy team by).
        Service->EmitToTeamAll(TestPushCmd, SixBytes(), nullptr, [&] { ended.fetch_add(1); });
        ASSERT_TRUE(testutil::WaitFor([&] { return ended.load() == round + 1; }, ServiceWaitMs));
    }
    EXPECT_EQ(Broadcasts(), before + Rounds);
    for (int i = 0; i < Teams; ++i) {
        for (int round = 0; round < Rounds; ++round) {
            const auto frame = devices[i]->ReadFrame();
            ASSERT_TRUE(frame) << "team " << i + 1 << " round " << round;
            EXPECT_EQ(frame->Seq, 100 * i + round) << "team " << i + 1;
        }
        EXPECT_TRUE(devices[i]->Quiet(5)) << "team " << i + 1;
        EXPECT_EQ(CounterOf(i + 1), 100 * i + Rounds);
    }
}
