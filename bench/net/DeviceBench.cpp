// The device service over loopback with N logged-in teams: the round trip of HEART_BEAT and
// of GET_TEAM_SCREEN_STATUS (median and 99th percentile per request, in microseconds), and
// the memory one open connection costs the process (server side and client socket).
#include "bench/net/Echo.h"
#include "net/ClassroomState.h"
#include "net/TeamDm.h"
#include "tests/common/DeviceService.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int ConnectionsForMemory = 500;

// One request, one reply; false on any failure.
bool RoundTrip(testutil::TDeviceClient& client, std::int32_t cmd, std::int32_t seq) {
    if (!client.SendRequest(cmd, seq)) return false;
    const auto reply = client.ReadFrame();
    return reply && !reply->IsPush && reply->Seq == seq;
}

// A service with n teams logged in, each on its own connection.
struct TService {
    explicit TService(int n) {
        TTeamDmOptions o = testutil::TestServiceOptions();
        o.RegisterStandardHandlers = false;
        // The login without its post-login pushes (they would flood clients that only read
        // replies); the status query is the service's own.
        Service.Start(o, [](TTeamDm& dm) {
            testutil::RegisterBareLogin(dm);
            dm.OnGetTeamScreenStatus();
        });
        for (int i = 0; i < n; ++i) {
            Clients.push_back(Service.LoginTeam(i + 1));
            if (!Clients.back()) throw std::runtime_error("login failed");
        }
        // The largest status: the main screen shared, every online team listed.
        WriteScreenMode({smShare, 0, {}});
    }
    ~TService() { Clients.clear(); }
    testutil::TTestService Service;
    std::vector<std::unique_ptr<testutil::TDeviceClient>> Clients;
};

void RoundTrips(benchmark::State& state, std::int32_t cmd) {
    TService service(int(state.range(0)));
    std::vector<double> micros;
    micros.reserve(1 << 16);
    std::size_t next = 0;
    std::int32_t seq = 1;
    for (auto _ : state) {
        testutil::TDeviceClient& c = *service.Clients[next++ % service.Clients.size()];
        const auto start = std::chrono::steady_clock::now();
        if (!RoundTrip(c, cmd, ++seq)) {
            state.SkipWithError("round trip failed");
            break;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["teams"] = double(state.range(0));
    state.counters["echo_median_us"] = benchnet::LoopbackEchoMedianUs();
}

void HeartBeat(benchmark::State& state) {
    RoundTrips(state, CmdHeartBeat);
}
void GetTeamScreenStatus(benchmark::State& state) {
    RoundTrips(state, CmdGetTeamScreenStatus);
}

BENCHMARK(HeartBeat)->Arg(12)->Arg(60)->Arg(500)->UseRealTime();
BENCHMARK(GetTeamScreenStatus)->Arg(12)->Arg(60)->Arg(500)->UseRealTime();

// Resident and virtual memory of this process, in kB, from /proc.
std::pair<long, long> MemoryKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long rss = 0, vm = 0;
    while (status >> key) {
        if (key == "VmRSS:")
            status >> rss;
        else if (key == "VmSize:")
            status >> vm;
    }
    return {rss, vm};
}

void MemoryPerConnection(benchmark::State& state) {
    for (auto _ : state) {
        testutil::TTestService service(testutil::TestServiceOptions());
        // One connection first so that lazily made things are counted once, not per connection.
        auto warm = service.Connect();
        if (!warm || !RoundTrip(*warm, CmdHeartBeat, 1)) {
            state.SkipWithError("no connection");
            break;
        }
        const auto before = MemoryKb();
        std::vector<std::unique_ptr<testutil::TDeviceClient>> clients;
        for (int i = 0; i < ConnectionsForMemory; ++i) {
            clients.push_back(service.Connect());
            // Its thread is up and has served.
            if (!clients.back() || !RoundTrip(*clients.back(), CmdHeartBeat, 1)) {
                state.SkipWithError("connection failed");
                return;
            }
        }
        const auto after = MemoryKb();
        state.counters["rss_bytes_per_conn"] =
            double(after.first - before.first) * 1024 / ConnectionsForMemory;
        state.counters["virt_bytes_per_conn"] =
            double(after.second - before.second) * 1024 / ConnectionsForMemory;
        clients.clear();
    }
}
BENCHMARK(MemoryPerConnection)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
