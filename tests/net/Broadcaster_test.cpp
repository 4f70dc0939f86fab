// The team list, the screen status and the stream list, to the teams and to the streaming
// module (fakewin).
#include "core/Suite.h"
#include "net/Broadcaster.h"
#include "tests/common/Fakewin.h"
#include "tests/common/ServiceFixture.h"

using namespace testutil;

namespace {

// Builds an online-team entry with only the number and address set. The address is read as
// Latin-1, which is enough for the dotted IPv4 strings the tests pass.
TOnlineTeam Online(std::int32_t num, const char* ip) {
    TOnlineTeam t;
    t.Num = num;
    t.Ip = QString::fromLatin1(ip);
    return t;
}

// Runs FillTeamScreenStatus for a mode and an online list and returns the serialized bytes, so
// that tests can compare whole encodings rather than single fields.
QByteArray StatusBytes(const TScreenModeState& mode, const std::vector<TOnlineTeam>& online) {
    rud3::TeamScreenStatusPb status;
    FillTeamScreenStatus(status, mode, online);
    return Bytes(status.SerializeAsString());
}

} // namespace

TEST(BroadcastTexts, TeamAndStreamListsOfTheOnlineTeams) {
    const std::vector<TOnlineTeam> teams = {Online(1, "10.0.0.21"), Online(3, "10.0.0.23")};
    const QString list = TeamListJson(teams);
    EXPECT_EQ(list, QStringLiteral(R"([{"ip":"10.0.0.21","name":"1 组"},{"ip":"10.0.0.23","name":"3 组"}])"));
    // The list text is 65 UTF-16 code units long, so it takes 130 bytes when copied as UTF-16. The
    // module test below checks the same two-bytes-per-unit size.
    EXPECT_EQ(list.size() * 2, 130);
    // Each online team gives one rtsp URL on port 5000, in the order of the input. The slashes
    // come out escaped as \/.
    EXPECT_EQ(StreamListJson(teams),
              QStringLiteral(R"(["rtsp:\/\/10.0.0.21:5000\/","rtsp:\/\/10.0.0.23:5000\/"])"));
    // An empty team list gives the text "[]", not an empty string. The stream-list test below
    // depends on this when nobody is online.
    EXPECT_EQ(TeamListJson({}), QStringLiteral("[]"));
    EXPECT_EQ(StreamListJson({}), QStringLiteral("[]"));
}

TEST(BroadcastTexts, StatusPerMode) {
    const std::vector<TOnlineTeam> teams = {Online(1, "10.0.0.21"), Online(3, "10.0.0.23")};
    // Idle and teach each give a two-byte encoding that differs only in its last byte, even though
    // sync 5 and compare set {1} are passed.
    EXPECT_EQ(StatusBytes({smIdle, 5, {1}}, teams), QByteArray::fromHex("0801"));
    EXPECT_EQ(StatusBytes({smTeach, 5, {1}}, teams), QByteArray::fromHex("0802"));
    // Compared teams ascending, unpacked, no teams.
    EXPECT_EQ(StatusBytes({smContrast, 0, {4, 2}}, teams), QByteArray::fromHex("0804"
                                                                               "1002"
                                                                               "1004"));
    // Shared screen 0, then the online teams in the order given (the register's).
    rud3::TeamScreenStatusPb share;
    // The expected share status is built by hand, so the check does not rest on a fixed byte
    // string: mode share, screen id 0, then each online team's number and address in the given
    // order.
    share.set_mode(smShare);
    share.add_ids(0);
    for (const TOnlineTeam& t : teams) {
        rud3::TeamPb* pb = share.add_teams();
        pb->set_num(t.Num);
        pb->set_ip(t.Ip.toStdString());
    }
    // Sync 0 must match the hand-built message byte for byte, so the field order and the encoding
    // both have to agree.
    EXPECT_EQ(StatusBytes({smShare, 0, {}}, teams), Bytes(share.SerializeAsString()));
    rud3::TeamScreenStatusPb shareTeam;
    // With sync 3 the single id becomes 3 and both online teams are still listed. Here the bytes
    // are parsed rather than compared.
    ASSERT_TRUE(shareTeam.ParseFromString(StatusBytes({smShare, 3, {}}, teams).toStdString()));
    ASSERT_EQ(shareTeam.ids_size(), 1);
    EXPECT_EQ(shareTeam.ids(0), 3);
    EXPECT_EQ(shareTeam.teams_size(), 2);
}

