// Pushes and logins over loopback: how long a push takes to reach every online team, and
// how many complete team logins the service takes per second.
//
//   PushFanOut/N   EmitToTeamAll to the last byte received by the last of N teams
//   FullLogin      connect, TEAM_LOGIN, its reply and the first team list; logins/s
#include "data/Team.pb.h"
#include "net/ClassroomState.h"
#include "net/NetConstants.h"
#include "net/Pushes.h"
#include "net/TeamDm.h"

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <google/protobuf/message.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int BenchWaitMs = 10000;
constexpr std::int32_t BenchPushCmd = CmdPushTeamScreenStatus;

int ConnectFrom(std::uint16_t port, int index) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // 127.1.x.y: an address of its own per device.
    local.sin_addr.s_addr =
        htonl((127u << 24) | (1u << 16) | (std::uint32_t(index / 250) << 8) | std::uint32_t(index % 250 + 1));
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void PutBE(std::string& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(u >> shift));
}

bool SendLogin(int fd, std::int32_t num, std::int32_t seq) {
    rud3::TeamLoginReq req;
    req.set_num(num);
    req.set_w(1920);
    req.set_h(1080);
    const std::string body = req.SerializeAsString();
    std::string frame;
    PutBE(frame, CmdTeamLogin);
    PutBE(frame, seq);
    PutBE(frame, static_cast<std::int32_t>(body.size()));
    PutBE(frame, 0);
    frame += body;
    return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

bool ReadExact(int fd, char* dst, std::size_t n) {
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, BenchWaitMs) <= 0) return false;
        const ssize_t r = ::recv(fd, dst, n, 0);
        if (r <= 0) return false;
        dst += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

std::int32_t GetBE(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::int32_t>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                     (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]});
}

// Reads one frame (reply or push, told by its command); returns its command or 0.
std::int32_t ReadFrame(int fd) {
    char head[20];
    if (!ReadExact(fd, head, 4)) return 0;
    const std::int32_t cmd = GetBE(head);
    const bool push = cmd == CmdPushTeamScreen || cmd == CmdPushTeamScreenStatus;
    const std::size_t rest = push ? 12 : 16;
    if (!ReadExact(fd, head + 4, rest)) return 0;
    const std::int32_t body = GetBE(head + 4 + rest - 8);
    const std::int32_t extra = GetBE(head + 4 + rest - 4);
    std::string skip(static_cast<std::size_t>(std::max(0, body) + std::max(0, extra)), '\0');
    if (!skip.empty() && !ReadExact(fd, skip.data(), skip.size())) return 0;
    return cmd;
}

TTeamDmOptions BenchOptions(bool standardHandlers) {
    TTeamDmOptions options;
    options.Port = 0;
    options.StartWatchdog = false;
    options.RegisterStandardHandlers = standardHandlers;
    // Post-login threads would otherwise pile up behind their 3 s wait.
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
    ResetClassroomStateForTests();
    TTeamDm service(BenchOptions(false));
    // A bare login: bound, no post-login lists in the measurement.
    service.RegisterHandler(
        CmdTeamLogin, rud3::TeamLoginReq::descriptor(),
        MakeRecvCallback([](const QString&, TUserBase*& user, google::protobuf::Message* request, QIODevice*,
                            std::unique_ptr<google::protobuf::Message>&, std::unique_ptr<QStringList>&) {
            user = FindOrAddTeam(static_cast<rud3::TeamLoginReq*>(request)->num(), 0, 0);
        }));
    service.Server().Activate();
    std::vector<int> fds;
    for (int i = 0; i < teams; ++i) {
        const int fd = ConnectFrom(service.ServerPort(), i);
        if (fd < 0 || !SendLogin(fd, i + 1, i) || ReadFrame(fd) != CmdTeamLoginReply) {
            state.SkipWithError("login failed");
            return;
        }
        fds.push_back(fd);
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
        service.EmitToTeamAll(BenchPushCmd, std::move(message), nullptr);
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
    for (int fd : fds)
        ::close(fd);
    service.StopWatchdog();
}

void FullLogin(benchmark::State& state) {
    ResetClassroomStateForTests();
    TTeamDm service(BenchOptions(true));
    service.Server().Activate();
    std::int64_t logins = 0;
    for (auto _ : state) {
        const int index = static_cast<int>(logins % 500);
        const int fd = ConnectFrom(service.ServerPort(), index);
        if (fd < 0 || !SendLogin(fd, index + 1, static_cast<std::int32_t>(logins)) ||
            ReadFrame(fd) != CmdTeamLoginReply || ReadFrame(fd) != CmdPushTeamScreen) {
            state.SkipWithError("login failed");
            if (fd >= 0) ::close(fd);
            break;
        }
        ::close(fd);
        ++logins;
    }
    state.SetItemsProcessed(logins);
    service.StopWatchdog();
}

} // namespace

BENCHMARK(PushFanOut)->Arg(12)->Arg(60)->Arg(500)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(FullLogin)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
