// Peer records, registers and the screen-mode globals.
#include "net/ClassroomState.h"

#include <gtest/gtest.h>
#include <vector>

class ClassroomState : public ::testing::Test {
protected:
    void SetUp() override { ResetClassroomStateForTests(); }
    void TearDown() override { ResetClassroomStateForTests(); }
};

TEST_F(ClassroomState, TeamMapWalksByUnsignedNumber) {
    for (int num : {5, -1, 0})
        FindOrAddTeam(num, 0, 0);
    EXPECT_EQ(AllTeamNumbers(), (std::vector<std::int32_t>{0, 5, -1}));
}

TEST_F(ClassroomState, CompareSetWalksAscendingSigned) {
    WriteScreenMode({smContrast, 0, {5, -1}});
    const TScreenModeState m = ReadScreenMode();
    EXPECT_EQ(m.Mode, smContrast);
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
    EXPECT_EQ(FindOrAddProjectionist("b", "2", "10.0.0.5", &added), p);
    EXPECT_FALSE(added);
    EXPECT_EQ(p->Nickname, "a");
}

TEST_F(ClassroomState, PushSequenceWrapsAtTheTop) {
    TTeamScreen* team = FindOrAddTeam(1, 0, 0);
    std::lock_guard lock(team->Lock);
    team->PushSeq = 2147483647;
    EXPECT_EQ(team->TakePushSeq(), 2147483647);
    EXPECT_EQ(team->PushSeq, -2147483647 - 1);
    EXPECT_EQ(team->TakePushSeq(), -2147483647 - 1);
}
