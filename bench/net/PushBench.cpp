// Pushes and logins over loopback: how long a push takes to reach every online team, and
// how many complete team logins the service takes per second.
//
//   PushFanOut/N   EmitToTeamAll to the last byte received by the last of N teams
//   FullLogin      connect, TEAM_LOGIN, its reply and the first team list; logins/s
#include "bench/net/Echo.h"
#include "data/Team.pb.h"
#include "net/Broadcaster.h"
#include "net/ClassroomState.h"
#include "net/NetConstants.h"
#include "net/TeamDm.h"
#include "tests/common/DeviceService.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int BenchWaitMs = 10000;
constexpr std::int32_t BenchPushCmd = CmdPushTeamScreenStatus;
// Devices FullLogin cycles through, each with an address of its own.
constexpr int MaxDevices = 500;

// 127.1.x.y: an address of its own per device.
std::string DeviceIp(int index) {
    return "127.1." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
}

// Device index logged in as team index + 1: connected, TEAM_LOGIN sent, its reply read and,
// when more is given, the frames that must follow it; nullptr on any failure.
std::unique_ptr<testutil::TDeviceClient> LogIn(const testutil::TTestService& service, int index,
                                               std::int32_t seq, std::int32_t then = 0) {
    auto client = service.Connect(DeviceIp(index).c_str());
    if (!client || !client->SendRequest(CmdTeamLogin, seq, testutil::LoginBody(index + 1))) return nullptr;
    const auto reply = client->ReadFrame(BenchWaitMs);
    if (!reply || reply->Cmd != CmdTeamLoginReply) return nullptr;
    if (then != 0) {
        const auto next = client->ReadFrame(BenchWaitMs);
        if (!next || next->Cmd != then) return nullptr;
    }
    return client;
}

TTeamDmOptions BenchOptions(bool standardHandlers) {
    TTeamDmOptions options = testutil::TestServiceOptions();
    options.RegisterStandardHandlers = standardHandlers;
    // Login follow-ups would otherwise pile up behind their 3 s wait.
    options.PostLoginDelayMs = 0;
    return options;
}

std::unique_ptr<rud3::PushTeamScreenStatus> StatusMessage(int teams) {
    auto m = std::make_unique<rud3::PushTeamScreenStatus>();
    m->mutable_status()->set_mode(smShare);
    m->mutable_status()->add_ids(0);
    for (int i = 0; i < teams; ++i) {
        rud3::TeamPb* t = m->mutable_status()->add_teams();
        t->set_num(i + 1);
        t->set_ip("127.1.0." + std::to_string(i % 250 + 1));
    }
    return m;
}

void PushFanOut(benchmark::State& state) {
    const int teams = static_cast<int>(state.range(0));
    // A bare login: bound, no post-login lists in the measurement.
    testutil::TTestService service(BenchOptions(false), testutil::RegisterBareLogin);
    std::vector<std::unique_ptr<testutil::TDeviceClient>> clients;
    std::vector<int> fds;
    for (int i = 0; i < teams; ++i) {
        clients.push_back(LogIn(service, i, i));
        if (!clients.back()) {
            state.SkipWithError("login failed");
            return;
        }
        fds.push_back(clients.back()->Handle());
    }
    const std::size_t frameBytes = PushHeaderBytes + StatusMessage(teams)->ByteSizeLong();
    std::vector<char> sink(frameBytes);
    std::vector<pollfd> polls(fds.size());
    for (auto _ : state) {
        auto message = StatusMessage(teams);
        const std::uint64_t before = PushCounters().Broadcasts;
        std::vector<std::size_t> got(fds.size(), 0);
        std::size_t complete = 0;
        const auto start = std::chrono::steady_clock::now();
        service.Dm->EmitToTeamAll(BenchPushCmd, std::move(message), nullptr);
        while (complete < fds.size()) {
            for (std::size_t i = 0; i < fds.size(); ++i)
                polls[i] = {got[i] < frameBytes ? fds[i] : -1, POLLIN, 0};
            if (::poll(polls.data(), polls.size(), BenchWaitMs) <= 0) {
                state.SkipWithError("a team got nothing");
                break;
            }
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!(polls[i].revents & POLLIN)) continue;
                const ssize_t r = ::recv(fds[i], sink.data(), frameBytes - got[i], 0);
                if (r > 0 && (got[i] += static_cast<std::size_t>(r)) == frameBytes) ++complete;
            }
        }
        const auto last = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(last - start).count());
        // The next push must find every lock free again.
        while (PushCounters().Broadcasts == before)
            std::this_thread::yield();
    }
    state.counters["teams"] = teams;
    state.counters["frame_bytes"] = static_cast<double>(frameBytes);
    state.counters["echo_median_us"] = benchnet::LoopbackEchoMedianUs();
    service.Dm->StopWatchdog();
}

void FullLogin(benchmark::State& state) {
    testutil::TTestService service(BenchOptions(true));
    std::int64_t logins = 0;
    for (auto _ : state) {
        const int index = static_cast<int>(logins % MaxDevices);
        if (!LogIn(service, index, static_cast<std::int32_t>(logins), CmdPushTeamScreen)) {
            state.SkipWithError("login failed");
            break;
        }
        ++logins;
    }
    state.SetItemsProcessed(logins);
    state.counters["echo_median_us"] = benchnet::LoopbackEchoMedianUs();
    service.Dm->StopWatchdog();
}

} // namespace

BENCHMARK(PushFanOut)->Arg(12)->Arg(60)->Arg(500)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(FullLogin)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
