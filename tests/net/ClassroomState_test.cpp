// Peer records, registers and the screen-mode globals.
#include "net/ClassroomState.h"
#include "net/DeviceServer.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <vector>

// The classroom globals outlive a single test, so they are reset both before and after each one.
class ClassroomState : public ::testing::Test {
protected:
    void SetUp() override { ResetClassroomStateForTests(); }
    void TearDown() override { ResetClassroomStateForTests(); }
};

TEST_F(ClassroomState, TeamMapWalksByUnsignedNumber) {
    for (int num : {5, -1, 0})
        FindOrAddTeam(num, 0, 0);
    // Numbers come back in unsigned 32-bit order: -1 is 0xFFFFFFFF as unsigned, so it sorts after
    // 5, and 0 comes first.
    EXPECT_EQ(AllTeamNumbers(), (std::vector<std::int32_t>{0, 5, -1}));
}

TEST_F(ClassroomState, CompareSetWalksAscendingSigned) {
    WriteScreenMode({smContrast, 0, {5, -1}});
    const TScreenModeState m = ReadScreenMode();
    EXPECT_EQ(m.Mode, smContrast);
    // The compare set is kept in signed order instead, so -1 comes before 5, unlike in the team
    // map.
    EXPECT_EQ(std::vector<std::int32_t>(m.Compare.begin(), m.Compare.end()),
              (std::vector<std::int32_t>{-1, 5}));
}

TEST_F(ClassroomState, StartValues) {
    const TScreenModeState m = ReadScreenMode();
    EXPECT_EQ(m.Mode, smIdle);
    EXPECT_EQ(m.Sync, 0);
    EXPECT_TRUE(m.Compare.empty());
    EXPECT_EQ(RunFlag.load(), 1);
    EXPECT_EQ(StatusTicks.load(), 0);
    EXPECT_TRUE(TeamScreenMapEmpty());
}

TEST_F(ClassroomState, FirstLoginKeepsItsScreenSize) {
    bool added = false;
    // A found record keeps its first size: the later 1280x720 is ignored. Adding a record does not
    // make it online.
    TTeamScreen* first = FindOrAddTeam(5, 1920, 1080, &added);
    EXPECT_TRUE(added);
    TTeamScreen* again = FindOrAddTeam(5, 1280, 720, &added);
    EXPECT_FALSE(added);
    EXPECT_EQ(first, again);
    EXPECT_EQ(again->W, 1920);
    EXPECT_EQ(again->H, 1080);
    EXPECT_EQ(TeamScreenMapSize(), 1u);
    EXPECT_FALSE(again->IsOnline());
    EXPECT_TRUE(OnlineTeams().empty());

    TProjectionist* p = FindOrAddProjectionist("a", "1", "10.0.0.5", &added);
    EXPECT_TRUE(added);
    // A second call with the same address but other names returns the existing record, which keeps
    // its first nickname.
    EXPECT_EQ(FindOrAddProjectionist("b", "2", "10.0.0.5", &added), p);
    EXPECT_FALSE(added);
    EXPECT_EQ(p->Nickname, "a");
}

TEST_F(ClassroomState, PushSequenceWrapsAtTheTop) {
    TTeamScreen* team = FindOrAddTeam(1, 0, 0);
    // The push counter is changed under the team's lock, as in the fanout tests.
    std::lock_guard lock(team->Lock);
    team->PushSeq = 2147483647;
    // TakePushSeq returns the current value and then steps the counter. From INT32_MAX, the step
    // wraps to INT32_MIN, which the next call returns.
    EXPECT_EQ(team->TakePushSeq(), 2147483647);
    EXPECT_EQ(team->PushSeq, -2147483647 - 1);
    EXPECT_EQ(team->TakePushSeq(), -2147483647 - 1);
}

TEST_F(ClassroomState, OnlyARealChangeOfTheRegisterRaisesItsGeneration) {
    // Caches of what the register shows key on its generation; every request of a logged-in
    // device binds its record again, which must not make them stale.
    int pair[2];
    // A socket pair gives two real connected descriptors, so two distinct TDeviceConnection
    // objects can exist without a server.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto first = std::make_shared<TDeviceConnection>(pair[0], 1000);
    auto second = std::make_shared<TDeviceConnection>(pair[1], 1000);
    TTeamScreen* team = FindOrAddTeam(1, 0, 0);
    TTeamScreen* other = FindOrAddTeam(2, 0, 0);
    // The register's generation is read through ReadScreenMode's out-parameter.
    auto generation = [] {
        std::uint64_t g = 0;
        ReadScreenMode(g);
        return g;
    };
    struct TStep {
        const char* What;
        std::function<void()> Do;
        bool Raises;
    };
    // The steps run in order, and each one starts from the state the step before it left.
    const TStep steps[] = {
        {"first bind", [&] { BindRecord(nullptr, team, first, "10.0.0.1"); }, true},
        {"the same again", [&] { BindRecord(team, team, first, "10.0.0.1"); }, false},
        {"a new address", [&] { BindRecord(team, team, first, "10.0.0.2"); }, true},
        {"another connection", [&] { BindRecord(team, team, second, "10.0.0.2"); }, true},
        {"the connection names another record", [&] { BindRecord(team, other, second, "10.0.0.2"); }, true},
        {"unbound from a connection not its own", [&] { UnbindRecordIfBoundTo(other, first.get()); }, false},
        {"unbound", [&] { UnbindRecordIfBoundTo(other, second.get()); }, true},
    };
    for (const TStep& step : steps) {
        const std::uint64_t before = generation();
        step.Do();
        EXPECT_EQ(generation() != before, step.Raises) << step.What;
    }
    // The rebinding to the other record left team unbound, and the last unbind left the other
    // record unbound too.
    EXPECT_FALSE(team->IsOnline());
    EXPECT_FALSE(other->IsOnline());
}
