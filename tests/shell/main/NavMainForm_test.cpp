// The hidden main form: the bar's bitmaps, the tray menu's place, the shell-command tables
// and the window procedure as the sibling programs reach it over the window bus.
#include "board/ui/BoardForm.h"
#include "core/Files.h"
#include "core/Resources.h"
#include "core/Suite.h"
#include "core/ZoDisplay.h"
#include "platform/Displays.h"
#include "platform/Scale.h"
#include "platform/WindowBus.h"
#include "res/ImageNames.h"
#include "res/ResImages.h"
#include "shell/bar/BtnForm.h"
#include "shell/bar/MainBtnBmps.h"
#include "shell/main/AboutForm.h"
#include "shell/main/NavMainForm.h"
#include "shell/main/ShellTexts.h"
#include "tests/common/TestUtil.h"
#include "tests/shell/SiblingFakes.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace siblingfakes;

namespace {

constexpr int LogWaitMs = 5000;

TEST(BarAssets, SuffixStepsAt150200And300) {
    const struct {
        int Percent;
        const char* Suffix;
    } cases[] = {{100, "_10"}, {125, "_10"}, {149, "_10"}, {150, "_15"}, {175, "_15"}, {199, "_15"},
                 {200, "_20"}, {250, "_20"}, {299, "_20"}, {300, "_30"}, {400, "_30"}};
    for (const auto& c : cases)
        EXPECT_EQ(BarAssetSuffix(c.Percent), c.Suffix) << c.Percent;
}

TEST(BarAssets, ResourceNamesAreButtonSuffixState) {
    EXPECT_EQ(MainBtnResName(MainBtnMin, 1, "_15"), "MB_MIN_15_OVER");
    EXPECT_EQ(MainBtnResName(MainBtnAnnotate, 0, "_15"), "MB_ANNOTATE_15_NORMAL");
    EXPECT_EQ(MainBtnResName(MainBtnRud, 0, "_10"), "MB_RUD_10_NORMAL");
    EXPECT_EQ(MainBtnResName(MainBtnTeam, 1, "_30"), "MB_TEAM_30_OVER");
}

TEST(BarAssets, TheTableHoldsTheSetOfTheScale) {
    InitResImages();
    // The image list's size of a named image (each set has its own pixel size).
    const auto listedSize = [](const QString& name) {
        for (const ResImageEntry& image : ResImages)
            if (QString::fromUtf8(image.Name.data(), qsizetype(image.Name.size())) == name)
                return QSize(image.Width, image.Height);
        return QSize();
    };
    const struct {
        int Percent;
        const char* Suffix;
    } cases[] = {{149, "_10"}, {150, "_15"}, {250, "_20"}, {400, "_30"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Percent);
        LoadMainBtnBmps(c.Percent);
        for (int button = 0; button < MainBtnCount; ++button)
            for (int state = 0; state < MainBtnStateCount; ++state) {
                const QString name =
                    QString::fromUtf8(MainBtnNames[button]) + c.Suffix + MainBtnStateNames[state];
                EXPECT_EQ(MainBtnBmps[button][state], LoadResBitmap(name)) << name.toStdString();
                EXPECT_EQ(MainBtnBmps[button][state].size(), listedSize(name)) << name.toStdString();
            }
    }
    // Normal and hover differ, so a swapped column shows.
    LoadMainBtnBmps(150);
    EXPECT_EQ(MainBtnBmps[MainBtnMin][1], LoadResBitmap("MB_MIN_15_OVER"));
    EXPECT_NE(MainBtnBmps[MainBtnMin][0], MainBtnBmps[MainBtnMin][1]);
}

TEST(TrayPopup, OpensSixtyLogicalPixelsAboveThePointer) {
    const struct {
        QPoint Physical;
        int Percent;
        QPoint Logical;
    } cases[] = {
        {{1500, 1000}, 150, {1000, 606}},
        {{1001, 1001}, 150, {667, 607}}, // 667.33 and 667.33 - 60, truncated
        {{10, 10}, 100, {10, -50}},
        {{-300, 200}, 200, {-150, 40}}, // a display left of the primary truncates toward zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrayPopupLogicalPos(c.Physical, c.Percent), c.Logical)
            << c.Physical.x() << "," << c.Physical.y() << " at " << c.Percent;
}

TEST(ShellCommandTables, PlaceBarLines) {
    const QRect monitor(0, 0, 1920, 1080);
    const QRect work(0, 0, 1920, 1040);
    const struct {
        LPARAM Where;
        std::optional<int> Line;
    } cases[] = {{BAR_AT_MONITOR_BOTTOM, 1080},
                 {BAR_ABOVE_CONSOLE, 859},
                 {BAR_AT_WORK_BOTTOM, 1040},
                 {0, std::nullopt},
                 {4, std::nullopt},
                 {7, std::nullopt},
                 {-1, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(PlaceBarLine(c.Where, monitor, work), c.Line) << c.Where;
    // The rectangles' own top counts (a work area below a top panel).
    EXPECT_EQ(PlaceBarLine(BAR_AT_WORK_BOTTOM, monitor, QRect(0, 30, 1920, 1010)), 1040);
}

TEST(ShellCommandTables, HideBarVisibility) {
    const struct {
        LPARAM Hidden;
        bool Collapsed;
        TBarVisibility Result;
    } cases[] = {
        {1, false, {false, false}}, {1, true, {false, false}}, {7, false, {false, false}},
        {0, false, {true, true}},   {0, true, {false, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HideBarVisibility(c.Hidden, c.Collapsed), c.Result) << c.Hidden << " " << c.Collapsed;
}

// A 150 % primary display of 1920 x 1080 physical pixels (1280 x 720 logical), work area
// 40 pixels shorter (1280 x 693 logical).
class NavMainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
        InitResImages();
        WM_ZELMO_RUD = RegisterWindowMessage(QString::fromUtf8(ZelmoRudName));
        UseOnePrimaryDisplay(144.0);
        Form = std::make_unique<TNavMainForm>();
        // The bar's own timer polls the Room program and fades the bar: it would talk to the
        // fake Room and change the bar while these tests look at the main form's commands.
        BtnForm->HideTimer->stop();
        Nav = Form->Wnd();
    }
    void TearDown() override {
        Form.reset();
        SetMonitorSource({});
    }

    // The program folder is this test program's, shared by the tests that ctest runs side by
    // side: only the one test that needs the snapshot writes or removes it.
    static QString Snapshot() { return GetAppPath() + "tmp.jpg"; }

    // A message as a sibling sends it: through the window's bus handler.
    LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam) {
        LRESULT result = -1;
        EXPECT_TRUE(SendMessageTimeout(Nav, msg, wParam, lParam, 1000, &result));
        return result;
    }
    LRESULT Command(WPARAM code, LPARAM lParam) { return Send(WM_SHELL_COMMAND, code, lParam); }

    // Everything the window forwarded to room has arrived once a marker posted after it did.
    static std::vector<QJsonObject> Settled(TFakewin& room, const HWND& roomWnd) {
        constexpr UINT MarkerMsg = WM_USER + 999;
        // Each marker is told apart by its lParam: an earlier one already stands last in the log.
        static int markerSerial = 0;
        const int marker = ++markerSerial;
        EXPECT_TRUE(PostMessage(roomWnd, MarkerMsg, 0, marker));
        std::vector<QJsonObject> messages;
        EXPECT_TRUE(testutil::WaitFor(
            [&] {
                messages = room.Lines();
                return !messages.empty() && messages.back()["msg"].toInt() == int(MarkerMsg) &&
                       messages.back()["lParam"].toInt() == marker;
            },
            LogWaitMs));
        std::vector<QJsonObject> forwarded;
        for (const QJsonObject& m : messages)
            if (m["msg"].toInt() != int(MarkerMsg)) forwarded.push_back(m);
        return forwarded;
    }

    struct TBarState {
        int Top;
        bool Layout;
        bool Hide;
        bool RoomAlive;
        bool operator==(const TBarState&) const = default;
    };
    static TBarState Bar() {
        return {BtnForm->Top(), !BtnForm->BtnLayout->isHidden(), !BtnForm->HideImage->isHidden(),
                BtnForm->RoomAlive()};
    }

    std::unique_ptr<TNavMainForm> Form;
    HWND Nav;
};

TEST_F(NavMainFormTest, IsFoundOnTheBusButNeverShown) {
    ASSERT_TRUE(Nav);
    EXPECT_EQ(FindWindow(NavMainFormClass, NavMainFormCaption), Nav);
    EXPECT_EQ(NavMainForm, Form.get());
    EXPECT_FALSE(IsWindowVisible(Nav));
    Form->show();
    EXPECT_FALSE(Form->isVisible());
    ASSERT_NE(BoardForm, nullptr);
    ASSERT_NE(BtnForm, nullptr);
    EXPECT_FALSE(BoardForm->isVisible());
    EXPECT_EQ(Form->pos(), QPoint(0, 0));
    ASSERT_NE(Form->TrayMenu, nullptr);
    EXPECT_EQ(Form->AboutMi->text(), QString::fromUtf8("关于..."));
    EXPECT_EQ(Form->ExitMi->text(), QString::fromUtf8("退出"));
}

TEST_F(NavMainFormTest, StartUpShowsTheBarAfterTheDelay) {
    // The test program's folder holds no sibling: the start-up step only shows the bar.
    ASSERT_FALSE(BtnForm->isVisible());
    EXPECT_TRUE(testutil::WaitFor([] { return BtnForm && BtnForm->isVisible(); }, LogWaitMs));
    EXPECT_TRUE(IsWindowVisible(FindWindow("FMTBtnForm", QString::fromUtf8("按钮窗口"))));
}

TEST_F(NavMainFormTest, TheBarHidesAndShowsThroughItsWindow) {
    // The desktop snapshot and other programs hide the bar by its window; the widget itself
    // must go, or it would be in the picture.
    ASSERT_TRUE(testutil::WaitFor([] { return BtnForm && BtnForm->isVisible(); }, LogWaitMs));
    const HWND bar = FindWindow("FMTBtnForm", QString::fromUtf8("按钮窗口"));
    ASSERT_TRUE(bar);
    const struct {
        int Cmd;
        bool Visible;
    } steps[] = {{SW_HIDE, false}, {SW_SHOW, true}, {SW_HIDE, false}, {SW_SHOWNORMAL, true}};
    for (const auto& s : steps) {
        EXPECT_TRUE(ShowWindow(bar, s.Cmd)) << s.Cmd;
        EXPECT_EQ(BtnForm->isVisible(), s.Visible) << s.Cmd;
        EXPECT_EQ(IsWindowVisible(bar), s.Visible) << s.Cmd;
    }
    // From another thread the same request is carried out on the main thread.
    bool delivered = false;
    std::thread other([&] { delivered = ShowWindow(bar, SW_HIDE); });
    EXPECT_TRUE(testutil::WaitFor([] { return !BtnForm->isVisible(); }, LogWaitMs));
    other.join();
    EXPECT_TRUE(delivered);
    EXPECT_FALSE(IsWindowVisible(bar));
}

TEST_F(NavMainFormTest, PlaceBarMovesTheBarsBottomOntoTheLine) {
    const int height = BtnForm->Height();
    const struct {
        LPARAM Where;
        int Top;
    } cases[] = {{BAR_AT_MONITOR_BOTTOM, 720 - height},
                 {BAR_ABOVE_CONSOLE, 693 - 181 - height},
                 {BAR_AT_WORK_BOTTOM, 693 - height}};
    for (const auto& c : cases) {
        EXPECT_EQ(Command(SHELL_PLACE_BAR, c.Where), 0);
        EXPECT_EQ(BtnForm->Top(), c.Top) << c.Where;
        EXPECT_EQ(BtnForm->y(), ToPhysical(c.Top, 150)) << c.Where;
    }
    const TBarState before = Bar();
    Command(SHELL_PLACE_BAR, 7);
    EXPECT_EQ(Bar(), before);
}

TEST_F(NavMainFormTest, HideBarSetsTheBarAndIsForwardedToTheRoomWithItsLParam) {
    TFakewin room(FakewinWindow(RoomWindowClass, RoomWindowCaption));
    ASSERT_TRUE(room.WaitReady());
    const HWND roomWnd = FindWindow(RoomWindowClass, RoomWindowCaption);

    EXPECT_EQ(Command(SHELL_HIDE_BAR, 7), 0);
    EXPECT_FALSE(Bar().Layout);
    EXPECT_FALSE(Bar().Hide);
    auto forwarded = Settled(room, roomWnd);
    ASSERT_EQ(forwarded.size(), 1u);
    EXPECT_EQ(forwarded[0]["msg"].toInt(), int(WM_ROOM_COMMAND));
    EXPECT_EQ(forwarded[0]["wParam"].toInt(), int(ROOM_BAR_HIDDEN));
    EXPECT_EQ(forwarded[0]["lParam"].toInt(), 7);

    // Lifted on a collapsed bar: only the collapse button comes back.
    BtnForm->Collapsed = true;
    Command(SHELL_HIDE_BAR, 0);
    EXPECT_FALSE(Bar().Layout);
    EXPECT_TRUE(Bar().Hide);
    BtnForm->Collapsed = false;
    Command(SHELL_HIDE_BAR, 0);
    EXPECT_TRUE(Bar().Layout);
    EXPECT_TRUE(Bar().Hide);
    forwarded = Settled(room, roomWnd);
    ASSERT_EQ(forwarded.size(), 3u);
    EXPECT_EQ(forwarded[1]["lParam"].toInt(), 0);
    EXPECT_EQ(forwarded[2]["lParam"].toInt(), 0);
}

TEST_F(NavMainFormTest, HideBarWithoutARoomWindowOnlyChangesTheBar) {
    // The Room is found by its caption: a window of its class with another caption is not it.
    TFakewin other(FakewinWindow(RoomWindowClass, "NotTheRoom"));
    ASSERT_TRUE(other.WaitReady());
    const HWND otherWnd = FindWindow(RoomWindowClass, "NotTheRoom");
    Command(SHELL_HIDE_BAR, 1);
    EXPECT_FALSE(Bar().Layout);
    EXPECT_FALSE(Bar().Hide);
    EXPECT_TRUE(Settled(other, otherWnd).empty());
}

TEST_F(NavMainFormTest, RoomAliveSetsTheBarsFlag) {
    Command(SHELL_ROOM_ALIVE, 5);
    EXPECT_TRUE(BtnForm->RoomAlive());
    Command(SHELL_ROOM_ALIVE, 0);
    EXPECT_FALSE(BtnForm->RoomAlive());
}

TEST_F(NavMainFormTest, OtherMessagesChangeNothingAndAnswerZero) {
    TFakewin room(FakewinWindow(RoomWindowClass, RoomWindowCaption));
    ASSERT_TRUE(room.WaitReady());
    const HWND roomWnd = FindWindow(RoomWindowClass, RoomWindowCaption);
    TDialogScope dialogs;
    const TBarState before = Bar();
    const struct {
        UINT Msg;
        WPARAM WParam;
        LPARAM LParam;
    } cases[] = {
        {WM_SHELL_COMMAND, SHELL_SET_FLAG3, 1},
        {WM_SHELL_COMMAND, SHELL_SET_FLAG5, 1},
        {WM_SHELL_COMMAND, 6, 1},
        {WM_SHELL_COMMAND, 1000, 1},
        {WM_TRAY_NOTIFY, 1, WM_MOUSEMOVE},
        {WM_ZELMO_RUD, 0, 0},
        {WM_USER + 2, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Send(c.Msg, c.WParam, c.LParam), 0) << c.Msg << " " << c.WParam;
    EXPECT_EQ(Bar(), before);
    EXPECT_FALSE(Form->TrayMenu->isVisible());
    EXPECT_TRUE(Settled(room, roomWnd).empty());
    EXPECT_TRUE(dialogs.Recorder->Entries().empty());
}

TEST_F(NavMainFormTest, CommandsAreIgnoredWhileThereIsNoBar) {
    TFakewin room(FakewinWindow(RoomWindowClass, RoomWindowCaption));
    ASSERT_TRUE(room.WaitReady());
    const HWND roomWnd = FindWindow(RoomWindowClass, RoomWindowCaption);
    TDialogScope dialogs;
    delete BtnForm;
    BtnForm = nullptr;
    for (WPARAM code = SHELL_PLACE_BAR; code <= SHELL_SET_FLAG5; ++code)
        for (LPARAM lParam : {0, 1, 2, 3})
            EXPECT_EQ(Command(code, lParam), 0) << code;
    EXPECT_TRUE(Settled(room, roomWnd).empty());
    EXPECT_TRUE(dialogs.Recorder->Entries().empty());
    EXPECT_FALSE(BoardForm->isVisible());
}

TEST_F(NavMainFormTest, AFailingSnapshotIsShownAndTheShellGoesOn) {
    TDialogScope dialogs;
    QFile::remove(Snapshot());
    struct TRemoveSnapshot {
        ~TRemoveSnapshot() { QFile::remove(Snapshot()); }
    } removeAtEnd;
    // No "tmp.jpg" in the program folder: the board refuses, the guard shows why.
    EXPECT_EQ(Command(SHELL_OPEN_SNAPSHOT, 0), 0);
    const auto shown = dialogs.Recorder->Entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, "error");
    EXPECT_EQ(shown[0].Text, QString::fromUtf8("指定的背景不存在"));
    EXPECT_FALSE(BoardForm->isVisible());
    // Still answering.
    Command(SHELL_ROOM_ALIVE, 1);
    EXPECT_TRUE(BtnForm->RoomAlive());

    QImage snapshot(64, 48, QImage::Format_RGB32);
    snapshot.fill(Qt::darkCyan);
    ASSERT_TRUE(snapshot.save(Snapshot(), "JPG"));
    Command(SHELL_OPEN_SNAPSHOT, 0);
    EXPECT_TRUE(BoardForm->isVisible());
    EXPECT_TRUE(BoardForm->IsImageMode());
    EXPECT_EQ(dialogs.Recorder->Entries().size(), 1u);
}

TEST_F(NavMainFormTest, RightClickOnTheTrayOpensTheMenuAboveThePointer) {
    QCursor::setPos(1500, 1000);
    if (QCursor::pos() != QPoint(1500, 1000)) GTEST_SKIP() << "the pointer cannot be moved here";
    EXPECT_EQ(Form->WndProc(WM_TRAY_NOTIFY, 1, WM_RBUTTONDOWN), 0);
    ASSERT_TRUE(Form->TrayMenu->isVisible());
    // Logical (1000, 606) at 150 %.
    EXPECT_EQ(Form->TrayMenu->pos(), QPoint(1500, 909));
    Form->TrayMenu->hide();
    // A left click opens nothing.
    Form->WndProc(WM_TRAY_NOTIFY, 1, WM_LBUTTONDOWN);
    EXPECT_FALSE(Form->TrayMenu->isVisible());
}

TEST_F(NavMainFormTest, EveryAboutClickMakesAnotherBox) {
    Form->AboutMi->trigger();
    QPointer<TAboutForm> first = AboutForm;
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    Form->AboutMi->trigger();
    QPointer<TAboutForm> second = AboutForm;
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(first->isVisible());
    second->close();
    EXPECT_TRUE(testutil::WaitFor([&] { return second.isNull(); }, LogWaitMs)) << "a closed box frees itself";
    EXPECT_EQ(AboutForm, nullptr);
    first->close();
}

TEST_F(NavMainFormTest, TearDownDeletesBoardAndBarAndLeavesTheBus) {
    QPointer<TBoardForm> board = BoardForm;
    QPointer<TBtnForm> bar = BtnForm;
    Form.reset();
    EXPECT_TRUE(board.isNull());
    EXPECT_TRUE(bar.isNull());
    EXPECT_EQ(BoardForm, nullptr);
    EXPECT_EQ(BtnForm, nullptr);
    EXPECT_EQ(NavMainForm, nullptr);
    EXPECT_TRUE(
        testutil::WaitFor([] { return !FindWindow(NavMainFormClass, NavMainFormCaption); }, LogWaitMs));
}

} // namespace
