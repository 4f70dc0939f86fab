// The device service under hostile clients, each figure beside the bare loopback echo round
// trip measured in the same run: login latency with many idle connections, heart-beat round
// trips while connections trickle a frame a byte a second, threads and resident memory for a
// login flood and for half-sent large frames (and after they close), and a healthy team's
// status push latency while other teams stop reading. The recovery after a descriptor burst
// is in DescriptorBurstBench.cpp.
#include "bench/net/Echo.h"
#include "tests/common/DeviceService.h"

#include "net/Handlers.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace testutil;
using benchnet::LoopbackEchoMedianUs;
using benchnet::Median;

namespace {

using TClock = std::chrono::steady_clock;

constexpr int IdleConnections = 1000;
constexpr int TricklingConnections = 200;
constexpr int FloodLogins = 3000;
constexpr int HalfSentExtraFrames = 40;
constexpr int HalfSentBodyFrames = 40;
constexpr int OtherTeams = 100;
constexpr int RoundTrips = 200;
// The heart-beats are measured over at least this much trickling (and as long without).
constexpr auto TrickleMeasureTime = std::chrono::seconds(3);
constexpr auto TrickleInterval = std::chrono::seconds(1);
// The trickled frame's body: far more bytes than the measurement lasts seconds.
constexpr std::int32_t TrickleBodyBytes = 64;
constexpr int StalledReceiveBufferBytes = 4096;
// More than a stalled team's kernel buffers hold (up to 4 MiB), less than they and its
// outgoing queue hold together: the pushes really wait on the stalled teams.
constexpr std::size_t LargePushBytes = 1024 * 1024;
constexpr int LargePushes = 6;
constexpr int StatusPushes = 15;
constexpr std::int32_t HealthyTeam = 1000;
// Longest wait for a push the healthy team must get.
constexpr int PushWaitMs = 60000;
constexpr int SettleWaitMs = 60000;

long StatusField(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}
long ThreadsNow() {
    return StatusField("Threads:");
}
long RssKb() {
    return StatusField("VmRSS:");
}

// Samples the peak thread count and resident memory until stopped.
class TPeakSampler {
public:
    TPeakSampler()
        : Thread([this] {
              while (!Stop.load()) {
                  PeakThreads.store(std::max(PeakThreads.load(), ThreadsNow()));
                  PeakRssKb.store(std::max(PeakRssKb.load(), RssKb()));
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~TPeakSampler() { Finish(); }
    void Finish() {
        Stop.store(true);
        if (Thread.joinable()) Thread.join();
    }
    std::atomic<long> PeakThreads{0};
    std::atomic<long> PeakRssKb{0};

private:
    std::atomic<bool> Stop{false};
    std::thread Thread;
};

double ElapsedUs(TClock::time_point since) {
    return std::chrono::duration<double, std::micro>(TClock::now() - since).count();
}

// RoundTrips heart-beats, each round trip's microseconds added to us; false on a failure.
bool HeartBeats(TDeviceClient& client, std::vector<double>& us) {
    for (int i = 0; i < RoundTrips; ++i) {
        const auto t0 = TClock::now();
        if (!client.SendRequest(CmdHeartBeat, i) || !client.ReadReply()) return false;
        us.push_back(ElapsedUs(t0));
    }
    return true;
}

// Heart-beats for TrickleMeasureTime (whole rounds of RoundTrips); false on a failure.
bool HeartBeatsFor(TDeviceClient& client, std::vector<double>& us) {
    const auto t0 = TClock::now();
    while (TClock::now() - t0 < TrickleMeasureTime)
        if (!HeartBeats(client, us)) return false;
    return true;
}

// Sends one more byte of a heart-beat frame with a body on each connection every second,
// from a thread of its own, until stopped: the connections are its own meanwhile.
class TTrickler {
public:
    explicit TTrickler(std::vector<std::unique_ptr<TDeviceClient>>& connections) : Connections(connections) {
        AppendRequestHeader(Frame, {CmdHeartBeat, 1, 0, TrickleBodyBytes, 0});
        Frame.append(std::size_t(TrickleBodyBytes), 't');
        Thread = std::thread([this] { Run(); });
    }
    ~TTrickler() { Stop(); }
    void Stop() {
        {
            std::lock_guard guard(Lock);
            Stopping = true;
        }
        Wake.notify_all();
        if (Thread.joinable()) Thread.join();
    }
    // Connections that took the last byte, and the bytes sent on each so far.
    std::atomic<int> Open{0};
    std::atomic<int> BytesSent{0};

private:
    void Run() {
        for (std::size_t next = 0; next < Frame.size(); ++next) {
            int open = 0;
            for (auto& c : Connections)
                open += c->SendAll(&Frame[next], 1) ? 1 : 0;
            Open.store(open);
            BytesSent.store(int(next + 1));
            std::unique_lock guard(Lock);
            if (Wake.wait_for(guard, TrickleInterval, [this] { return Stopping; })) return;
        }
    }

    std::vector<std::unique_ptr<TDeviceClient>>& Connections;
    std::string Frame;
    std::mutex Lock;
    std::condition_variable Wake;
    bool Stopping = false; // guarded by Lock
    std::thread Thread;
};

void LoginWithIdleConnections(benchmark::State& state) {
    TTestService service(TestServiceOptions());
    std::vector<std::unique_ptr<TDeviceClient>> idle;
    for (int i = 0; i < IdleConnections; ++i)
        if (auto c = service.Connect()) idle.push_back(std::move(c));
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = TClock::now();
        auto team = service.LoginTeam(1 + int(us.size() % 50), "127.0.0.1", 1);
        us.push_back(ElapsedUs(t0));
        if (!team) state.SkipWithError("login failed");
    }
    state.counters["connected"] = double(idle.size());
    state.counters["login_median_us"] = Median(us);
    state.counters["echo_median_us"] = LoopbackEchoMedianUs();
}
BENCHMARK(LoginWithIdleConnections)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

void HeartBeatWhileTrickling(benchmark::State& state) {
    TTestService service(TestServiceOptions());
    std::vector<std::unique_ptr<TDeviceClient>> trickling;
    for (int i = 0; i < TricklingConnections; ++i)
        if (auto c = service.Connect()) trickling.push_back(std::move(c));
    auto client = service.Connect();
    if (!client) {
        state.SkipWithError("no connection");
        return;
    }
    // The reference on the same connection: as long with the others connected but silent.
    std::vector<double> quiet;
    if (!HeartBeatsFor(*client, quiet)) {
        state.SkipWithError("heart-beat unanswered");
        return;
    }
    std::vector<double> us;
    long threads = 0;
    std::size_t served = 0;
    TTrickler trickler(trickling);
    for (auto _ : state) {
        if (!HeartBeatsFor(*client, us)) state.SkipWithError("heart-beat unanswered");
        threads = ThreadsNow();
        served = service.Dm->Server().ConnectionCount();
    }
    trickler.Stop();
    state.counters["trickling"] = double(trickler.Open.load());
    state.counters["trickled_bytes"] = double(trickler.BytesSent.load());
    state.counters["served_connections"] = double(served);
    state.counters["threads"] = double(threads);
    state.counters["heartbeat_median_us"] = Median(us);
    state.counters["quiet_heartbeat_median_us"] = Median(quiet);
    state.counters["echo_median_us"] = LoopbackEchoMedianUs();
}
BENCHMARK(HeartBeatWhileTrickling)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void LoginFloodOnOneConnection(benchmark::State& state) {
    for (auto _ : state) {
        TTestService service(TestServiceOptions());
        auto device = service.Connect();
        const long threadsBefore = ThreadsNow();
        TPeakSampler peak;
        std::string flood;
        for (int i = 0; i < FloodLogins; ++i) {
            const std::string body = LoginBody(1 + i % 100);
            AppendRequestHeader(flood, {CmdTeamLogin, i, 0, std::int32_t(body.size()), 0});
            flood += body;
        }
        const auto t0 = TClock::now();
        device->Send(flood);
        for (int i = 0; i < FloodLogins; ++i)
            if (!device->ReadReply()) state.SkipWithError("reply missing");
        const double seconds = std::chrono::duration<double>(TClock::now() - t0).count();
        // The post-login steps end (3 s after each login) before the figures are taken.
        const std::uint64_t target = PostLoginsFinished() + FloodLogins;
        const auto deadline = TClock::now() + std::chrono::milliseconds(SettleWaitMs);
        while (PostLoginsFinished() < target && TClock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        peak.Finish();
        state.counters["logins_per_s"] = FloodLogins / seconds;
        state.counters["peak_extra_threads"] = double(peak.PeakThreads.load() - threadsBefore);
        state.counters["peak_rss_mb"] = peak.PeakRssKb.load() / 1024.0;
        state.counters["rss_after_mb"] = RssKb() / 1024.0;
        state.counters["echo_median_us"] = LoopbackEchoMedianUs();
    }
}
BENCHMARK(LoginFloodOnOneConnection)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void HalfSentLargeFrames(benchmark::State& state) {
    for (auto _ : state) {
        TTestService service(TestServiceOptions());
        const long rssBefore = RssKb();
        TPeakSampler peak;
        {
            std::vector<std::unique_ptr<TDeviceClient>> half;
            for (int i = 0; i < HalfSentExtraFrames + HalfSentBodyFrames; ++i) {
                auto c = service.Connect();
                if (!c) continue;
                const bool extra = i < HalfSentExtraFrames;
                if (extra) {
                    c->SendRequest(CmdHeartBeat, i, {}, {}, ExtraSpoolLimitBytes);
                    c->SendFiller(ExtraSpoolLimitBytes - 1);
                } else {
                    c->SendRequest(CmdHeartBeat, i, {}, MaxBodyLengthBytes, 0);
                    c->SendFiller(MaxBodyLengthBytes - 1);
                }
                half.push_back(std::move(c));
            }
            // Every byte sent has been taken in by the service before the peak is read.
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        const auto deadline = TClock::now() + std::chrono::seconds(5);
        while (service.Dm->Server().ConnectionCount() > 0 && TClock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        peak.Finish();
        state.counters["rss_before_mb"] = rssBefore / 1024.0;
        state.counters["peak_rss_mb"] = peak.PeakRssKb.load() / 1024.0;
        state.counters["rss_after_close_mb"] = RssKb() / 1024.0;
        state.counters["echo_median_us"] = LoopbackEchoMedianUs();
    }
}
BENCHMARK(HalfSentLargeFrames)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The next frame of cmd (others on the way passed over), nullopt when none comes in time.
std::optional<TDeviceFrame> ReadPush(TDeviceClient& client, std::int32_t cmd) {
    for (;;) {
        auto f = client.ReadFrame(PushWaitMs);
        if (!f || f->Cmd == cmd) return f;
    }
}

// Waits until no push holds team num's lock (a push passes a busy team by); false when it
// stays busy for longer than the settle limit.
bool WaitTeamLockFree(std::int32_t num) {
    TTeamScreen* team = FindTeam(num);
    const auto deadline = TClock::now() + std::chrono::milliseconds(SettleWaitMs);
    while (team && TClock::now() < deadline) {
        std::unique_lock lock(team->Lock, std::try_to_lock);
        if (lock.owns_lock()) return true;
        lock = {};
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
}

void PushLarge(TTeamDm& dm) {
    auto push = std::make_unique<rud3::PushTeamScreen>();
    rud3::TeamPb* team = push->add_teams();
    team->set_num(1);
    team->set_ip(std::string(LargePushBytes, 'x'));
    dm.EmitToTeamAll(CmdPushTeamScreen, std::move(push), nullptr);
}

// A healthy team's status push among 100 other teams: with stalled:1 they stopped reading
// and the large pushes filled their buffers, with stalled:0 (the reference) they are in step.
// A push passes by a team whose lock a previous push's task still holds, so each push here
// starts once the healthy team's lock is free again; only the status pushes are timed.
void PushWhileTeamsStopReading(benchmark::State& state) {
    const bool stall = state.range(0) != 0;
    TTeamDmOptions options = TestServiceOptions();
    // The post-login steps run at once, so they are over before the pushes.
    options.PostLoginDelayMs = 0;
    const std::uint64_t postLoginsBefore = PostLoginsFinished();
    TTestService service(options);
    std::vector<std::unique_ptr<TDeviceClient>> others;
    for (int i = 0; i < OtherTeams; ++i) {
        auto c = std::make_unique<TDeviceClient>();
        const std::string ip = "127.0.4." + std::to_string(i + 1);
        if (c->Connect(service.Port(), ip.c_str(), stall ? StalledReceiveBufferBytes : 0) &&
            c->SendRequest(CmdTeamLogin, 1, LoginBody(i + 1)) && c->ReadReply())
            others.push_back(std::move(c));
    }
    auto healthy = service.LoginTeam(HealthyTeam, "127.0.5.1");
    const std::uint64_t logins = others.size() + 1;
    const auto settle = TClock::now() + std::chrono::milliseconds(SettleWaitMs);
    while ((PostLoginsFinished() - postLoginsBefore < logins || !service.Dm->Scheduler().Idle()) &&
           TClock::now() < settle)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    service.Dm->Pool()->WaitForDone();
    while (healthy && healthy->ReadFrame(200)) {
    }
    if (!healthy) {
        state.SkipWithError("healthy team not logged in");
        return;
    }
    std::vector<double> us;
    std::vector<double> largeUs;
    for (auto _ : state) {
        // Each push waits only until the healthy team is free again, never for the pushes
        // to the stalled teams: a design whose workers wait on those shows it here.
        for (int i = 0; stall && i < LargePushes; ++i) {
            const auto t0 = TClock::now();
            PushLarge(*service.Dm);
            if (!ReadPush(*healthy, CmdPushTeamScreen)) state.SkipWithError("large push missing");
            largeUs.push_back(ElapsedUs(t0));
            if (!WaitTeamLockFree(HealthyTeam)) state.SkipWithError("healthy team busy");
        }
        for (int i = 0; i < StatusPushes; ++i) {
            if (!WaitTeamLockFree(HealthyTeam)) state.SkipWithError("healthy team busy");
            const auto t0 = TClock::now();
            service.Dm->BroadcastScreenStatus();
            if (!ReadPush(*healthy, CmdPushTeamScreenStatus)) {
                state.SkipWithError("status push missing");
                break;
            }
            us.push_back(ElapsedUs(t0));
        }
    }
    int stillConnected = 0;
    for (int i = 0; i < OtherTeams; ++i)
        stillConnected += FindTeam(i + 1) && FindTeam(i + 1)->IsOnline() ? 1 : 0;
    state.counters["other_teams"] = double(others.size());
    state.counters["others_connected"] = double(stillConnected);
    state.counters["status_push_median_us"] = Median(us);
    if (stall) state.counters["large_push_median_us"] = Median(largeUs);
    state.counters["echo_median_us"] = LoopbackEchoMedianUs();
}
BENCHMARK(PushWhileTeamsStopReading)
    ->ArgName("stalled")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