class Broadcast : public TServiceFixture {
protected:
    // Teams 3 and 1 online, team 2 offline.
    void LogInThreeTeams() {
        // Teams log in as 3, 2, 1. Lists that then come out as 1 before 3 show they are ordered by
        // team number, not by login order.
        Three = LoginTeam(3, "127.0.0.23");
        Two = LoginTeam(2, "127.0.0.22");
        One = LoginTeam(1, "127.0.0.21");
        // Waits until all three post-login exchanges have finished, so the drain below catches
        // every frame that login caused.
        ASSERT_TRUE(WaitPostLogins(3));
        // Team 2's record stays in the register but goes offline. The controller state below still
        // shows it in the scene "1,2,3", while pushes and stream lists leave it out.
        Two->Close();
        ASSERT_TRUE(testutil::WaitFor([] { return !FindTeam(2)->IsOnline(); }));
        // Reads and drops frames until 50 ms pass with nothing new. This clears everything sent on
        // login and on team 2 leaving, so each test reads only the frames it causes.
        while (Three->ReadFrame(50)) {
        }
        while (One->ReadFrame(50)) {
        }
    }
    std::unique_ptr<TDeviceClient> One, Two, Three;
};

TEST_F(Broadcast, TeamListGoesToTheTeamsAndToTheModule) {
    // Skipped where no session bus is available; the module window these tests use depends on one.
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    LogInThreeTeams();
    // Only the class matters for the team list.
    TFakewin zoair({"--class", TestZoairClass(), "--caption", "Other"});
    ASSERT_TRUE(zoair.WaitWindow(TestZoairClass(), "Other"));
    // The broadcast counter is read before the call. Waiting for one more tells when the push to
    // every online team has ended.
    const std::uint64_t before = Broadcasts();
    Service->BroadcastTeamList();
    ASSERT_TRUE(WaitBroadcasts(before + 1));
    for (TDeviceClient* client : {One.get(), Three.get()}) {
        const auto frame = client->ReadFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->Cmd, CmdPushTeamScreen);
        rud3::PushTeamScreen list;
        ASSERT_TRUE(list.ParseFromArray(frame->Body.constData(), int(frame->Body.size())));
        // Only the two online teams appear, ascending by number even though 3 logged in before 1.
        ASSERT_EQ(list.teams_size(), 2);
        EXPECT_EQ(list.teams(0).num(), 1);
        EXPECT_EQ(list.teams(0).ip(), "127.0.0.21");
        EXPECT_EQ(list.teams(1).num(), 3);
        EXPECT_EQ(list.teams(1).ip(), "127.0.0.23");
    }
    const auto copies = zoair.CopyData(ZOAIR_TEAM_LIST);
    // Exactly one copy-data message of the team-list kind reached the window, whatever its
    // caption.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].first, 12);
    const QString text = Utf16Text(copies[0].second);
    EXPECT_EQ(text,
              QStringLiteral(R"([{"ip":"127.0.0.21","name":"1 组"},{"ip":"127.0.0.23","name":"3 组"}])"));
    // The payload holds the text's UTF-16 code units and nothing more, two bytes each.
    EXPECT_EQ(copies[0].second.size(), text.size() * 2);
}

TEST_F(Broadcast, StreamListOnlyForTheSharedMainScreenElseStop) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    LogInThreeTeams();
    auto controller = ConnectController();
    // Stream lists need the caption too: a window of the class with another caption gets
    // nothing.
    TFakewin stranger({"--class", TestZoairClass(), "--caption", "Other"});
    ASSERT_TRUE(stranger.WaitWindow(TestZoairClass(), "Other"));
    // Share with screen 0 is the one mode that sends a list. With only a wrongly captioned window
    // present, the call sends nothing and no state reaches the controller.
    WriteScreenMode({smShare, 0, {}});
    Service->SendStreamList();
    EXPECT_TRUE(stranger.Lines().empty());
    EXPECT_TRUE(controller->Quiet(50)) << "no module, no state";

    TFakewin zoair({"--class", TestZoairClass(), "--caption", ZoairFormCaption});
    ASSERT_TRUE(zoair.WaitWindow(TestZoairClass(), ZoairFormCaption));
    Service->SendStreamList();
    auto lists = zoair.CopyData(ZOAIR_STREAM_LIST);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].first, 12);
    EXPECT_EQ(Utf16Text(lists[0].second),
              QStringLiteral(R"(["rtsp:\/\/127.0.0.21:5000\/","rtsp:\/\/127.0.0.23:5000\/"])"));
    // The state follows the delivered list. Its scene still names offline team 2, because the
    // scene comes from the register, not from who is online.
    EXPECT_EQ(controller->ReadState(), QByteArray(R"({"scene":"1,2,3","mode":"share","screens":"0"})"));

    struct Case {
        TScreenModeState Mode;
        const char* State;
    };
    // In each of these modes other than share on screen 0, the call sends one stop command in
    // place of a list. The controller still gets the state for the new mode.
    const Case stops[] = {
        {{smShare, 3, {}}, R"({"scene":"1,2,3","mode":"share","screens":"3"})"},
        {{smIdle, 0, {}}, R"({"scene":"1,2,3","mode":"idle","screens":""})"},
        {{smContrast, 0, {1, 3}}, R"({"scene":"1,2,3","mode":"contrast","screens":"1,3"})"},
    };
    int stopsSent = 0;
    for (const Case& c : stops) {
        WriteScreenMode(c.Mode);
        Service->SendStreamList();
        // The stop count rises by exactly one per call, checked cumulatively across the cases.
        EXPECT_EQ(zoair.CountMessages(WM_ZOAIR_COMMAND, ZOAIR_STREAM_STOP), ++stopsSent);
        EXPECT_EQ(controller->ReadState(), QByteArray(c.State));
    }
    // Still only the first list: none of the stop cases sent another.
    EXPECT_EQ(zoair.CopyData(ZOAIR_STREAM_LIST).size(), 1u);

    // With nobody online an empty list is sent all the same.
    One->Close();
    Three->Close();
    ASSERT_TRUE(testutil::WaitFor([] { return OnlineTeams().empty(); }));
    WriteScreenMode({smShare, 0, {}});
    Service->SendStreamList();
    lists = zoair.CopyData(ZOAIR_STREAM_LIST);
    ASSERT_EQ(lists.size(), 2u);
    // The second list is the empty JSON array. It is sent as the only other list, not dropped for
    // being empty.
    EXPECT_EQ(Utf16Text(lists[1].second), QStringLiteral("[]"));
}

