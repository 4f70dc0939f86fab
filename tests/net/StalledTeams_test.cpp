// Teams that stop reading hold only their own outgoing queues: pushes to the healthy teams
// leave at once, and a queue that makes no progress ends its connection.
#include "tests/common/ServiceFixture.h"

#include <gtest/gtest.h>

using namespace testutil;

namespace {

// Small receive buffers, so a few large pushes fill them.
constexpr int StalledReceiveBufferBytes = 4096;

class StalledTeams : public TServiceFixture {
protected:
    void Configure(TTeamDmOptions& options) override { options.WriteTimeoutMs = WriteTimeoutMs; }

    // Team num from ip, its reply read; it never reads again.
    std::unique_ptr<TDeviceClient> LoginStalled(std::int32_t num, const std::string& ip) {
        auto client = std::make_unique<TDeviceClient>();
        EXPECT_TRUE(client->Connect(Service->ServerPort(), ip.c_str(), StalledReceiveBufferBytes));
        EXPECT_TRUE(client->SendRequest(CmdTeamLogin, 1, LoginBody(num)));
        const auto reply = client->ReadReply();
        EXPECT_TRUE(reply && reply->Cmd == CmdTeamLoginReply);
        return client;
    }

    void PushLarge(std::size_t bytes) {
        auto push = std::make_unique<rud3::PushTeamScreen>();
        rud3::TeamPb* team = push->add_teams();
        team->set_num(1);
        team->set_ip(std::string(bytes, 'x'));
        Service->EmitToTeamAll(CmdPushTeamScreen, std::move(push), nullptr);
    }

    static constexpr int WriteTimeoutMs = 5000;
};

} // namespace

TEST_F(StalledTeams, ATeamThatStopsReadingNeverDelaysAnothersPush) {
    // More stalled teams than the pushes have workers.
    constexpr int Stalled = PoolMaxWorkers + 2;
    // More than the kernel buffers of a connection hold (up to 4 MiB on Linux), less than
    // they and the queue's cap hold together.
    constexpr int LargePushes = 6;
    constexpr std::size_t LargePushBytes = 1024 * 1024;
    // Far below the write time-out that a worker would wait out on each stalled team.
    constexpr int PromptMs = WriteTimeoutMs / 3;
    std::vector<std::unique_ptr<TDeviceClient>> stalled;
    for (int i = 0; i < Stalled; ++i)
        stalled.push_back(LoginStalled(i + 1, "127.0.3." + std::to_string(i + 1)));
    auto healthy = LoginTeam(100, "127.0.3.100");
    ASSERT_TRUE(WaitPostLogins(Stalled + 1));
    ASSERT_TRUE(WaitFor([&] { return Service->Scheduler().Idle(); }));
    Service->Pool()->WaitForDone();
    while (healthy->ReadFrame(50)) {
    }

    // A push passes by a team whose lock another push still holds (its task lets go a little
    // after the bytes are queued): each push starts once the previous one's tasks are done.
    for (int i = 0; i < LargePushes; ++i) {
        Service->Pool()->WaitForDone();
        PushLarge(LargePushBytes);
        const auto frame = healthy->ReadFrame(PromptMs);
        ASSERT_TRUE(frame) << "large push " << i;
        EXPECT_GT(frame->BodyLength, static_cast<std::int32_t>(LargePushBytes));
    }
    for (int i = 0; i < 3; ++i) {
        Service->Pool()->WaitForDone();
        Service->BroadcastScreenStatus();
        const auto frame = healthy->ReadFrame(PromptMs);
        ASSERT_TRUE(frame) << "status push " << i;
        EXPECT_EQ(frame->Cmd, CmdPushTeamScreenStatus);
    }

    // The stalled teams' queues made no progress: their connections end, the healthy one
    // stays.
    for (int i = 0; i < Stalled; ++i)
        EXPECT_TRUE(WaitFor([&] { return !FindTeam(i + 1)->IsOnline(); }, 3 * WriteTimeoutMs))
            << "team " << i + 1;
    EXPECT_TRUE(FindTeam(100)->IsOnline());
}
