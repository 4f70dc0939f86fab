// The device service over real TCP on 127.0.0.1: frames, limits, dispatch, binding, the
// reply writer's lock, and a stress run for the thread sanitizer.
#include "data/Team.pb.h"
#include "net/ClassroomState.h"
#include "net/TeamDm.h"
#include "tests/common/DeviceService.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using testutil::LoginBody;
using testutil::TDeviceClient;
using testutil::TDeviceFrame;

namespace {

// What the test handlers saw.
struct TSeen {
    // Handlers run while the test thread reads these fields, so every access takes this lock.
    std::mutex Lock;
    int Calls = 0;
    // -99 marks a value that no login handler has set yet.
    std::int32_t Num = -99, W = -99, H = -99;
    qint64 ExtraSize = -1;
    bool ExtraIsFile = false;
    QString ExtraPath;
    TUserBase* UserOnEntry = nullptr;
};

// Builds the payload an error reply should carry: a serialized STCException with the error type
// and the request's command, not the reply's.
std::string ErrorBytes(std::int32_t cmd, rud3::ExceptionType type) {
    rud3::STCException e;
    e.set_cmd(cmd);
    e.set_type(type);
    return e.SerializeAsString();
}

// Commands of the test service besides the ones named in the schemas.
constexpr std::int32_t CmdThrowRud = 900001;
// Each reply number is the command plus one. CmdTopNumber is the highest int32, so its reply
// number wraps.
constexpr std::int32_t CmdThrowOdd = 900003;
constexpr std::int32_t CmdThrowStd = 900005;
constexpr std::int32_t CmdBadReply = 900007;
constexpr std::int32_t CmdTopNumber = 2147483647;

class DeviceService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Spool.isValid());
        TTeamDmOptions o = testutil::TestServiceOptions();
        // Only the handlers registered below exist, so any other command is unknown to the
        // service.
        o.RegisterStandardHandlers = false;
        // Spooled extra parts go into this fixture's own temporary directory, which the tests
        // check for emptiness.
        o.Limits.SpoolDir = Spool.path() + "/";
        Device.Start(o, [this](TTeamDm&) { RegisterTestHandlers(); });
        Port = Device.Port();
        ASSERT_NE(Port, 0);
    }
    void TearDown() override { Device.Stop(); }

    void RegisterTestHandlers() {
        // A login like the real one: the team of the request's number becomes the user.
        Dm->RegisterHandler(
            CmdTeamLogin, rud3::TeamLoginReq::descriptor(),
            MakeRecvCallback([this](const QString&, TUserBase*& user, google::protobuf::Message* request,
                                    QIODevice* extra, std::unique_ptr<google::protobuf::Message>& response,
                                    std::unique_ptr<QStringList>&) {
                // The handler was registered with TeamLoginReq's descriptor, which is what makes
                // this cast match the parsed request.
                auto* req = static_cast<rud3::TeamLoginReq*>(request);
                {
                    std::lock_guard lock(Seen.Lock);
                    ++Seen.Calls;
                    Seen.Num = req->num();
                    Seen.W = req->w();
                    Seen.H = req->h();
                    Seen.UserOnEntry = user;
                    Seen.ExtraSize = extra ? extra->size() : -1;
                    // An extra part over the spool limit reaches the handler as a QFile, so the
                    // type and file name tell a spooled part from one held in memory.
                    auto* file = qobject_cast<QFile*>(extra);
                    Seen.ExtraIsFile = file != nullptr;
                    Seen.ExtraPath = file ? file->fileName() : QString();
                }
                // Writing through the user reference binds this connection to the team's record.
                // After that, FindTeam, Context and OnlineTeams see it.
                user = FindOrAddTeam(req->num(), req->w(), req->h());
                auto res = std::make_unique<rud3::TeamLoginRes>();
                res->set_num(0);
                response = std::move(res);
            }));
        // Logout only records which user the connection was bound to on entry. It leaves the
        // response empty, so its reply has no body.
        Dm->RegisterHandler(
            CmdTeamLogout, rud3::TeamLogoutReq::descriptor(),
            MakeRecvCallback([this](const QString&, TUserBase*& user, google::protobuf::Message*, QIODevice*,
                                    std::unique_ptr<google::protobuf::Message>&,
                                    std::unique_ptr<QStringList>&) {
                std::lock_guard lock(Seen.Lock);
                ++Seen.Calls;
                Seen.UserOnEntry = user;
            }));
        // Registers cmd with the logout request type and a handler that only runs fn on the
        // response slot. These handlers never touch Seen, so Calls() stays unchanged.
        auto thrower = [this](std::int32_t cmd,
                              std::function<void(std::unique_ptr<google::protobuf::Message>&)> fn) {
            Dm->RegisterHandler(
                cmd, rud3::TeamLogoutReq::descriptor(),
                MakeRecvCallback([fn](const QString&, TUserBase*&, google::protobuf::Message*, QIODevice*,
                                      std::unique_ptr<google::protobuf::Message>& response,
                                      std::unique_ptr<QStringList>&) { fn(response); }));
        };
        thrower(CmdThrowRud, [](auto&) { throw TRudException(rud3::PARAM, "bad"); });
        // 12345 is not a value of rud3::ExceptionType, and ErrorReplies expects it to be reported
        // as SYSTEM.
        thrower(CmdThrowOdd, [](auto&) { throw TRudException(12345, "odd"); });
        thrower(CmdThrowStd, [](auto&) { throw std::runtime_error("boom"); });
        thrower(CmdBadReply, [](auto& response) {
            auto status = std::make_unique<rud3::TeamScreenStatusRes>();
            status->mutable_status()->add_ids(3); // mode (required) left unset
            response = std::move(status);
        });
        // This handler does nothing, so its reply is a plain success carrying the wrapped reply
        // number.
        thrower(CmdTopNumber, [](auto&) {});
    }

    int Calls() {
        std::lock_guard lock(Seen.Lock);
        return Seen.Calls;
    }

    QTemporaryDir Spool;
    testutil::TTestService Device;
    // This refers to Device's member, so it always names the TTeamDm of the running service.
    std::unique_ptr<TTeamDm>& Dm = Device.Dm;
    std::uint16_t Port = 0;
    TSeen Seen;
};

} // namespace

