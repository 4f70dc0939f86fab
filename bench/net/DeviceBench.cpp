// The device service over loopback with N logged-in teams: the round trip of HEART_BEAT and
// of GET_TEAM_SCREEN_STATUS (median and 99th percentile per request, in microseconds), and
// the memory one open connection costs the process (server side and client socket).
#include "data/Team.pb.h"
#include "net/ClassroomState.h"
#include "net/TeamDm.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int ConnectionsForMemory = 500;

class TClient {
public:
    explicit TClient(std::uint16_t port) {
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("connect failed");
        int one = 1;
        ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~TClient() { ::close(Fd); }
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;

    // One request, one reply; false on any failure.
    bool RoundTrip(std::int32_t cmd, std::int32_t seq, const std::string& body) {
        std::string out;
        AppendRequestHeader(out, {cmd, seq, 0, std::int32_t(body.size()), 0});
        out += body;
        if (::send(Fd, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) return false;
        char head[ReplyHeaderBytes];
        if (!Read(head, sizeof head) || GetInt32BE(head + 4) != seq) return false;
        const std::int32_t length = GetInt32BE(head + 12) + GetInt32BE(head + 16);
        Buffer.resize(std::size_t(std::max(length, 0)));
        return Read(Buffer.data(), Buffer.size());
    }

private:
    bool Read(char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t r = ::recv(Fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }
    int Fd = -1;
    std::string Buffer;
};

// A service with n teams logged in, each on its own connection.
struct TService {
    explicit TService(int n) {
        ResetClassroomStateForTests();
        TTeamDmOptions o;
        o.Port = 0;
        o.StartWatchdog = false;
        o.RegisterStandardHandlers = false;
        Dm = std::make_unique<TTeamDm>(o);
        // The login without its post-login pushes (they would flood clients that only read
        // replies); the status query is the service's own.
        Dm->RegisterHandler(
            CmdTeamLogin, rud3::TeamLoginReq::descriptor(),
            MakeRecvCallback([](const QString&, TUserBase*& user, google::protobuf::Message* request,
                                QIODevice*, std::unique_ptr<google::protobuf::Message>& response,
                                std::unique_ptr<QStringList>&) {
                auto* req = static_cast<rud3::TeamLoginReq*>(request);
                user = FindOrAddTeam(req->num(), req->w(), req->h());
                auto res = std::make_unique<rud3::TeamLoginRes>();
                res->set_num(0);
                response = std::move(res);
            }));
        Dm->OnGetTeamScreenStatus();
        Dm->Server().Activate();
        for (int i = 0; i < n; ++i) {
            Clients.push_back(std::make_unique<TClient>(Dm->ServerPort()));
            rud3::TeamLoginReq req;
            req.set_num(i + 1);
            req.set_w(1920);
            req.set_h(1080);
            if (!Clients.back()->RoundTrip(CmdTeamLogin, 1, req.SerializeAsString()))
                throw std::runtime_error("login failed");
        }
        // The largest status: the main screen shared, every online team listed.
        WriteScreenMode({smShare, 0, {}});
    }
    ~TService() {
        Clients.clear();
        Dm.reset();
        ResetClassroomStateForTests();
    }
    std::unique_ptr<TTeamDm> Dm;
    std::vector<std::unique_ptr<TClient>> Clients;
};

void RoundTrips(benchmark::State& state, std::int32_t cmd) {
    TService service(int(state.range(0)));
    std::vector<double> micros;
    micros.reserve(1 << 16);
    std::size_t next = 0;
    std::int32_t seq = 1;
    for (auto _ : state) {
        TClient& c = *service.Clients[next++ % service.Clients.size()];
        const auto start = std::chrono::steady_clock::now();
        if (!c.RoundTrip(cmd, ++seq, {})) {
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
        ResetClassroomStateForTests();
        TTeamDmOptions o;
        o.Port = 0;
        o.StartWatchdog = false;
        TTeamDm dm(o);
        dm.Server().Activate();
        // One connection first so that lazily made things are counted once, not per connection.
        TClient warm(dm.ServerPort());
        warm.RoundTrip(CmdHeartBeat, 1, {});
        const auto before = MemoryKb();
        std::vector<std::unique_ptr<TClient>> clients;
        for (int i = 0; i < ConnectionsForMemory; ++i) {
            clients.push_back(std::make_unique<TClient>(dm.ServerPort()));
            clients.back()->RoundTrip(CmdHeartBeat, 1, {}); // its thread is up and has served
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

int main(int argc, char** argv) {
    // Two sockets and a thread per connection: make room for 500 of them.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
