#pragma once
// The gtest fixture of the device-service tests: the test service of DeviceService.h (and,
// on demand, a controller link standing in as CtrlDm) for one test, with bounded waits on
// what the service reports done.
#include "net/Broadcaster.h"
#include "net/CtrlDm.h"
#include "net/Handlers.h"
#include "tests/common/CtrlClient.h"
#include "tests/common/DeviceService.h"
#include "tests/common/Fakewin.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>
#include <memory>

namespace testutil {

class TServiceFixture : public ::testing::Test {
protected:
    // Called by SetUp; tests change the options first by overriding it.
    virtual void Configure(TTeamDmOptions& options) { (void)options; }

    void SetUp() override {
        TTeamDmOptions options = TestServiceOptions();
        options.PostLoginDelayMs = 200;
        options.ZoairClass = TestZoairClass();
        Configure(options);
        Device.Start(options);
        TeamDm = Service.get();
        BroadcastsAtStart = PushCounters().Broadcasts;
        PostLoginsAtStart = PostLoginsFinished();
    }

    void TearDown() override {
        Service.reset();
        TeamDm = nullptr;
        if (Link) {
            CtrlDm = nullptr;
            Link.reset();
        }
        Device.Stop();
    }

    // Broadcasts finished since the test began.
    std::uint64_t Broadcasts() const { return PushCounters().Broadcasts - BroadcastsAtStart; }
    // Waits until `broadcasts` broadcasts have finished since the test began (the main loop
    // runs meanwhile).
    bool WaitBroadcasts(std::uint64_t broadcasts) const {
        return WaitFor([&] { return Broadcasts() >= broadcasts; }, ServiceWaitMs);
    }
    // Waits until `finished` logins have been followed up since the test began.
    bool WaitPostLogins(std::uint64_t finished) const {
        return WaitFor([&] { return PostLoginsFinished() - PostLoginsAtStart >= finished; }, ServiceWaitMs);
    }

    // A controller link on a free port as the global CtrlDm, with one controller connected
    // (its first state frame already read).
    std::unique_ptr<TCtrlClient> ConnectController() {
        if (!Link) {
            TCtrlDmOptions options;
            options.Port = 0;
            options.ListenAddress = "127.0.0.1";
            options.StartWatch = false;
            options.ZoairClass = TestZoairClass();
            // As the shell wires it: a command is told to the teams and the streaming module.
            options.AfterCommand = [this] {
                Service->BroadcastScreenStatus();
                Service->SendStreamList();
            };
            Link = std::make_unique<TCtrlDm>(options);
            Link->Activate();
            CtrlDm = Link.get();
        }
        auto client = std::make_unique<TCtrlClient>();
        EXPECT_TRUE(client->Connect(Link->Port()));
        EXPECT_TRUE(client->ReadState());
        return client;
    }

    // A device connected from ip (an unconnected one, after a failed expectation, when not).
    std::unique_ptr<TDeviceClient> Connect(const char* ip = "127.0.0.1") {
        auto client = Device.Connect(ip);
        EXPECT_TRUE(client) << ip;
        return client ? std::move(client) : std::make_unique<TDeviceClient>();
    }

    // Logs team num in from ip and reads the login's reply.
    std::unique_ptr<TDeviceClient> LoginTeam(std::int32_t num, const char* ip, std::int32_t seq = 1) {
        auto client = Device.LoginTeam(num, ip, seq);
        EXPECT_TRUE(client) << "team " << num;
        return client ? std::move(client) : std::make_unique<TDeviceClient>();
    }

    TTestService Device;
    // The service itself (a test may end it early, on a thread of its choice).
    std::unique_ptr<TTeamDm>& Service = Device.Dm;
    std::unique_ptr<TCtrlDm> Link;
    std::uint64_t BroadcastsAtStart = 0;
    std::uint64_t PostLoginsAtStart = 0;
};

} // namespace testutil
