// The classroom's chains with the real wiring from end to end: a controller's command
// reaches every team (status push), the streaming module (stream list) and the controller
// (state); the watchdog's forced return to the idle mode reaches the teams and the
// controller.
#include "core/Suite.h"
#include "tests/common/Fakewin.h"
#include "tests/common/ServiceFixture.h"

#include <gtest/gtest.h>

using namespace testutil;

namespace {

// The next status push a team receives (lists before it passed over).
std::optional<rud3::TeamScreenStatusPb> NextStatus(TDeviceClient& team) {
    while (auto frame = team.ReadFrame()) {
        if (frame->Cmd != CmdPushTeamScreenStatus) continue;
        rud3::PushTeamScreenStatus push;
        if (!push.ParseFromArray(frame->Body.constData(), int(frame->Body.size()))) return std::nullopt;
        return push.status();
    }
    return std::nullopt;
}

class Chains : public TServiceFixture {
protected:
    void LogInTwoTeams() {
        One = LoginTeam(1, "127.0.0.21");
        Three = LoginTeam(3, "127.0.0.23");
        ASSERT_TRUE(WaitPostLogins(2));
    }
    std::unique_ptr<TDeviceClient> One, Three;
};

class WatchdogChain : public Chains {
protected:
    void Configure(TTeamDmOptions& options) override {
        // A watchdog that checks at once and often, for a player window that never exists.
        options.StartWatchdog = true;
        options.ZoairSearchIntervalMs = 20;
        options.WatchdogTickMs = 10;
        options.StatusTicksBeforePlayerCheck = 0;
        options.PlayerClass = QStringLiteral("NoPlayerOfThisTest");
    }
};

} // namespace

TEST_F(Chains, AControllerCommandReachesTheTeamsTheModuleAndTheController) {
    if (!HaveSessionBus()) GTEST_SKIP() << "no session bus";
    TFakewin zoair({"--class", TestZoairClass(), "--caption", ZoairFormCaption});
    ASSERT_TRUE(zoair.WaitWindow(TestZoairClass(), ZoairFormCaption));
    LogInTwoTeams();
    auto controller = ConnectController(); // the link runs the device service's broadcasts

    ASSERT_TRUE(controller->SendCommand(R"({"mode":"share","screens":"0"})"));
    EXPECT_EQ(controller->ReadState(), QByteArray(R"({"scene":"1,3","mode":"share","screens":"0"})"));
    for (TDeviceClient* team : {One.get(), Three.get()}) {
        const auto status = NextStatus(*team);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->mode(), smShare);
        ASSERT_EQ(status->ids_size(), 1);
        EXPECT_EQ(status->ids(0), 0);
        EXPECT_EQ(status->teams_size(), 2);
    }
    // The state is sent after the stream list was delivered.
    ASSERT_TRUE(WaitFor([&] { return zoair.CopyData(ZOAIR_STREAM_LIST).size() == 1; }));
    EXPECT_EQ(Utf16Text(zoair.CopyData(ZOAIR_STREAM_LIST)[0].second),
              QStringLiteral(R"(["rtsp:\/\/127.0.0.21:5000\/","rtsp:\/\/127.0.0.23:5000\/"])"));
}

TEST_F(WatchdogChain, AForcedIdleReachesTheTeamsAndTheController) {
    if (!HaveSessionBus()) GTEST_SKIP() << "no session bus";
    TFakewin zoair({"--class", TestZoairClass(), "--caption", ZoairFormCaption});
    ASSERT_TRUE(zoair.WaitWindow(TestZoairClass(), ZoairFormCaption));
    ASSERT_TRUE(WaitFor([&] { return Service->WatchdogPhase() == TTeamDm::TWatchdogPhase::Serving; }));
    LogInTwoTeams();
    auto controller = ConnectController();

    WriteScreenMode({smContrast, 0, {1}});
    EXPECT_EQ(controller->ReadState(), QByteArray(R"({"scene":"1,3","mode":"idle","screens":""})"));
    for (TDeviceClient* team : {One.get(), Three.get()}) {
        const auto status = NextStatus(*team);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->mode(), smIdle);
    }
    EXPECT_EQ(ReadScreenMode().Mode, smIdle);
}