TEST_F(DeviceService, HeartBeatIsAnsweredWithoutHandlerOrBinding) {
    TDeviceClient c(Port);
    ASSERT_TRUE(c.SendRequest(CmdHeartBeat, 7, ""));
    auto r = c.ReadFrame();
    ASSERT_TRUE(r);
    // The heart-beat reply keeps the number 100000 instead of adding one.
    EXPECT_EQ(r->Cmd, 100000);
    EXPECT_EQ(r->Seq, 7);
    EXPECT_EQ(r->Code, 0);
    EXPECT_EQ(r->BodyLength, 0);
    EXPECT_EQ(r->ExtraLength, 0);
    // A heart-beat with a body and an extra part: both read and ignored.
    ASSERT_TRUE(c.SendRequest(CmdHeartBeat, 8, "abc", {}, 5));
    // These 5 bytes belong to the frame's extra part. Had the server taken them as the next
    // header, the stream would fall out of step.
    ASSERT_TRUE(c.Send("12345"));
    r = c.ReadFrame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Seq, 8);
    EXPECT_EQ(r->BodyLength, 0);
    // No second frame follows the single reply.
    EXPECT_FALSE(c.HasPendingBytes(0));
    EXPECT_EQ(Calls(), 0);
    // A heart-beat binds no team, so none is online.
    EXPECT_TRUE(OnlineTeams().empty());
}

