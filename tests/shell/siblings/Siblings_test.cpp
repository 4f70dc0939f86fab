// Starting and stopping the sibling programs from a program folder, against fake siblings
// on the private session bus.
#include "core/Suite.h"
#include "core/ZoDisplay.h"
#include "net/NetConstants.h"
#include "platform/Displays.h"
#include "shell/bar/BtnForm.h"
#include "shell/main/ShellTexts.h"
#include "shell/siblings/Siblings.h"
#include "tests/common/TestUtil.h"
#include "tests/shell/SiblingFakes.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
// What the main form hands LaunchSiblings: the bar it owns is shown.
void ShowBar() {
    // BtnForm is the global bar; each launch test creates one first, and the null check makes the
    // callback do nothing when none exists.
    if (BtnForm) BtnForm->show();
}
} // namespace

using namespace siblingfakes;

namespace {

// Upper bound for polling start notes and exits; WaitFor gives false once it passes, so a sibling
// that never starts fails the test instead of hanging it.
constexpr int StartWaitMs = 10000;

// Every test needs the fake siblings on the private session bus, so without one it is skipped; the
// display is fixed to one primary monitor at 96 DPI.
class SiblingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
        UseOnePrimaryDisplay(96.0);
    }
    void TearDown() override {
        // The addresses of the three global handles are walked so that reset empties the globals
        // themselves; the next test then starts with all three null.
        for (auto* handle : {&QuadrixExecInfo, &RoomExecInfo, &ZoairExecInfo}) {
            if (*handle) (*handle)->Terminate();
            handle->reset();
        }
        // TearDown also runs after a skip in SetUp, so it must cope with null handles and a null
        // bar, which it does.
        delete BtnForm;
        BtnForm = nullptr;
        // Undoes UseOnePrimaryDisplay so later tests see no stale monitor list.
        SetMonitorSource({});
    }

    // Waits for the start note of name and checks it was started by absolute path from the
    // program folder, with that folder as working directory.
    void ExpectStartedFromFolder(const QString& name) {
        ASSERT_TRUE(testutil::WaitFor([&] { return Folder.Started(name); }, StartWaitMs))
            << name.toStdString();
        // A start note holds the path the fake was started by, then its working directory; fewer
        // than two lines means it was not started as expected.
        const QStringList lines = Folder.StartedLines(name);
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], Folder.Path() + name);
        // canonicalPath resolves links and drops a trailing slash, so only the folder itself is
        // compared, not how it was spelled.
        EXPECT_EQ(QDir(lines[1]).canonicalPath(), Folder.WorkDir());
    }

    TProgramFolder Folder;
};

// Present lists the executables put in the folder; Expected names the one the start call must
// pick.
struct TPreferenceCase {
    const char* Title;
    QStringList Present;
    QString Expected; // empty: nothing started
};

// Each case in a folder of its own: the executable started is the expected one, by absolute
// path with the folder as working directory, and no other was started.
void CheckPreference(const std::vector<TPreferenceCase>& cases, std::shared_ptr<TProcess>& handle,
                     void (*start)(const QString&)) {
    for (const TPreferenceCase& c : cases) {
        SCOPED_TRACE(c.Title);
        // A folder of its own per case, so start notes of an earlier case cannot satisfy or spoil
        // this one.
        TProgramFolder folder;
        for (const QString& name : c.Present)
            folder.AddSibling(name);
        // Cleared first: a null handle after start then proves this call started nothing, rather
        // than being left over from the case before.
        handle.reset();
        start(folder.Path());
        if (c.Expected.isEmpty()) {
            EXPECT_EQ(handle, nullptr);
            continue;
        }
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(testutil::WaitFor([&] { return folder.Started(c.Expected); }, StartWaitMs));
        const QStringList lines = folder.StartedLines(c.Expected);
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], folder.Path() + c.Expected);
        EXPECT_EQ(QDir(lines[1]).canonicalPath(), folder.WorkDir());
        // Every other executable present must have written no start note, so exactly one was
        // chosen.
        for (const QString& other : c.Present) {
            if (other != c.Expected) {
                EXPECT_FALSE(folder.Started(other)) << other.toStdString();
            }
        }
        // Stopped so its process does not outlive the case; the handle itself is cleared on the
        // next pass or in TearDown.
        handle->Terminate();
    }
}

