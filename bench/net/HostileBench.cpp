// The device service under hostile clients, each figure beside the bare loopback echo round
// trip measured in the same run: login latency with many idle connections, heart-beat round
// trips while connections trickle a frame, threads and resident memory for a login flood and
// for half-sent large frames (and after they close), and a healthy team's push latency while
// other teams stop reading.
#include "tests/common/DeviceService.h"

#include "net/Handlers.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace testutil;

namespace {

using TClock = std::chrono::steady_clock;

constexpr int IdleConnections = 1000;
constexpr int TricklingConnections = 200;
constexpr int FloodLogins = 3000;
constexpr int HalfSentExtraFrames = 40;
constexpr int HalfSentBodyFrames = 40;
constexpr int StalledTeams = 100;
constexpr int RoundTrips = 200;
constexpr int StalledReceiveBufferBytes = 4096;
constexpr std::size_t LargePushBytes = 512 * 1024;
constexpr int LargePushes = 4;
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

double MedianUs(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The reference: a bare TCP echo over loopback, one thread per side.
double EchoMedianUs() {
    static const double median = [] {
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        std::thread echo([listener] {
            const int fd = ::accept(listener, nullptr, nullptr);
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char b[20];
            for (;;) {
                const ssize_t n = ::recv(fd, b, sizeof b, MSG_WAITALL);
                if (n <= 0 || ::send(fd, b, std::size_t(n), MSG_NOSIGNAL) != n) break;
            }
            ::close(fd);
        });
        TTestSocket client;
        client.Connect(ntohs(a.sin_port));
        std::vector<double> us;
        const std::string frame(20, 'e');
        for (int i = 0; i < 2000; ++i) {
            const auto t0 = TClock::now();
            client.SendAll(frame.data(), frame.size());
            client.ReadExact(frame.size());
            us.push_back(std::chrono::duration<double, std::micro>(TClock::now() - t0).count());
        }
        client.Close();
        echo.join();
        ::close(listener);
        return MedianUs(us);
    }();
    return median;
}

double HeartBeatMedianUs(TDeviceClient& client) {
    std::vector<double> us;
    for (int i = 0; i < RoundTrips; ++i) {
        const auto t0 = TClock::now();
        if (!client.SendRequest(CmdHeartBeat, i) || !client.ReadReply()) return -1;
        us.push_back(std::chrono::duration<double, std::micro>(TClock::now() - t0).count());
    }
    return MedianUs(us);
}

void LoginWithIdleConnections(benchmark::State& state) {
    TTestService service(TestServiceOptions());
    std::vector<std::unique_ptr<TDeviceClient>> idle;
    for (int i = 0; i < IdleConnections; ++i)
        if (auto c = service.Connect()) idle.push_back(std::move(c));
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = TClock::now();
        auto team = service.LoginTeam(1 + int(us.size() % 50), "127.0.0.1", 1);
        us.push_back(std::chrono::duration<double, std::micro>(TClock::now() - t0).count());
        if (!team) state.SkipWithError("login failed");
    }
    state.counters["connected"] = double(idle.size());
    state.counters["login_median_us"] = MedianUs(us);
    state.counters["echo_median_us"] = EchoMedianUs();
}
BENCHMARK(LoginWithIdleConnections)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

void HeartBeatWhileTrickling(benchmark::State& state) {
    TTestService service(TestServiceOptions());
    std::vector<std::unique_ptr<TDeviceClient>> trickling;
    for (int i = 0; i < TricklingConnections; ++i) {
        auto c = service.Connect();
        // The first bytes of a header; a byte a second would follow.
        if (c && c->Send(std::string(3, '\0'))) trickling.push_back(std::move(c));
    }
    auto client = service.Connect();
    double median = -1;
    for (auto _ : state)
        median = HeartBeatMedianUs(*client);
    state.counters["trickling"] = double(trickling.size());
    state.counters["threads"] = double(ThreadsNow());
    state.counters["heartbeat_median_us"] = median;
    state.counters["echo_median_us"] = EchoMedianUs();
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
    }
}
BENCHMARK(HalfSentLargeFrames)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void PushWhileTeamsStopReading(benchmark::State& state) {
    TTestService service(TestServiceOptions());
    std::vector<std::unique_ptr<TDeviceClient>> stalled;
    for (int i = 0; i < StalledTeams; ++i) {
        auto c = std::make_unique<TDeviceClient>();
        const std::string ip = "127.0.4." + std::to_string(i + 1);
        if (c->Connect(service.Port(), ip.c_str(), StalledReceiveBufferBytes) &&
            c->SendRequest(CmdTeamLogin, 1, LoginBody(i + 1)) && c->ReadReply())
            stalled.push_back(std::move(c));
    }
    auto healthy = service.LoginTeam(1000, "127.0.5.1");
    while (healthy && healthy->ReadFrame(200)) {
    }
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < LargePushes; ++i) {
            auto push = std::make_unique<rud3::PushTeamScreen>();
            rud3::TeamPb* team = push->add_teams();
            team->set_num(1);
            team->set_ip(std::string(LargePushBytes, 'x'));
            service.Dm->EmitToTeamAll(CmdPushTeamScreen, std::move(push), nullptr);
        }
        const auto t0 = TClock::now();
        service.Dm->BroadcastScreenStatus();
        for (;;) {
            auto f = healthy->ReadFrame(SettleWaitMs);
            if (!f) {
                state.SkipWithError("status push missing");
                break;
            }
            if (f->Cmd == CmdPushTeamScreenStatus) break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
    }
    state.counters["stalled_teams"] = double(stalled.size());
    state.counters["status_push_ms"] = MedianUs(ms);
    state.counters["echo_median_us"] = EchoMedianUs();
}
BENCHMARK(PushWhileTeamsStopReading)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