TEST_F(DeviceService, BodyLimitRefusesAndTheConnectionGoesOn) {
    TDeviceClient c(Port);
    // 1,048,576 is accepted.
    ASSERT_TRUE(c.SendRequest(CmdTeamLogin, 1, std::string(MaxBodyLengthBytes, '\0')));
    auto r = c.ReadFrame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Code, 0);
    EXPECT_EQ(Calls(), 1);

    // 1,048,577 is refused from the header alone, before the body is sent.
    ASSERT_TRUE(c.SendRequest(CmdTeamLogin, 9, "", MaxBodyLengthBytes + 1));
    r = c.ReadFrame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Cmd, 701002);
    EXPECT_EQ(r->Seq, 9);
    EXPECT_EQ(r->Code, 101000);
    EXPECT_EQ(r->BodyLength, 8);
    EXPECT_EQ(r->ExtraLength, 0);
    EXPECT_EQ(r->Payload(), std::string("\x08\xC9\xE4\x2A\x10\x91\xBF\x05", 8));
    // The announced body still arrives and is skipped; the next request is answered.
    ASSERT_TRUE(c.SendFiller(MaxBodyLengthBytes + 1));
    ASSERT_TRUE(c.SendRequest(CmdTeamLogin, 10, LoginBody(3)));
    r = c.ReadFrame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Cmd, 701002);
    EXPECT_EQ(r->Seq, 10);
    EXPECT_EQ(r->Code, 0);
    EXPECT_EQ(r->Payload(), std::string("\x08\x00", 2));
    EXPECT_EQ(Calls(), 2);

    // An oversize heart-beat keeps its command.
    ASSERT_TRUE(c.SendRequest(CmdHeartBeat, 11, "", MaxBodyLengthBytes + 1));
    r = c.ReadFrame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Cmd, 100000);
    EXPECT_EQ(r->Code, 101000);
    // The error payload names CmdHeartBeat with a system error.
    EXPECT_EQ(r->Payload(), ErrorBytes(CmdHeartBeat, rud3::SYSTEM));
}

// ExtraSpoolLimitBytes stays in memory and one byte more is spooled to a QFile under Spool.
// MaxExtraLengthBytes still passes, and one byte more is refused from the header alone.
TEST_F(DeviceService, ExtraPartSizes) {
    struct {
        std::int32_t extra;
        bool accepted;
        qint64 seenSize; // -1: the handler got no extra stream
        bool file;
    } cases[] = {
        {0, true, -1, false},
        {-5, true, -1, false},
        {ExtraSpoolLimitBytes, true, ExtraSpoolLimitBytes, false},
        {ExtraSpoolLimitBytes + 1, true, ExtraSpoolLimitBytes + 1, true},
        {MaxExtraLengthBytes, true, MaxExtraLengthBytes, true},
        {MaxExtraLengthBytes + 1, false, -1, false},
    };
    TDeviceClient c(Port);
    std::int32_t seq = 100;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.extra);
        const int callsBefore = Calls();
        ASSERT_TRUE(c.SendRequest(CmdTeamLogin, ++seq, LoginBody(1), {}, k.extra));
        std::optional<TDeviceFrame> r;
        // An accepted request is handled only after its whole extra part has arrived, so the
        // filler is sent first. A refused one is answered from the header, so its reply is read
        // first and the server then discards the filler.
        if (k.accepted) {
            ASSERT_TRUE(c.SendFiller(std::max(k.extra, 0)));
            r = c.ReadFrame();
        } else {
            r = c.ReadFrame();
            ASSERT_TRUE(c.SendFiller(k.extra));
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Seq, seq);
        EXPECT_EQ(r->Code, k.accepted ? 0 : 101000);
        EXPECT_EQ(Calls(), callsBefore + (k.accepted ? 1 : 0));
        if (k.accepted) {
            std::lock_guard lock(Seen.Lock);
            EXPECT_EQ(Seen.ExtraSize, k.seenSize);
            EXPECT_EQ(Seen.ExtraIsFile, k.file);
            if (k.file) {
                EXPECT_TRUE(Seen.ExtraPath.startsWith(Spool.path()));
            }
        }
        // Whatever was spooled is gone once the reply is out.
        EXPECT_TRUE(QDir(Spool.path()).isEmpty());
    }
    // The connection is still in step after the refusal.
    ASSERT_TRUE(c.SendRequest(CmdHeartBeat, 1, ""));
    auto r = c.ReadFrame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Seq, 1);
}

