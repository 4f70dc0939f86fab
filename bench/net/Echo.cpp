// The loopback echo reference, and the benchmark that reports it first in each program (its
// file comes first among the program's sources, so it registers first).
#include "bench/net/Echo.h"

#include "tests/common/TestSocket.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <thread>

namespace benchnet {

namespace {

constexpr int EchoConnections = 8;
constexpr int EchoRoundTripsPerConnection = 500;
// The size of a reply header, about what the service's round trips carry.
constexpr std::size_t EchoFrameBytes = 20;

// One connection's round trips, each added to us; false when the echo could not be set up.
bool EchoRoundTrips(std::vector<double>& us) {
    // Bound to the loopback address with port 0, so the kernel picks a free port; getsockname then
    // writes that port back into address for the client.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) ::close(listener);
        return false;
    }
    // The echo side accepts exactly one connection and sends back each 20-byte frame it reads; it
    // ends when the client closes, when a receive fails, or when a send comes up short.
    std::thread echo([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buffer[EchoFrameBytes];
        for (;;) {
            // MSG_WAITALL makes recv return only a whole frame, unless the peer closes or an error
            // occurs; zero or less ends the loop.
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_WAITALL);
            if (n <= 0 || ::send(fd, buffer, std::size_t(n), MSG_NOSIGNAL) != n) break;
        }
        ::close(fd);
    });
    testutil::TTestSocket client;
    const bool connected = client.Connect(ntohs(address.sin_port));
    if (connected) {
        const std::string frame(EchoFrameBytes, 'e');
        for (int i = 0; i < EchoRoundTripsPerConnection; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            // A failed send or read stops this connection's samples early, and the samples taken
            // so far are kept.
            if (!client.SendAll(frame.data(), frame.size()) || !client.ReadExact(frame.size())) break;
            us.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        // Closing makes the echo thread's recv return 0, so the join below returns.
        client.Close();
    } else {
        // Nobody will connect: wake the echo thread's accept.
        ::shutdown(listener, SHUT_RDWR);
    }
    echo.join();
    ::close(listener);
    return connected;
}

TEchoFigures MeasureEcho() {
    TEchoFigures figures;
    std::vector<double> all;
    std::vector<double> medians;
    for (int i = 0; i < EchoConnections; ++i) {
        std::vector<double> us;
        // One failed or empty connection returns figures still at -1, which LoopbackEchoBench
        // reports as an error.
        if (!EchoRoundTrips(us) || us.empty()) return figures;
        medians.push_back(Median(us));
        all.insert(all.end(), us.begin(), us.end());
    }
    // With 8 connections of 500 round trips each, this median is taken over up to 4000 samples.
    figures.MedianUs = Median(std::move(all));
    figures.FastestMedianUs = *std::min_element(medians.begin(), medians.end());
    figures.SlowestMedianUs = *std::max_element(medians.begin(), medians.end());
    return figures;
}

void LoopbackEchoBench(benchmark::State& state) {
    TEchoFigures figures;
    // LoopbackEcho measures only on its first call, so if another benchmark called it earlier,
    // this reports those same figures.
    for (auto _ : state)
        figures = LoopbackEcho();
    if (figures.MedianUs < 0) state.SkipWithError("loopback echo failed");
    state.counters["median_us"] = figures.MedianUs;
    state.counters["fastest_conn_median_us"] = figures.FastestMedianUs;
    state.counters["slowest_conn_median_us"] = figures.SlowestMedianUs;
}
BENCHMARK(LoopbackEchoBench)
    ->Name("LoopbackEcho")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

double Median(std::vector<double> samples) {
    if (samples.empty()) return -1;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

const TEchoFigures& LoopbackEcho() {
    // The function-local static is initialised once, even across threads, and a failed measurement
    // is kept just like a good one.
    static const TEchoFigures figures = MeasureEcho();
    return figures;
}

} // namespace benchnet
