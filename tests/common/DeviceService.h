#pragma once
// A device service on a free port for the network tests and benchmarks: started from a clean
// classroom state and ended back to one, with devices that log in from their own loopback
// addresses. The gtest fixture on top of it is ServiceFixture.h.
#include "data/Projection.pb.h"
#include "data/Team.pb.h"
#include "net/ClassroomState.h"
#include "net/CtrlDm.h"
#include "net/TeamDm.h"
#include "tests/common/DeviceClient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace testutil {

// Longest wait for what the service reports done (broadcasts, logins followed up).
constexpr int ServiceWaitMs = 15000;

inline std::string LoginBody(std::int32_t num, std::int32_t w = 1920, std::int32_t h = 1080) {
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

// What every test service starts from: a free port, no watchdog, changes reported to the
// global controller link (as the shell wires it).
inline TTeamDmOptions TestServiceOptions() {
    TTeamDmOptions options;
    options.Port = 0;
    options.StartWatchdog = false;
    options.StateChanged = ReportStateToController;
    return options;
}

// A login that only binds the team of the request's number (no reply body, no post-login
// lists): for services without the standard handlers.
inline void RegisterBareLogin(TTeamDm& dm) {
    dm.RegisterHandler(
        CmdTeamLogin, rud3::TeamLoginReq::descriptor(),
        MakeRecvCallback([](const QString&, TUserBase*& user, google::protobuf::Message* request, QIODevice*,
                            std::unique_ptr<google::protobuf::Message>&, std::unique_ptr<QStringList>&) {
            const auto* req = static_cast<rud3::TeamLoginReq*>(request);
            user = FindOrAddTeam(req->num(), req->w(), req->h());
        }));
}

class TTestService {
public:
    TTestService() = default;
    // Starts at once (see Start).
    explicit TTestService(const TTeamDmOptions& options, const std::function<void(TTeamDm&)>& handlers = {}) {
        Start(options, handlers);
    }
    ~TTestService() { Stop(); }
    TTestService(const TTestService&) = delete;
    TTestService& operator=(const TTestService&) = delete;

    // A fresh classroom, then the service with options; handlers registers the test's own
    // handlers before it takes connections.
    void Start(const TTeamDmOptions& options, const std::function<void(TTeamDm&)>& handlers = {}) {
        ResetClassroomStateForTests();
        Dm = std::make_unique<TTeamDm>(options);
        if (handlers) handlers(*Dm);
        Dm->Server().Activate();
    }
    // Ends the service (if the test has not) and leaves a fresh classroom behind.
    void Stop() {
        Dm.reset();
        ResetClassroomStateForTests();
    }

    std::uint16_t Port() const { return Dm->ServerPort(); }

    // A device connected from ip; nullptr when the connection failed.
    std::unique_ptr<TDeviceClient> Connect(const char* ip = "127.0.0.1") const {
        auto client = std::make_unique<TDeviceClient>();
        if (!client->Connect(Port(), ip)) return nullptr;
        return client;
    }
    // Team num logged in from ip, its login reply read (pushes before it passed over);
    // nullptr when it was refused or did not come.
    std::unique_ptr<TDeviceClient> LoginTeam(std::int32_t num, const char* ip = "127.0.0.1",
                                             std::int32_t seq = 1) const {
        auto client = Connect(ip);
        if (!client || !client->SendRequest(CmdTeamLogin, seq, LoginBody(num))) return nullptr;
        const auto reply = client->ReadReply();
        if (!reply || reply->Cmd != CmdTeamLoginReply || reply->Code != 0) return nullptr;
        return client;
    }

    // The service; a test may end it early (on a thread of its choice).
    std::unique_ptr<TTeamDm> Dm;
};

} // namespace testutil