// A negative body length gives no count of bytes to skip, so after the error reply the server
// closes the connection instead of reading on.
TEST_F(DeviceService, NegativeBodyLengthIsRefusedAndClosed) {
    TDeviceClient c(Port);
    ASSERT_TRUE(c.SendRequest(CmdTeamLogin, 4, "", -1));
    auto r = c.ReadFrame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Code, 101000);
    EXPECT_EQ(r->Payload(), ErrorBytes(CmdTeamLogin, rud3::SYSTEM));
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(Calls(), 0);
}

TEST_F(DeviceService, ErrorReplies) {
    struct {
        std::int32_t cmd;
        std::int32_t replyCmd;
        rud3::ExceptionType type;
    } cases[] = {
        {CmdTeamLoginReply, 701003, rud3::UNKNOW}, // a reply number sent as a request
        {-7, -6, rud3::UNKNOW},
        {CmdThrowRud, CmdThrowRud + 1, rud3::PARAM},
        {CmdThrowOdd, CmdThrowOdd + 1, rud3::SYSTEM}, // a type outside the enum
        {CmdThrowStd, CmdThrowStd + 1, rud3::SYSTEM},
    };
    TDeviceClient c(Port);
    std::int32_t seq = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.cmd);
        // A body that is not a message of any type: an unknown command never parses it.
        ASSERT_TRUE(c.SendRequest(k.cmd, ++seq, "\xFF\xFF\xFF"));
        auto r = c.ReadFrame();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Cmd, k.replyCmd);
        EXPECT_EQ(r->Seq, seq);
        EXPECT_EQ(r->Code, 101000);
        EXPECT_EQ(r->ExtraLength, 0);
        // The payload names the request's command, while the header carries the reply's.
        EXPECT_EQ(r->Payload(), ErrorBytes(k.cmd, k.type));
    }
    // The top command number's reply wraps instead of overflowing.
    ASSERT_TRUE(c.SendRequest(CmdTopNumber, 77, ""));
    auto r = c.ReadFrame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Cmd, -2147483647 - 1);
    EXPECT_EQ(r->Code, 0);
    // None of the handlers used here touch Seen.
    EXPECT_EQ(Calls(), 0);
}

TEST_F(DeviceService, ReplyMissingARequiredFieldClosesWithoutReply) {
    TDeviceClient c(Port);
    ASSERT_TRUE(c.SendRequest(CmdBadReply, 1, ""));
    // A response with a required field unset is never sent; the connection is closed instead.
    EXPECT_TRUE(c.WaitClosed());
    // The service goes on for others.
    TDeviceClient other(Port);
    ASSERT_TRUE(other.SendRequest(CmdHeartBeat, 2, ""));
    EXPECT_TRUE(other.ReadFrame());
}

// An empty body parses as a message with every field at its default, so the handler runs and sees
// zeros.
TEST_F(DeviceService, EmptyLoginBodyStillReachesItsHandler) {
    TDeviceClient c(Port);
    ASSERT_TRUE(c.SendRequest(CmdTeamLogin, 3, ""));
    auto r = c.ReadFrame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Code, 0);
    std::lock_guard lock(Seen.Lock);
    EXPECT_EQ(Seen.Calls, 1);
    EXPECT_EQ(Seen.Num, 0);
    EXPECT_EQ(Seen.W, 0);
    EXPECT_EQ(Seen.H, 0);
}