TEST_F(SiblingsTest, ConsoleStartsFromTheFirstExecutablePresent) {
    // Order tried: Quadrix.exe, then QuadrixDog.exe; with both present, Quadrix.exe wins.
    CheckPreference({{"both", {"Quadrix.exe", "QuadrixDog.exe"}, "Quadrix.exe"},
                     {"only the dog", {"QuadrixDog.exe"}, "QuadrixDog.exe"},
                     {"neither", {}, ""}},
                    QuadrixExecInfo, StartQuadrix);
}

TEST_F(SiblingsTest, RoomStartsFromTheFirstExecutablePresent) {
    // Order tried: RudRoom, RudRoomDog, RudRoomStandard, RudRoomLive; e.g. with only Dog and Live
    // present, Dog is picked.
    CheckPreference({{"all four",
                      {"RudRoom.exe", "RudRoomDog.exe", "RudRoomStandard.exe", "RudRoomLive.exe"},
                      "RudRoom.exe"},
                     {"dog and live", {"RudRoomDog.exe", "RudRoomLive.exe"}, "RudRoomDog.exe"},
                     {"standard and live", {"RudRoomStandard.exe", "RudRoomLive.exe"}, "RudRoomStandard.exe"},
                     {"only live", {"RudRoomLive.exe"}, "RudRoomLive.exe"},
                     {"none", {}, ""}},
                    RoomExecInfo, StartRoom);
}

TEST_F(SiblingsTest, AFolderGivenWithoutTrailingSlashWorksTheSame) {
    Folder.AddSibling("RudRoomLive.exe");
    StartRoom(Folder.WorkDir());
    ASSERT_NE(RoomExecInfo, nullptr);
    ASSERT_TRUE(testutil::WaitFor([&] { return Folder.Started("RudRoomLive.exe"); }, StartWaitMs));
    // value(1) yields an empty string if the note is short, so the comparison fails instead of
    // reading past the list.
    EXPECT_EQ(QDir(Folder.StartedLines("RudRoomLive.exe").value(1)).canonicalPath(), Folder.WorkDir());
}

TEST_F(SiblingsTest, ARunningWindowPreventsTheStart) {
    Folder.AddSibling("RudRoom.exe");
    Folder.AddSibling("Quadrix.exe");
    Folder.AddSibling(ZoairExeName);
    // Matched by caption alone (Room, console) or by class alone (streaming module).
    TFakewin room(FakewinWindow("SomeOtherClass", RoomWindowCaption));
    TFakewin console(FakewinWindow("", QuadrixWindowCaption));
    TFakewin zoair(FakewinWindow(ZoairFormClass, "AnyCaption"));
    ASSERT_TRUE(room.WaitReady());
    ASSERT_TRUE(console.WaitReady());
    ASSERT_TRUE(zoair.WaitReady());

    // Created before the launch so ShowBar has a bar to show.
    BtnForm = new TBtnForm();
    LaunchSiblings(Folder.Path(), ShowBar);
    EXPECT_EQ(RoomExecInfo, nullptr);
    EXPECT_EQ(QuadrixExecInfo, nullptr);
    EXPECT_EQ(ZoairExecInfo, nullptr);
    EXPECT_TRUE(BtnForm->isVisible());
}

