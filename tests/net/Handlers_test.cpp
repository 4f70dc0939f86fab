// The four command handlers over real TCP, with fakewin as the streaming module.
#include "core/Suite.h"
#include "tests/common/Fakewin.h"
#include "tests/common/ServiceFixture.h"
#include "tests/net/SleepGate.h"

#include "net/ScreenFormView.h"
#include <QCoreApplication>
#include <QThread>
#include <future>

using namespace testutil;
using nettest::TSleepGate;

namespace {

rud3::PushTeamScreen TeamList(const TDeviceFrame& f) {
    rud3::PushTeamScreen list;
    EXPECT_TRUE(list.ParseFromArray(f.Body.constData(), static_cast<int>(f.Body.size())));
    return list;
}

} // namespace

class TeamLogin : public TServiceFixture {};

TEST_F(TeamLogin, RepliesAddsTheTeamOnceAndReportsToTheController) {
    auto controller = ConnectController();
    auto device = Connect("127.0.0.25");
    ASSERT_TRUE(device->SendRequest(CmdTeamLogin, 77, LoginBody(5, 1920, 1080)));
    const auto reply = device->ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Cmd, CmdTeamLoginReply);
    EXPECT_EQ(reply->Seq, 77);
    EXPECT_EQ(reply->Code, 0);
    EXPECT_EQ(reply->ExtraLength, 0);
    EXPECT_EQ(reply->Body, QByteArray::fromHex("0800"));
    EXPECT_EQ(controller->ReadState(), QByteArray(R"({"scene":"5","mode":"idle","screens":""})"));

    TTeamScreen* team = FindTeam(5);
    ASSERT_NE(team, nullptr);
    EXPECT_TRUE(team->IsOnline());
    EXPECT_EQ(team->PeerIp(), QStringLiteral("127.0.0.25"));

    // Again under the same number from a new connection: no new record, the first size
    // stays, the record moves to the new connection.
    auto again = Connect("127.0.0.26");
    ASSERT_TRUE(again->SendRequest(CmdTeamLogin, 78, LoginBody(5, 1280, 720)));
    const auto second = again->ReadReply();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Body, QByteArray::fromHex("0800"));
    EXPECT_EQ(TeamScreenMapSize(), 1u);
    EXPECT_EQ(FindTeam(5), team);
    EXPECT_EQ(team->W, 1920);
    EXPECT_EQ(team->H, 1080);
    EXPECT_EQ(team->PeerIp(), QStringLiteral("127.0.0.26"));
    device->Close();
    ASSERT_TRUE(WaitPostLogins(2));
    EXPECT_TRUE(team->IsOnline());
}

class TeamLoginCapped : public TServiceFixture {
protected:
    static constexpr std::size_t Cap = 2;
    void Configure(TTeamDmOptions& options) override { options.MaxTeamNumbers = Cap; }
};

TEST_F(TeamLoginCapped, ANewNumberOverTheCapIsRefusedAndRegistersNothing) {
    auto controller = ConnectController();
    struct Step {
        std::int32_t Num;
        const char* Scene; // null: refused
    };
    // Numbers already registered log in as before once the register is full.
    const Step steps[] = {{7, "7"},   {3, "3,7"}, {9, nullptr}, {-1, nullptr},
                          {7, "3,7"}, {3, "3,7"}, {9, nullptr}};
    std::int32_t seq = 100;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Num);
        auto device = Connect();
        ASSERT_TRUE(device->SendRequest(CmdTeamLogin, ++seq, LoginBody(s.Num)));
        const auto reply = device->ReadReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Cmd, CmdTeamLoginReply);
        EXPECT_EQ(reply->Seq, seq);
        if (s.Scene) {
            EXPECT_EQ(reply->Code, ReplyCodeSuccess);
            EXPECT_EQ(reply->Body, QByteArray::fromHex("0800"));
            ASSERT_NE(FindTeam(s.Num), nullptr);
            EXPECT_TRUE(WaitFor([&] { return FindTeam(s.Num)->IsOnline(); }));
            EXPECT_EQ(controller->ReadState(),
                      QByteArray(R"({"scene":")") + s.Scene + R"(","mode":"idle","screens":""})");
        } else {
            EXPECT_EQ(reply->Code, ReplyCodeException);
            rud3::STCException error;
            ASSERT_TRUE(error.ParseFromArray(reply->Body.constData(), static_cast<int>(reply->Body.size())));
            EXPECT_EQ(error.cmd(), CmdTeamLogin);
            EXPECT_EQ(error.type(), rud3::SYSTEM);
            EXPECT_EQ(FindTeam(s.Num), nullptr);
            // Nothing changed, so the controller hears nothing either.
            EXPECT_TRUE(controller->Quiet(100));
        }
        EXPECT_LE(TeamScreenMapSize(), Cap);
    }
}