TEST_F(DeviceService, LoginBindsAndLogoutSeesTheRecord) {
    TDeviceClient c(Port);
    ASSERT_TRUE(c.SendRequest(CmdTeamLogin, 1, LoginBody(5)));
    ASSERT_TRUE(c.ReadFrame());
    auto online = OnlineTeams();
    ASSERT_EQ(online.size(), 1u);
    EXPECT_EQ(online[0].Num, 5);
    // The client connects over loopback, so the record shows the peer as 127.0.0.1.
    EXPECT_EQ(online[0].Ip, "127.0.0.1");
    TTeamScreen* team = FindTeam(5);
    ASSERT_TRUE(c.SendRequest(CmdTeamLogout, 2, ""));
    auto r = c.ReadFrame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Cmd, 701004);
    EXPECT_EQ(r->BodyLength, 0);
    std::lock_guard lock(Seen.Lock);
    // The logout handler was handed the same record that the login bound.
    EXPECT_EQ(Seen.UserOnEntry, team);
}

TEST_F(DeviceService, RebindAndDisconnectLeaveTheRightTeamOnline) {
    TDeviceClient a(Port);
    ASSERT_TRUE(a.SendRequest(CmdTeamLogin, 1, LoginBody(1)));
    ASSERT_TRUE(a.ReadFrame());
    // Same connection, another number: team 1 must not keep naming this connection.
    ASSERT_TRUE(a.SendRequest(CmdTeamLogin, 2, LoginBody(2)));
    ASSERT_TRUE(a.ReadFrame());
    auto online = OnlineTeams();
    ASSERT_EQ(online.size(), 1u);
    EXPECT_EQ(online[0].Num, 2);
    // Team 1's record stays, but it is no longer online.
    EXPECT_FALSE(FindTeam(1)->IsOnline());

    // Team 2 logs in again on a new connection; closing the old one leaves it online there.
    TDeviceClient b(Port);
    ASSERT_TRUE(b.SendRequest(CmdTeamLogin, 1, LoginBody(2)));
    ASSERT_TRUE(b.ReadFrame());
    // Team 2 has moved to connection b, so a's ending must not take team 2 offline.
    a.Close();
    // Waits until the server has dropped a, so the checks below see the state after a has ended.
    ASSERT_TRUE(testutil::WaitFor([&] { return Dm->Server().ConnectionCount() == 1; }));
    online = OnlineTeams();
    ASSERT_EQ(online.size(), 1u);
    EXPECT_EQ(online[0].Num, 2);
    EXPECT_TRUE(FindTeam(2)->IsOnline());

    // Its own connection ending takes it offline; the record stays.
    b.Close();
    ASSERT_TRUE(testutil::WaitFor([&] { return !FindTeam(2)->IsOnline(); }));
    // Records outlive their connections, so both numbers remain.
    EXPECT_EQ(AllTeamNumbers(), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(DeviceService, ReplyWaitsForAPushAndNeverInterleaves) {
    TDeviceClient c(Port);
    ASSERT_TRUE(c.SendRequest(CmdTeamLogin, 1, LoginBody(4)));
    ASSERT_TRUE(c.ReadFrame());
    TTeamScreen* team = FindTeam(4);
    auto conn = team->Context();
    ASSERT_TRUE(conn);

    std::string push;
    // A push header followed by a 6-byte body.
    AppendPushHeader(push, {CmdPushTeamScreen, 0, 0, 6, 0});
    push += "ABCDEF";
    {
        std::lock_guard lock(team->Lock);
        // Writes only the first 10 bytes of the push while holding the team's lock, like a pusher
        // caught in the middle of a frame.
        ASSERT_TRUE(conn->WriteAll(push.data(), 10)); // half a push frame
        ASSERT_TRUE(c.SendRequest(CmdHeartBeat, 42, ""));
        // The reply has every chance to slip in here; it must wait for the lock.
        auto head = c.ReadExact(10);
        ASSERT_TRUE(head);
        // The 10 bytes arrived and nothing follows them, so the heart-beat reply is held back by
        // the same lock.
        EXPECT_FALSE(c.HasPendingBytes(200));
        ASSERT_TRUE(conn->WriteAll(push.data() + 10, push.size() - 10));
    }
    // Once the lock is released, the rest of the push arrives first and the reply follows it
    // whole.
    auto rest = c.ReadExact(push.size() - 10);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->toStdString(), push.substr(10));
    auto r = c.ReadFrame();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Cmd, 100000);
    EXPECT_EQ(r->Seq, 42);
}

