#pragma once
// A device service on a free port for the network tests, with team devices that log in
// from their own loopback addresses, and bounded waits on what the service reports done.
#include "data/Projection.pb.h"
#include "data/Team.pb.h"
#include "net/ClassroomState.h"
#include "net/CtrlDm.h"
#include "net/Handlers.h"
#include "net/Pushes.h"
#include "net/TeamDm.h"
#include "tests/common/TestUtil.h"
#include "tests/net/FakewinProcess.h"
#include "tests/net/NetTestClients.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace nettest {

constexpr int ServiceWaitMs = 15000;

inline std::string LoginBody(std::int32_t num, std::int32_t w, std::int32_t h) {
    rud3::TeamLoginReq req;
    req.set_num(num);
    req.set_w(w);
    req.set_h(h);
    return req.SerializeAsString();
}

inline std::string ProjectionLoginBody(const std::string& nickname, const std::string& phone,
                                       const std::string& key) {
    projection::LoginReq req;
    req.set_nickname(nickname);
    req.set_phone(phone);
    req.set_key(key);
    return req.SerializePartialAsString();
}

inline QByteArray Bytes(const std::string& s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// The service (and, optionally, a controller link standing in as CtrlDm) for one test.
class TServiceFixture : public ::testing::Test {
protected:
    // Called by SetUp; tests change the options first by overriding it.
    virtual void Configure(TTeamDmOptions& options) { (void)options; }

    void SetUp() override {
        ResetClassroomStateForTests();
        TTeamDmOptions options;
        options.Port = 0;
        options.StartWatchdog = false;
        options.PostLoginDelayMs = 200;
        options.ZoairClass = TestZoairClass();
        Configure(options);
        Service = std::make_unique<TTeamDm>(options);
        Service->Server().Activate();
        TeamDm = Service.get();
        BroadcastsAtStart = PushCounters().Broadcasts;
        PostLoginsAtStart = PostLoginsFinished();
    }

    // Broadcasts finished since the test began.
    std::uint64_t Broadcasts() const { return PushCounters().Broadcasts - BroadcastsAtStart; }
    // Waits until `broadcasts` broadcasts have finished since the test began (the main loop
    // runs meanwhile).
    bool WaitBroadcasts(std::uint64_t broadcasts) const {
        return testutil::WaitFor([&] { return Broadcasts() >= broadcasts; }, ServiceWaitMs);
    }
    // Waits until `finished` post-login threads have ended since the test began.
    bool WaitPostLogins(std::uint64_t finished) const {
        return testutil::WaitFor([&] { return PostLoginsFinished() - PostLoginsAtStart >= finished; },
                                 ServiceWaitMs);
    }

    void TearDown() override {
        Service.reset();
        TeamDm = nullptr;
        if (Link) {
            CtrlDm = nullptr;
            Link.reset();
        }
        ResetClassroomStateForTests();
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
            Link = std::make_unique<TCtrlDm>(options);
            Link->Activate();
            CtrlDm = Link.get();
        }
        auto client = std::make_unique<TCtrlClient>();
        EXPECT_TRUE(client->Connect(Link->Port()));
        EXPECT_TRUE(client->ReadState());
        return client;
    }

    std::unique_ptr<TDeviceClient> Connect(const char* ip = "127.0.0.1") {
        auto client = std::make_unique<TDeviceClient>();
        EXPECT_TRUE(client->Connect(Service->ServerPort(), ip)) << ip;
        return client;
    }

    // Logs team num in from ip and reads the login's reply.
    std::unique_ptr<TDeviceClient> LoginTeam(std::int32_t num, const char* ip, std::int32_t seq = 1) {
        auto client = Connect(ip);
        EXPECT_TRUE(client->SendRequest(CmdTeamLogin, seq, LoginBody(num, 1920, 1080)));
        const auto reply = client->ReadReply();
        EXPECT_TRUE(reply && reply->Cmd == CmdTeamLoginReply && reply->Code == 0) << "team " << num;
        return client;
    }

    std::unique_ptr<TTeamDm> Service;
    std::unique_ptr<TCtrlDm> Link;
    std::uint64_t BroadcastsAtStart = 0;
    std::uint64_t PostLoginsAtStart = 0;
};

} // namespace nettest