TEST(TeamRegister, ANewNumberIsAddedOnlyBelowTheCap) {
    ResetClassroomStateForTests();
    bool added = true;
    TTeamScreen* first = FindOrAddTeamWithin(1, 4, 10, 20, &added);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(added);
    EXPECT_EQ(FindOrAddTeamWithin(1, 5, 10, 20, &added), nullptr);
    EXPECT_FALSE(added);
    EXPECT_EQ(FindOrAddTeamWithin(1, 4, 30, 40, &added), first);
    EXPECT_FALSE(added);
    EXPECT_EQ(FindOrAddTeamWithin(0, 4, 30, 40, &added), first);
    EXPECT_EQ(TeamScreenMapSize(), 1u);
    ResetClassroomStateForTests();
}

TEST_F(TeamLogin, EmptyBodyLogsInTeamZero) {
    auto device = Connect();
    ASSERT_TRUE(device->SendRequest(CmdTeamLogin, 1));
    const auto reply = device->ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Code, 0);
    TTeamScreen* team = FindTeam(0);
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(team->W, 0);
    EXPECT_EQ(team->H, 0);
}

TEST_F(TeamLogin, NewTeamGetsItsOwnFirstListAfterItsReply) {
    // Several logins at once: after its reply each new team receives a list that holds it
    // (its own post-login list starts once it is bound and its reply has left).
    constexpr int Teams = 8;
    std::vector<std::unique_ptr<TDeviceClient>> devices;
    for (int i = 0; i < Teams; ++i) {
        const std::string ip = "127.0.0." + std::to_string(30 + i);
        devices.push_back(Connect(ip.c_str()));
    }
    for (int i = 0; i < Teams; ++i)
        ASSERT_TRUE(devices[i]->SendRequest(CmdTeamLogin, i, LoginBody(i + 1, 1, 1)));
    for (int i = 0; i < Teams; ++i) {
        // Another login's list may pass just before the reply; what counts comes after it.
        ASSERT_TRUE(devices[i]->ReadReply());
        bool sawSelf = false;
        // Lists of other logins may arrive too; the own one must come.
        while (!sawSelf) {
            const auto push = devices[i]->ReadFrame();
            ASSERT_TRUE(push) << "team " << i + 1 << " never got a list holding itself";
            ASSERT_EQ(push->Cmd, CmdPushTeamScreen);
            const rud3::PushTeamScreen list = TeamList(*push);
            for (const rud3::TeamPb& t : list.teams())
                sawSelf = sawSelf || t.num() == i + 1;
        }
    }
}