TEST_F(DeviceService, PeerClosingMidFrame) {
    // Mid-body, and mid-extra above the spool limit: no handler, nothing left behind.
    for (std::int32_t extra : {0, ExtraSpoolLimitBytes + 100}) {
        TDeviceClient c(Port);
        // With no extra part, 2 bytes are sent against an announced body of 50. Otherwise the body
        // goes out under its own length and half of an extra part above the spool limit follows,
        // so a spool file is open when the peer closes.
        ASSERT_TRUE(c.SendRequest(CmdTeamLogin, 1, LoginBody(6).substr(0, extra ? 100 : 2),
                                  extra ? std::optional<std::int32_t>() : 50, extra));
        if (extra) {
            ASSERT_TRUE(c.SendFiller(extra / 2));
        }
        c.Close();
        ASSERT_TRUE(testutil::WaitFor([&] { return Dm->Server().ConnectionCount() == 0; }));
    }
    EXPECT_EQ(Calls(), 0);
    // No handler ran, and the partly written spool file was removed.
    EXPECT_TRUE(QDir(Spool.path()).isEmpty());
    TDeviceClient next(Port);
    ASSERT_TRUE(next.SendRequest(CmdHeartBeat, 1, ""));
    EXPECT_TRUE(next.ReadFrame());
}

TEST_F(DeviceService, RegistryTakesEachCommandOnce) {
    // A second registration of the same command throws std::logic_error.
    EXPECT_THROW(Dm->RegisterHandler(CmdTeamLogin, rud3::TeamLoginReq::descriptor(),
                                     MakeRecvCallback([](auto&&...) {})),
                 std::logic_error);
    // Walked as unsigned numbers: the negative command comes last.
    EXPECT_EQ(Dm->Handlers().begin()->first, CmdTeamLogin);
    EXPECT_EQ(Dm->Handlers().rbegin()->first, CmdTopNumber);
}