TEST_F(Broadcast, ScreenStatusGoesToEveryOnlineTeamAndResetsTheTicks) {
    // The ticks are set to 40 before each call. Reading 0 right after the call shows the reset
    // happens inside it, before the broadcast has ended.
    StatusTicks.store(40);
    const std::uint64_t before = Broadcasts();
    Service->BroadcastScreenStatus(); // nobody online: the ticks are reset all the same
    EXPECT_EQ(StatusTicks.load(), 0);
    ASSERT_TRUE(WaitBroadcasts(before + 1));

    LogInThreeTeams();
    // Teams 4 and 2 are compared although neither is online; the compare set is not limited to
    // online teams.
    WriteScreenMode({smContrast, 0, {4, 2}});
    StatusTicks.store(40);
    const std::uint64_t now = Broadcasts();
    Service->BroadcastScreenStatus();
    EXPECT_EQ(StatusTicks.load(), 0);
    ASSERT_TRUE(WaitBroadcasts(now + 1));
    for (TDeviceClient* client : {One.get(), Three.get()}) {
        const auto frame = client->ReadFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->Cmd, CmdPushTeamScreenStatus);
        // The pushed body wraps the status: its tail matches the contrast encoding that
        // StatusPerMode expects for the same set.
        EXPECT_EQ(frame->Body, QByteArray::fromHex("0a06"
                                                   "0804"
                                                   "1002"
                                                   "1004"));
    }
}

// No bus check and no module window: the team list still reaches both online teams.
TEST_F(Broadcast, NoModuleStillPushesTheTeamList) {
    LogInThreeTeams();
    const std::uint64_t before = Broadcasts();
    Service->BroadcastTeamList();
    ASSERT_TRUE(WaitBroadcasts(before + 1));
    EXPECT_TRUE(One->ReadFrame());
    EXPECT_TRUE(Three->ReadFrame());
}

// Team lists coalesce: one waits, one is in flight. A list whose broadcast fails must not
// leave the next request waiting for an end that never comes.
class TeamListAfterAFailure : public TServiceFixture {
protected:
    // The first call runs Fail, when one is set. If Fail throws, pushed() is not reached, so that
    // broadcast never reports its end. Later calls only report.
    void Configure(TTeamDmOptions& options) override {
        options.TeamListBroadcast = [this](std::function<void()> pushed) {
            if (Calls.fetch_add(1) == 0 && Fail) Fail();
            pushed();
        };
    }
    // Set for each case before the first request; it is read only on the first call after Calls is
    // reset.
    std::function<void()> Fail;
    // Counts broadcast attempts. It is reset per case, so the first request of every case takes
    // the failing path.
    std::atomic<int> Calls{0};
};

TEST_F(TeamListAfterAFailure, TheNextRequestIsServedWhateverTheFailureThrew) {
    struct Case {
        const char* Name;
        std::function<void()> Fail;
    };
    // One failure derives from std::exception and one is a plain int, so both kinds of thrown
    // value are covered.
    const Case cases[] = {
        {"a standard exception", [] { throw std::runtime_error("no memory for the list"); }},
        {"anything else", [] { throw 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Calls = 0;
        Fail = c.Fail;
        Service->RequestTeamList();
        // Waits until the failing attempt has happened and the scheduler has gone idle. The second
        // request must then reach the broadcast, although the first never called pushed().
        ASSERT_TRUE(WaitFor([&] { return Calls.load() == 1 && Service->Scheduler().Idle(); }));
        Service->RequestTeamList();
        EXPECT_TRUE(WaitFor([&] { return Calls.load() == 2 && Service->Scheduler().Idle(); }));
    }
}
