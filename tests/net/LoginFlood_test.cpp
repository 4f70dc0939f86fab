// A flood of logins costs queue entries, not threads: the steps after each login run on
// the service's one scheduler, and broadcasts need no thread of their own.
#include "tests/common/ServiceFixture.h"

#include <QFile>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace testutil;

namespace {

int ThreadsNow() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
    return -1;
}

class LoginFlood : public TServiceFixture {};

} // namespace

TEST_F(LoginFlood, PipelinedLoginsKeepTheThreadCountBounded) {
    constexpr int Logins = 500;
    constexpr int Teams = 50;
    // The pool's workers, the scheduler, the connection's thread, the sampler and some room.
    constexpr int ExtraThreadsAllowed = PoolMaxWorkers + 10;
    auto device = Connect();
    const int before = ThreadsNow();
    std::atomic<bool> sampling{true};
    std::atomic<int> peak{before};
    std::thread sampler([&] {
        while (sampling.load()) {
            const int now = ThreadsNow();
            if (now > peak.load()) peak.store(now);
            std::this_thread::yield();
        }
    });
    std::string flood;
    for (int i = 0; i < Logins; ++i) {
        const std::string body = LoginBody(1 + i % Teams);
        AppendRequestHeader(flood, {CmdTeamLogin, i, 0, static_cast<std::int32_t>(body.size()), 0});
        flood += body;
    }
    ASSERT_TRUE(device->Send(flood));
    for (int i = 0; i < Logins; ++i) {
        const auto reply = device->ReadReply();
        ASSERT_TRUE(reply && reply->Cmd == CmdTeamLoginReply && reply->Seq == i) << i;
    }
    EXPECT_TRUE(WaitPostLogins(Logins));
    sampling.store(false);
    sampler.join();
    EXPECT_LE(peak.load() - before, ExtraThreadsAllowed) << "before " << before << ", peak " << peak.load();
}
