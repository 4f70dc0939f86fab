// How soon both ports of the network answer again after a burst of connections ran their
// process out of descriptors. The device service and the controller link run in a child
// process under a low descriptor limit (the test helper net_service_child), so the burst
// never starves the benchmark itself. Figures, from the moment the last connection of the
// burst is closed: a new controller's first state frame, and a new device's heart-beat reply.
#include "bench/net/Echo.h"
#include "net/NetConstants.h"
#include "tests/common/CtrlClient.h"
#include "tests/common/Daemon.h"
#include "tests/common/DeviceClient.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
using namespace testutil;

constexpr const char* ChildDescriptorLimit = "256";
// Far more than the child's descriptors: a fifth of them on the controller port.
constexpr int BurstDeviceConnections = 400;
constexpr int BurstControllerConnections = 100;
constexpr int BurstEveryNthIsController = 5;
constexpr auto BurstHoldTime = std::chrono::seconds(1);
// Each attempt waits at most this long for its answer; a failed one is retried after a
// short pause until the recovery limit.
constexpr int AttemptWaitMs = 500;
constexpr auto RetryPause = std::chrono::milliseconds(2);
constexpr auto RecoveryLimit = std::chrono::seconds(30);
constexpr std::int32_t ProbeSeq = 77;

// Milliseconds from start until attempt() succeeds; -1 when it never does within the limit.
double MsUntil(TClock::time_point start, const std::function<bool()>& attempt) {
    while (TClock::now() - start < RecoveryLimit) {
        if (attempt()) return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
        std::this_thread::sleep_for(RetryPause);
    }
    return -1;
}

bool ControllerServed(std::uint16_t port) {
    TCtrlClient controller;
    return controller.Connect(port) && controller.ReadState(AttemptWaitMs).has_value();
}

bool DeviceServed(std::uint16_t port) {
    TDeviceClient device;
    if (!device.Connect(port) || !device.SendRequest(CmdHeartBeat, ProbeSeq)) return false;
    const auto reply = device.ReadReply(AttemptWaitMs);
    return reply && reply->Cmd == CmdHeartBeat && reply->Seq == ProbeSeq;
}

// Descriptors a process of ours has open; -1 when they cannot be listed.
int OpenDescriptors(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error);
    if (error) return -1;
    int n = 0;
    for (const auto& entry : it) {
        (void)entry;
        ++n;
    }
    return n;
}

void RecoveryAfterDescriptorBurst(benchmark::State& state) {
    for (auto _ : state) {
        TDaemon child = StartDaemonWithReadyLine({RUD_NET_SERVICE_CHILD, ChildDescriptorLimit});
        const QList<QByteArray> ports = child.Line.split(' ');
        if (ports.size() != 2) {
            StopDaemon(child);
            state.SkipWithError("the service process did not start");
            return;
        }
        const auto devicePort = static_cast<std::uint16_t>(ports[0].toUInt());
        const auto ctrlPort = static_cast<std::uint16_t>(ports[1].toUInt());

        int connected = 0;
        int childDescriptors = -1;
        {
            std::vector<std::unique_ptr<TTestSocket>> burst;
            for (int i = 0; i < BurstDeviceConnections + BurstControllerConnections; ++i) {
                auto client = std::make_unique<TTestSocket>();
                if (client->Connect(i % BurstEveryNthIsController == 0 ? ctrlPort : devicePort))
                    burst.push_back(std::move(client));
            }
            connected = int(burst.size());
            std::this_thread::sleep_for(BurstHoldTime);
            childDescriptors = OpenDescriptors(child.Pid);
        }
        const auto closed = TClock::now();
        double controllerMs = -1;
        std::thread controller(
            [&] { controllerMs = MsUntil(closed, [&] { return ControllerServed(ctrlPort); }); });
        const double deviceMs = MsUntil(closed, [&] { return DeviceServed(devicePort); });
        controller.join();
        StopDaemon(child);

        if (controllerMs < 0 || deviceMs < 0) state.SkipWithError("a port did not recover");
        state.counters["burst_connected"] = connected;
        state.counters["child_fds_in_burst"] = childDescriptors;
        state.counters["controller_recovery_ms"] = controllerMs;
        state.counters["device_recovery_ms"] = deviceMs;
        state.counters["echo_median_us"] = benchnet::LoopbackEchoMedianUs();
    }
}
BENCHMARK(RecoveryAfterDescriptorBurst)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