TEST_F(TeamLogin, LoneLoginsFirstListHoldsItselfAndFollowsTheReply) {
    // One device at a time: the only push it can get is its own post-login list, which must
    // not race the binding or the reply (a connected controller makes the login's own work
    // longer, and the race easier to lose).
    auto controller = ConnectController();
    constexpr int Rounds = 20;
    for (int round = 0; round < Rounds; ++round) {
        auto device = Connect("127.0.0.28");
        ASSERT_TRUE(device->SendRequest(CmdTeamLogin, round, LoginBody(100 + round, 1, 1)));
        const auto reply = device->ReadFrame();
        ASSERT_TRUE(reply && !reply->IsPush && reply->Seq == round);
        const auto list = device->ReadFrame();
        ASSERT_TRUE(list && list->Cmd == CmdPushTeamScreen) << "round " << round;
        const rud3::PushTeamScreen teams = TeamList(*list);
        ASSERT_EQ(teams.teams_size(), 1);
        EXPECT_EQ(teams.teams(0).num(), 100 + round);
        EXPECT_EQ(teams.teams(0).ip(), "127.0.0.28");
        device->Close();
        ASSERT_TRUE(testutil::WaitFor([&] { return !FindTeam(100 + round)->IsOnline(); }));
    }
}

// The post-login wait is ended by the test (TSleepGate) instead of by the clock, so that a
// mode set "during the delay" is set during it however slow the machine is.
class PostLoginTable : public TServiceFixture {
protected:
    void Configure(TTeamDmOptions& options) override {
        options.PostLoginSleep = [this](std::stop_token stop, int) { return Gate.Sleep(stop); };
    }
    TSleepGate Gate;
};

TEST_F(PostLoginTable, ModeAfterTheDelayDecidesTheStatusPush) {
    struct Case {
        const char* Name;
        TScreenModeState Before;    // at login
        TScreenModeState AfterList; // set once the list has arrived (during the delay)
        bool StatusPushed;
    };
    const TScreenModeState idle{smIdle, 0, {}};
    const TScreenModeState teach{smTeach, 0, {}};
    const TScreenModeState share{smShare, 0, {}};
    const TScreenModeState contrastWith{smContrast, 0, {7, 9}};
    const TScreenModeState contrastWithout{smContrast, 0, {8}};
    const Case cases[] = {
        {"idle", idle, idle, false},
        {"teach", teach, teach, false},
        {"share", share, share, true},
        {"contrast with the team", contrastWith, contrastWith, true},
        {"contrast without the team", contrastWithout, contrastWithout, false},
        {"idle, then share during the delay", idle, share, true},
        {"share, then idle during the delay", share, idle, false},
    };
    // A second team stays online throughout: the status goes to every online team.
    auto other = LoginTeam(2, "127.0.0.22");
    Gate.Release();
    ASSERT_TRUE(WaitPostLogins(1));
    std::uint64_t postLogins = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteScreenMode(c.Before);
        while (other->ReadFrame(50)) {
        }
        const std::uint64_t broadcastsBefore = Broadcasts();
        auto device = LoginTeam(7, "127.0.0.27");
        const auto list = device->ReadFrame();
        ASSERT_TRUE(list);
        EXPECT_EQ(list->Cmd, CmdPushTeamScreen);
        // The list's tasks hold each team's lock until their writes return, a little after
        // the bytes have arrived; a status pushed meanwhile would pass a busy team by.
        ASSERT_TRUE(WaitBroadcasts(broadcastsBefore + 1));
        WriteScreenMode(c.AfterList);
        Gate.Release();
        ASSERT_TRUE(WaitPostLogins(++postLogins));
        ASSERT_TRUE(WaitBroadcasts(broadcastsBefore + (c.StatusPushed ? 2 : 1)));
        const auto next = device->ReadFrame(c.StatusPushed ? ClientReadTimeoutMs : 100);
        if (c.StatusPushed) {
            ASSERT_TRUE(next);
            EXPECT_EQ(next->Cmd, CmdPushTeamScreenStatus);
            rud3::PushTeamScreenStatus status;
            ASSERT_TRUE(status.ParseFromArray(next->Body.constData(), int(next->Body.size())));
            EXPECT_EQ(status.status().mode(), c.AfterList.Mode);
            // The other team gets it too (after the list).
            bool otherGotStatus = false;
            while (auto f = other->ReadFrame(200))
                otherGotStatus = otherGotStatus || f->Cmd == CmdPushTeamScreenStatus;
            EXPECT_TRUE(otherGotStatus);
        } else {
            EXPECT_FALSE(next) << "unexpected push " << next->Cmd;
        }
        device->Close();
        ASSERT_TRUE(testutil::WaitFor([] { return !FindTeam(7)->IsOnline(); }));
    }
}

