// The tray menu's exit item: the Room is asked first; only an answer in time lets the
// shell stop the siblings it started and end the event loop. Each case ends the
// application's loops, so each runs in a process of its own (ctest runs them one by one).
#include "core/Suite.h"
#include "core/ZoDisplay.h"
#include "platform/Displays.h"
#include "res/ResImages.h"
#include "shell/bar/BtnForm.h"
#include "shell/main/NavMainForm.h"
#include "shell/siblings/Siblings.h"
#include "tests/common/TestUtil.h"
#include "tests/shell/SiblingFakes.h"

#include <QAction>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using namespace siblingfakes;

namespace {

// What a loop returns when the exit item left it running.
constexpr int StillRunningCode = 7;

class ExitItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
        UseOnePrimaryDisplay(96.0);
        Form = std::make_unique<TNavMainForm>();
        // The bar's Room poll would add its status queries to the Room's log.
        BtnForm->HideTimer->stop();
        Folder.AddSibling("Zoair.exe");
        Folder.AddSibling("Quadrix.exe");
        StartZoair(Folder.Path());
        StartQuadrix(Folder.Path());
        Zoair = ZoairExecInfo;
        Console = QuadrixExecInfo;
        ASSERT_NE(Zoair, nullptr);
        ASSERT_NE(Console, nullptr);
    }
    void TearDown() override {
        for (const auto& p : {Zoair, Console})
            if (p) p->Terminate();
        Form.reset();
        SetMonitorSource({});
    }

    // Picks the exit item inside a running event loop; returns the loop's exit code.
    int PickExitInLoop() {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            Form->ExitMi->trigger();
            // Reached only when the exit item did not end the loop.
            QTimer::singleShot(0, &loop, [&] { loop.exit(StillRunningCode); });
        });
        return loop.exec();
    }

    TProgramFolder Folder;
    std::unique_ptr<TNavMainForm> Form;
    std::shared_ptr<TProcess> Zoair, Console;
};

TEST_F(ExitItemTest, ARoomAnsweringInTimeEndsTheShellAfterStoppingItsSiblings) {
    TFakewin room(FakewinWindow(RoomWindowClass, RoomWindowCaption, {"--delay-ms", "50"}));
    ASSERT_TRUE(room.WaitReady());
    EXPECT_EQ(PickExitInLoop(), 0);
    EXPECT_FALSE(Zoair->IsRunning());
    EXPECT_FALSE(Console->IsRunning());
    EXPECT_EQ(ZoairExecInfo, nullptr);
    EXPECT_TRUE(room.Running()); // the Room ends itself
    const auto messages = room.Lines();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["wParam"].toInt(), int(ROOM_REQUEST_EXIT));
}

TEST_F(ExitItemTest, ARoomAnsweringTooLateKeepsTheShellRunning) {
    TFakewin room(FakewinWindow(RoomWindowClass, RoomWindowCaption, {"--delay-ms", "400"}));
    ASSERT_TRUE(room.WaitReady());
    EXPECT_EQ(PickExitInLoop(), StillRunningCode);
    EXPECT_TRUE(Zoair->IsRunning());
    EXPECT_TRUE(Console->IsRunning());
    EXPECT_NE(NavMainForm, nullptr);
}

TEST_F(ExitItemTest, WithoutARoomTheShellEndsAtOnce) {
    EXPECT_EQ(PickExitInLoop(), 0);
    EXPECT_FALSE(Zoair->IsRunning());
    EXPECT_FALSE(Console->IsRunning());
}

} // namespace
