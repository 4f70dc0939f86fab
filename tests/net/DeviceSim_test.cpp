// A classroom of 60 team devices logs in over TCP and follows every push.
#include "tests/common/ServiceFixture.h"

#include <set>
#include <thread>

using namespace testutil;

namespace {
constexpr int Teams = 60;
constexpr int StatusRounds = 5;
} // namespace

class DeviceSim : public TServiceFixture {
protected:
    void Configure(TTeamDmOptions& options) override { options.PostLoginDelayMs = 50; }
};

TEST_F(DeviceSim, SixtyTeamsLogInAndSeeEveryPush) {
    // All devices log in at once, each from its own address.
    std::vector<std::unique_ptr<TDeviceClient>> devices(Teams);
    std::vector<std::thread> logins;
    for (int i = 0; i < Teams; ++i)
        logins.emplace_back([&, i] {
            const std::string ip = "127.0.1." + std::to_string(10 + i);
            auto client = std::make_unique<TDeviceClient>();
            if (client->Connect(Service->ServerPort(), ip.c_str()) &&
                client->SendRequest(CmdTeamLogin, i, LoginBody(i + 1, 1920, 1080)))
                devices[i] = std::move(client);
        });
    for (auto& t : logins)
        t.join();
    // Once a device is bound, another login's list may reach it just before its own reply.
    std::vector<int> received(Teams, 0);
    for (int i = 0; i < Teams; ++i) {
        ASSERT_TRUE(devices[i]) << "device " << i;
        std::optional<TDeviceFrame> reply = devices[i]->ReadFrame();
        while (reply && reply->IsPush) {
            ASSERT_EQ(reply->Seq, received[i]);
            ++received[i];
            reply = devices[i]->ReadFrame();
        }
        ASSERT_TRUE(reply && reply->Cmd == CmdTeamLoginReply && reply->Code == 0 && reply->Seq == i);
    }
    ASSERT_TRUE(WaitPostLogins(Teams));
    // Lists asked for while one waits to be sent are one list: wait until the service has
    // nothing left to send.
    ASSERT_TRUE(WaitFor([&] { return Service->Scheduler().Idle(); }, ServiceWaitMs));
    Service->Pool()->WaitForDone();
    // The lists pushed during the logins: in order, each team's counter equal to the number
    // of pushes it got, and the last one naming every team.
    for (int i = 0; i < Teams; ++i) {
        int& got = received[i];
        int lastListTeams = 0;
        while (auto f = devices[i]->ReadFrame(20)) {
            ASSERT_EQ(f->Cmd, CmdPushTeamScreen);
            ASSERT_EQ(f->Seq, got);
            ++got;
            rud3::PushTeamScreen list;
            ASSERT_TRUE(list.ParseFromArray(f->Body.constData(), int(f->Body.size())));
            lastListTeams = list.teams_size();
        }
        EXPECT_GE(got, 1) << "team " << i + 1 << " got no list";
        EXPECT_EQ(lastListTeams, Teams) << "team " << i + 1;
        std::lock_guard lock(FindTeam(i + 1)->Lock);
        EXPECT_EQ(FindTeam(i + 1)->PushSeq, got);
    }

    // Quiet classroom: every push reaches every team, in order, whole.
    std::vector<std::int32_t> next(Teams);
    for (int i = 0; i < Teams; ++i) {
        std::lock_guard lock(FindTeam(i + 1)->Lock);
        next[i] = FindTeam(i + 1)->PushSeq;
    }
    WriteScreenMode({smShare, 0, {}});
    std::uint64_t done = Broadcasts();
    Service->BroadcastTeamList();
    ASSERT_TRUE(WaitBroadcasts(++done));
    for (int round = 0; round < StatusRounds; ++round) {
        Service->BroadcastScreenStatus();
        ASSERT_TRUE(WaitBroadcasts(++done));
    }
    for (int i = 0; i < Teams; ++i) {
        SCOPED_TRACE("team " + std::to_string(i + 1));
        const auto list = devices[i]->ReadFrame();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->Cmd, CmdPushTeamScreen);
        ASSERT_EQ(list->Seq, next[i]++);
        rud3::PushTeamScreen teams;
        ASSERT_TRUE(teams.ParseFromArray(list->Body.constData(), int(list->Body.size())));
        ASSERT_EQ(teams.teams_size(), Teams);
        std::set<std::string> addresses;
        for (int k = 0; k < Teams; ++k) {
            EXPECT_EQ(teams.teams(k).num(), k + 1); // the register's order
            addresses.insert(teams.teams(k).ip());
        }
        EXPECT_EQ(addresses.size(), std::size_t(Teams));
        for (int round = 0; round < StatusRounds; ++round) {
            const auto status = devices[i]->ReadFrame();
            ASSERT_TRUE(status);
            ASSERT_EQ(status->Cmd, CmdPushTeamScreenStatus);
            ASSERT_EQ(status->Seq, next[i]++);
            rud3::PushTeamScreenStatus s;
            ASSERT_TRUE(s.ParseFromArray(status->Body.constData(), int(status->Body.size())));
            EXPECT_EQ(s.status().mode(), smShare);
            EXPECT_EQ(s.status().teams_size(), Teams);
        }
        EXPECT_TRUE(devices[i]->Quiet(10));
    }
}