TEST_F(SiblingsTest, LaunchStartsEachSiblingWhoseWindowIsMissing) {
    Folder.AddSibling(ZoairExeName);
    Folder.AddSibling("QuadrixDog.exe");
    Folder.AddSibling("RudRoomStandard.exe");
    TDialogScope dialogs;
    BtnForm = new TBtnForm();
    LaunchSiblings(Folder.Path(), ShowBar);
    ExpectStartedFromFolder(ZoairExeName);
    ExpectStartedFromFolder("QuadrixDog.exe");
    ExpectStartedFromFolder("RudRoomStandard.exe");
    EXPECT_NE(ZoairExecInfo, nullptr);
    EXPECT_NE(QuadrixExecInfo, nullptr);
    EXPECT_NE(RoomExecInfo, nullptr);
    EXPECT_TRUE(BtnForm->isVisible());
    EXPECT_TRUE(dialogs.Recorder->Entries().empty());
}

TEST_F(SiblingsTest, AStreamingModuleThatCannotStartShowsTheErrorOnceBeforeTheBar) {
    Folder.AddPlainFile(ZoairExeName); // present, but not a program
    Folder.AddSibling("Quadrix.exe");
    Folder.AddSibling("RudRoom.exe");
    TDialogScope dialogs;
    BtnForm = new TBtnForm();
    // Records, at the moment a dialog appears, whether the bar is visible; false below means the
    // error came before the bar.
    dialogs.Recorder->ProbeAtShow = [] { return BtnForm && BtnForm->isVisible(); };

    LaunchSiblings(Folder.Path(), ShowBar);

    const auto shown = dialogs.Recorder->Entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, "error");
    EXPECT_EQ(shown[0].Text, QString::fromUtf8("没有找到直播&投屏模块，请与技术人员联系！"));
    EXPECT_FALSE(shown[0].Probe) << "the bar was already visible when the error showed";
    EXPECT_EQ(ZoairExecInfo, nullptr);
    // Start-up goes on.
    EXPECT_TRUE(BtnForm->isVisible());
    ExpectStartedFromFolder("Quadrix.exe");
    ExpectStartedFromFolder("RudRoom.exe");
}

TEST_F(SiblingsTest, AMissingStreamingModuleIsSkippedSilently) {
    TDialogScope dialogs;
    BtnForm = new TBtnForm();
    LaunchSiblings(Folder.Path(), ShowBar);
    EXPECT_EQ(ZoairExecInfo, nullptr);
    EXPECT_TRUE(dialogs.Recorder->Entries().empty());
    EXPECT_TRUE(BtnForm->isVisible());
}

TEST_F(SiblingsTest, CloseRoomWithoutWindowOrProcessLetsTheExitGoOn) {
    // With neither a Room window nor a process the shell started, 1 is returned and the exit may
    // go on.
    EXPECT_EQ(CloseRoom(), 1);
}

TEST_F(SiblingsTest, ARoomAnsweringInTimeLetsTheExitGoOnWhateverItAnswers) {
    // Answer 0 after 50 ms: any answer within 300 ms counts.
    TFakewin room(FakewinWindow(RoomWindowClass, RoomWindowCaption, {"--delay-ms", "50", "--reply", "0"}));
    ASSERT_TRUE(room.WaitReady());
    EXPECT_EQ(CloseRoom(), 1);
    const auto messages = room.Lines();
    // Exactly one message reaches the Room, carrying the exit request.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["msg"].toInt(), int(WM_ROOM_COMMAND));
    EXPECT_EQ(messages[0]["wParam"].toInt(), int(ROOM_REQUEST_EXIT));
    EXPECT_EQ(messages[0]["lParam"].toInt(), int(RoomRequestExitLParam));
}

TEST_F(SiblingsTest, ExitStopsOnlyTheSiblingsTheShellStarted) {
    TFakewin room(FakewinWindow(RoomWindowClass, RoomWindowCaption, {"--delay-ms", "50"}));
    TFakewin foreignConsole(FakewinWindow("FMTStationForm", "Foreign"));
    ASSERT_TRUE(room.WaitReady());
    ASSERT_TRUE(foreignConsole.WaitReady());
    Folder.AddSibling(ZoairExeName);
    Folder.AddSibling("Quadrix.exe");
    StartZoair(Folder.Path());
    StartQuadrix(Folder.Path());
    // Local copies keep the processes' handles alive, so they can be asked after
    // StopSiblingsForExit clears the globals.
    const auto zoair = ZoairExecInfo;
    const auto console = QuadrixExecInfo;
    ASSERT_NE(zoair, nullptr);
    ASSERT_NE(console, nullptr);

    EXPECT_TRUE(StopSiblingsForExit());
    EXPECT_FALSE(zoair->IsRunning());
    EXPECT_FALSE(console->IsRunning());
    EXPECT_EQ(ZoairExecInfo, nullptr);
    // The Room window and the foreign console were not started by the shell, so they are left
    // running.
    EXPECT_TRUE(room.Running());
    EXPECT_TRUE(foreignConsole.Running());
}