// Logins, re-logins and disconnects on many connections while other threads walk the
// registers, switch the mode and write push frames under the peer locks.
TEST_F(DeviceService, StressLoginsDisconnectsAndWalkers) {
    constexpr int ClientThreads = 8;
    constexpr int RoundsPerClient = 25;
    constexpr int Teams = 6;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};

    std::vector<std::thread> walkers;
    // The first walker checks that each online team has an IP and a connection, then writes a
    // two-byte push frame while holding the team's lock.
    walkers.emplace_back([&] {
        while (!stop.load()) {
            for (const TOnlineTeam& t : OnlineTeams()) {
                if (t.Ip.isEmpty() || !t.Connection) failures.fetch_add(1);
                // try_to_lock lets the walker skip a team whose lock is held by a reply or another
                // push instead of waiting for it.
                std::unique_lock lock(t.Team->Lock, std::try_to_lock);
                if (!lock.owns_lock()) continue;
                std::string push;
                AppendPushHeader(push, {CmdPushTeamScreen, t.Team->TakePushSeq(), 0, 2, 0});
                push += "\x08\x01";
                t.Connection->WriteAll(push.data(), push.size());
            }
        }
    });
    // The second walker switches the screen mode between pairs of team numbers and reads it back
    // while logins change the registers. A mode outside smIdle to smContrast counts as a failure.
    walkers.emplace_back([&] {
        std::int32_t i = 0;
        while (!stop.load()) {
            WriteScreenMode({smContrast, 0, {i % Teams, (i + 1) % Teams}});
            const TScreenModeState m = ReadScreenMode();
            if (m.Mode < smIdle || m.Mode > smContrast) failures.fetch_add(1);
            (void)AllTeamNumbers();
            (void)TeamScreenMapEmpty();
            ++i;
        }
    });

    std::vector<std::thread> clients;
    for (int k = 0; k < ClientThreads; ++k) {
        clients.emplace_back([&, k] {
            for (int round = 0; round < RoundsPerClient; ++round) {
                TDeviceClient c(Port);
                // (k + round) % 6 puts several client threads on the same team number at once, so
                // logins keep rebinding teams that other connections hold.
                const std::int32_t num = (k + round) % Teams;
                // The second login re-binds the same number on a connection that is already bound.
                for (std::int32_t seq = 1; seq <= 2; ++seq) {
                    if (!c.SendRequest(CmdTeamLogin, seq, LoginBody(num))) {
                        failures.fetch_add(1);
                        break;
                    }
                    auto r = c.ReadReply();
                    // Push frames from the first walker may also reach this connection, so only
                    // the reply's sequence and command are checked.
                    if (!r || r->Seq != seq || r->Cmd != CmdTeamLoginReply) failures.fetch_add(1);
                }
                if (round % 2 == 0) {
                    c.SendRequest(CmdHeartBeat, 9, "");
                    auto r = c.ReadReply();
                    if (!r || r->Seq != 9) failures.fetch_add(1);
                }
            }
        });
    }
    for (auto& t : clients)
        t.join();
    // The walkers stop only after every client is done, so they run through all the login traffic.
    stop.store(true);
    for (auto& t : walkers)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(testutil::WaitFor([&] { return Dm->Server().ConnectionCount() == 0; }));
    EXPECT_TRUE(OnlineTeams().empty());
    // Each of the six team numbers keeps one record, and none of them is online.
    EXPECT_EQ(TeamScreenMapSize(), std::size_t(Teams));
}

// A team that stops reading: a write that makes no progress fails after the write time-out,
// the connection ends and the team's lock is free again (pushes to others go on).
TEST(DeviceStall, ATeamThatStopsReadingIsDroppedAfterTheWriteTimeout) {
    TTeamDmOptions o = testutil::TestServiceOptions();
    o.RegisterStandardHandlers = false;
    o.WriteTimeoutMs = 100;
    testutil::TTestService service(o, testutil::RegisterBareLogin);
    std::unique_ptr<TTeamDm>& dm = service.Dm;
    TDeviceClient c(dm->ServerPort());
    ASSERT_TRUE(c.SendRequest(CmdTeamLogin, 1, LoginBody(8)));
    ASSERT_TRUE(c.ReadFrame());
    TTeamScreen* team = FindTeam(8);
    auto conn = team->Context();
    ASSERT_TRUE(conn);

    // Far more than the socket buffers hold, to a client that reads no more.
    const std::string big(64 << 20, 'x');
    // The write holds the team's lock for as long as it blocks, as a push would.
    auto write = std::async(std::launch::async, [&] {
        std::lock_guard lock(team->Lock);
        return conn->WriteAll(big.data(), big.size());
    });
    // Gives the write at most ClientReadTimeoutMs to give up.
    const bool ended =
        write.wait_for(std::chrono::milliseconds(testutil::ClientReadTimeoutMs)) == std::future_status::ready;
    if (!ended) c.Close(); // frees the stuck write, so the test itself can end
    ASSERT_TRUE(ended) << "a write to a stalled team never gave up";
    // WriteAll reports the failed write by returning false.
    EXPECT_FALSE(write.get());
    ASSERT_TRUE(testutil::WaitFor([&] { return !team->IsOnline(); }));
    std::unique_lock lock(team->Lock, std::try_to_lock);
    // The failed write released the team's lock.
    EXPECT_TRUE(lock.owns_lock());
    lock = {};
    conn.reset(); // a connection never outlives its server
    dm.reset();
    // This test has no fixture, so it resets the classroom state itself for the tests that follow.
    ResetClassroomStateForTests();
}