class PostLoginShutdown : public TServiceFixture {
protected:
    void Configure(TTeamDmOptions& options) override { options.PostLoginDelayMs = 600'000; }
};

TEST_F(PostLoginShutdown, ServiceShutdownWakesThePostLoginWait) {
    auto device = LoginTeam(3, "127.0.0.23");
    ASSERT_TRUE(device->ReadFrame()); // the list: the thread now waits out its delay
    auto gone = std::async(std::launch::async, [&] { Service.reset(); });
    EXPECT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    gone.wait();
}

// ---- The screen-mode dialog's refresh ----

class TRefreshProbe : public IScreenFormView {
public:
    bool IsShown() const override { return Shown; }
    void RefreshView() override {
        ++Refreshes;
        OnMainThread = OnMainThread && QThread::currentThread() == qApp->thread();
    }
    void show() { Shown = true; }
    void hide() { Shown = false; }
    bool Shown = false;
    int Refreshes = 0;
    bool OnMainThread = true;
};

class DialogRefresh : public TServiceFixture {
protected:
    void TearDown() override {
        SetScreenFormView(nullptr);
        TServiceFixture::TearDown();
    }
};

TEST_F(DialogRefresh, LoginAndLogoutRefreshAShownDialogOnTheMainThread) {
    TRefreshProbe dialog;
    dialog.show();
    SetScreenFormView(&dialog);
    auto controller = ConnectController();
    auto device = LoginTeam(4, "127.0.0.24");
    ASSERT_TRUE(WaitPostLogins(1)); // WaitFor runs the main loop the refresh needs
    EXPECT_EQ(dialog.Refreshes, 1);
    EXPECT_TRUE(dialog.OnMainThread);
    ASSERT_TRUE(controller->ReadState()); // the login's report

    // TEAM_LOGOUT on a bound connection: refresh and report; the team stays online.
    ASSERT_TRUE(device->SendRequest(CmdTeamLogout, 9));
    // The reply waits for the refresh on the main thread: read it elsewhere, run the loop here.
    auto pending = std::async(std::launch::async, [&] { return device->ReadReply(); });
    ASSERT_TRUE(testutil::WaitFor(
        [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const std::optional<TDeviceFrame> reply = pending.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Cmd, CmdTeamLogoutReply);
    EXPECT_EQ(reply->Seq, 9);
    EXPECT_EQ(reply->BodyLength, 0);
    EXPECT_EQ(dialog.Refreshes, 2);
    EXPECT_EQ(controller->ReadState(), QByteArray(R"({"scene":"4","mode":"idle","screens":""})"));
    EXPECT_TRUE(FindTeam(4)->IsOnline());

    // A hidden dialog is left alone.
    dialog.hide();
    auto second = LoginTeam(6, "127.0.0.26");
    ASSERT_TRUE(WaitPostLogins(2));
    EXPECT_EQ(dialog.Refreshes, 2);
}

TEST_F(DialogRefresh, LogoutWithoutARecordDoesNothing) {
    TRefreshProbe dialog;
    dialog.show();
    SetScreenFormView(&dialog);
    auto controller = ConnectController();
    auto device = Connect();
    ASSERT_TRUE(device->SendRequest(CmdTeamLogout, 3));
    const auto reply = device->ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Cmd, CmdTeamLogoutReply);
    EXPECT_EQ(reply->Seq, 3);
    EXPECT_EQ(reply->Code, 0);
    EXPECT_EQ(reply->BodyLength, 0);
    EXPECT_TRUE(controller->Quiet(100));
    EXPECT_EQ(dialog.Refreshes, 0);
}

// ---- GET_TEAM_SCREEN_STATUS ----

class ScreenStatus : public TServiceFixture {};

TEST_F(ScreenStatus, AnswersFromTheModeAndTheOnlineTeams) {
    auto asker = Connect(); // unbound: answered all the same
    auto ask = [&]() {
        static std::int32_t seq = 100;
        EXPECT_TRUE(asker->SendRequest(CmdGetTeamScreenStatus, ++seq));
        const auto reply = asker->ReadReply();
        EXPECT_TRUE(reply && reply->Cmd == CmdGetTeamScreenStatusReply && reply->Seq == seq);
        return reply ? reply->Body : QByteArray();
    };
    EXPECT_EQ(ask(), QByteArray::fromHex("0a020801"));

    auto three = LoginTeam(3, "127.0.0.23");
    auto one = LoginTeam(1, "127.0.0.21");
    auto two = LoginTeam(2, "127.0.0.22");
    two->Close();
    ASSERT_TRUE(testutil::WaitFor([] { return !FindTeam(2)->IsOnline(); }));

    WriteScreenMode({smShare, 0, {}});
    rud3::TeamScreenStatusRes expected;
    expected.mutable_status()->set_mode(smShare);
    expected.mutable_status()->add_ids(0);
    for (auto [num, ip] : {std::pair{1, "127.0.0.21"}, std::pair{3, "127.0.0.23"}}) {
        rud3::TeamPb* t = expected.mutable_status()->add_teams();
        t->set_num(num);
        t->set_ip(ip);
    }
    EXPECT_EQ(ask(), Bytes(expected.SerializeAsString()));

    WriteScreenMode({smContrast, 0, {4, 2}});
    rud3::TeamScreenStatusRes contrast;
    contrast.mutable_status()->set_mode(smContrast);
    contrast.mutable_status()->add_ids(2);
    contrast.mutable_status()->add_ids(4);
    EXPECT_EQ(ask(), Bytes(contrast.SerializeAsString()));

    WriteScreenMode({smTeach, 3, {4}});
    EXPECT_EQ(ask(), QByteArray::fromHex("0a020802"));

    // Answered from a cache, yet every change shows: a team going offline, and the mode
    // written straight into the globals.
    WriteScreenMode({smShare, 0, {}});
    EXPECT_EQ(ask(), Bytes(expected.SerializeAsString()));
    EXPECT_EQ(ask(), Bytes(expected.SerializeAsString()));
    one->Close();
    ASSERT_TRUE(testutil::WaitFor([] { return !FindTeam(1)->IsOnline(); }));
    auto onlyThree = [](std::int32_t sync) {
        rud3::TeamScreenStatusRes r;
        r.mutable_status()->set_mode(smShare);
        r.mutable_status()->add_ids(sync);
        rud3::TeamPb* t = r.mutable_status()->add_teams();
        t->set_num(3);
        t->set_ip("127.0.0.23");
        return Bytes(r.SerializeAsString());
    };
    EXPECT_EQ(ask(), onlyThree(0));
    {
        std::lock_guard guard(StateGuard);
        SyncScreen = 3;
    }
    EXPECT_EQ(ask(), onlyThree(3));
}

// ---- Projection LOGIN ----

class ProjectionLogin : public TServiceFixture {
protected:
    std::optional<TDeviceFrame> Login(const std::string& key, const char* ip = "127.0.0.41",
                                      const std::string& nickname = "Nick",
                                      const std::string& phone = "138") {
        auto device = Connect(ip);
        EXPECT_TRUE(device->SendRequest(CmdProjectionLogin, 5, ProjectionLoginBody(nickname, phone, key)));
        auto reply = device->ReadReply();
        EXPECT_TRUE(reply && reply->Cmd == CmdProjectionLoginReply && reply->Code == 0);
        return reply;
    }
    static QByteArray Refused() { return QByteArray::fromHex("08ffffffffffffffffff01"); }
};

TEST_F(ProjectionLogin, RefusedUnlessTheModuleAnswersOne) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    // No module at all.
    EXPECT_EQ(Login("k1")->Body, Refused());

    struct Case {
        const char* Name;
        QStringList Args;
    };
    const QString cls = TestZoairClass();
    const Case cases[] = {
        {"answers 0", {"--class", cls, "--caption", ZoairFormCaption, "--reply", "0"}},
        {"answers 2", {"--class", cls, "--caption", ZoairFormCaption, "--reply", "2"}},
        {"times out", {"--class", cls, "--caption", ZoairFormCaption, "--reply", "1", "--delay-ms", "1500"}},
        {"another caption", {"--class", cls, "--caption", "Other", "--reply", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakewin zoair(c.Args);
        ASSERT_TRUE(zoair.WaitWindow(cls, c.Args[3]));
        EXPECT_EQ(Login("key")->Body, Refused());
        EXPECT_TRUE(ProjectionistMap.empty());
    }
}

TEST_F(ProjectionLogin, AcceptedKeyRegistersTheDeviceOnceByAddress) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    TFakewin zoair({"--class", TestZoairClass(), "--caption", ZoairFormCaption, "--reply", "1"});
    ASSERT_TRUE(zoair.WaitWindow(TestZoairClass(), ZoairFormCaption));

    EXPECT_EQ(Login("密钥", "127.0.0.41", "First", "111")->Body, QByteArray::fromHex("0800"));
    EXPECT_EQ(Login("again", "127.0.0.41", "Second", "222")->Body, QByteArray::fromHex("0800"));
    {
        std::lock_guard guard(StateGuard);
        ASSERT_EQ(ProjectionistMap.size(), 1u);
        const TProjectionist* p = ProjectionistMap.begin()->second;
        EXPECT_EQ(p->Nickname, QStringLiteral("First"));
        EXPECT_EQ(p->Phone, QStringLiteral("111"));
        EXPECT_EQ(p->Ip, QStringLiteral("127.0.0.41"));
    }
    // A key with a zero byte reaches the module cut before it.
    EXPECT_EQ(Login(std::string("ab\0cd", 5), "127.0.0.42")->Body, QByteArray::fromHex("0800"));

    const auto keys = zoair.CopyData(ZOAIR_LOGIN_KEY);
    ASSERT_EQ(keys.size(), 3u);
    for (const auto& [dwData, bytes] : keys)
        EXPECT_EQ(dwData, 12);
    EXPECT_EQ(Utf16Text(keys[0].second), QStringLiteral("密钥"));
    EXPECT_EQ(keys[0].second.size(), 4); // cbData: two UTF-16 units
    EXPECT_EQ(Utf16Text(keys[2].second), QStringLiteral("ab"));
}

// The longest key is a 1 MiB data copy to the fake module; on a loaded machine that may take
// longer than the real module's time-out, and what is tested here is the buffer's bound.
class ProjectionLoginLongKey : public ProjectionLogin {
protected:
    static constexpr int LongKeyTimeoutMs = 20000;
    void Configure(TTeamDmOptions& options) override { options.LoginKeyTimeoutMs = LongKeyTimeoutMs; }
};

TEST_F(ProjectionLoginLongKey, KeyLongerThanTheCopyBufferIsRefusedUnsent) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    TFakewin zoair({"--class", TestZoairClass(), "--caption", ZoairFormCaption, "--reply", "1"});
    ASSERT_TRUE(zoair.WaitWindow(TestZoairClass(), ZoairFormCaption));
    EXPECT_EQ(Login(std::string(ZoairCopyBufferUnits + 1, 'k'))->Body, Refused());
    // The longest key that fits goes through.
    EXPECT_EQ(Login(std::string(ZoairCopyBufferUnits, 'k'), "127.0.0.43")->Body, QByteArray::fromHex("0800"));
    const auto keys = zoair.CopyData(ZOAIR_LOGIN_KEY);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].second.size(), ZoairCopyBufferUnits * 2);
}