TEST_F(SiblingsTest, ARoomAnsweringTooLateKeepsTheShellAndKillsNothing) {
    // A 400 ms delay is past the 300 ms limit: CloseRoom gives 0, StopSiblingsForExit gives false
    // and every sibling keeps running.
    TFakewin room(FakewinWindow(RoomWindowClass, RoomWindowCaption, {"--delay-ms", "400"}));
    ASSERT_TRUE(room.WaitReady());
    Folder.AddSibling(ZoairExeName);
    Folder.AddSibling("Quadrix.exe");
    StartZoair(Folder.Path());
    StartQuadrix(Folder.Path());
    ASSERT_NE(ZoairExecInfo, nullptr);
    ASSERT_NE(QuadrixExecInfo, nullptr);

    EXPECT_EQ(CloseRoom(), 0);
    EXPECT_FALSE(StopSiblingsForExit());
    EXPECT_TRUE(ZoairExecInfo && ZoairExecInfo->IsRunning());
    EXPECT_TRUE(QuadrixExecInfo->IsRunning());
    EXPECT_TRUE(room.Running());
}

TEST_F(SiblingsTest, WithoutARoomWindowTheRoomProcessTheShellStartedIsKilled) {
    // Runs without a window, so nothing can be asked to close and the process the shell started is
    // killed instead.
    Folder.AddSibling("RudRoom.exe"); // a sleeper: runs without a window
    StartRoom(Folder.Path());
    ASSERT_NE(RoomExecInfo, nullptr);
    ASSERT_TRUE(RoomExecInfo->IsRunning());
    EXPECT_EQ(CloseRoom(), 1);
    EXPECT_FALSE(RoomExecInfo->IsRunning());
}

TEST_F(SiblingsTest, ASiblingThatAlreadyEndedIsNoError) {
    Folder.AddQuitter("RudRoom.exe");
    Folder.AddQuitter("Quadrix.exe");
    StartRoom(Folder.Path());
    StartQuadrix(Folder.Path());
    ASSERT_NE(RoomExecInfo, nullptr);
    ASSERT_NE(QuadrixExecInfo, nullptr);
    // Both are waited out first, so the close and stop calls below meet processes that have
    // already ended.
    ASSERT_TRUE(RoomExecInfo->WaitForExit(StartWaitMs));
    ASSERT_TRUE(QuadrixExecInfo->WaitForExit(StartWaitMs));
    EXPECT_EQ(CloseRoom(), 1);
    EXPECT_TRUE(StopSiblingsForExit());
}

TEST_F(SiblingsTest, AFailedRestartKeepsTheHandleOfTheRunningProcess) {
    Folder.AddSibling("RudRoom.exe");
    StartRoom(Folder.Path());
    const auto first = RoomExecInfo;
    ASSERT_NE(first, nullptr);
    // The executable turns into something that cannot run; the bar asks again.
    QFile::setPermissions(Folder.Path() + "RudRoom.exe", QFile::ReadOwner | QFile::WriteOwner);
    StartRoom(Folder.Path());
    // The failed start leaves the handle of the first, still running process in place, so
    // CloseRoom can still stop it.
    EXPECT_EQ(RoomExecInfo, first);
    EXPECT_EQ(CloseRoom(), 1);
    EXPECT_FALSE(first->IsRunning());
}

} // namespace
