// The real program in a program folder of its own, with fake siblings beside it, on the
// private bus: it starts the siblings shortly after start (with the environment it was given), answers shell
// commands sent from this process, survives a failing command, and ends through the tray menu's exit item.
#include "core/Suite.h"
#include "platform/WindowBus.h"
#include "platform/X11Desktop.h"
#include "shell/main/ShellTexts.h"
#include "tests/common/TestKeyboard.h"
#include "tests/common/TestTrayHost.h"
#include "tests/common/TestUtil.h"
#include "tests/shell/ShellRun.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace siblingfakes;

namespace {

constexpr int SiblingWaitMs = 10000;
constexpr int MessageWaitMs = 5000;
constexpr int SendTimeoutMs = 2000;
// Rounds of keys (each about 200 ms) after which the tray menu is asked for again.
constexpr int MenuReopenTries = 10;

using testutil::KeyReturn;
using testutil::KeyUp;
using testutil::TTrayWatcher;

bool LogHas(const QString& file, const std::function<bool(const QJsonObject&)>& pred) {
    for (const QJsonObject& line : ReadJsonLines(file))
        if (pred(line)) return true;
    return false;
}

class ShellProgramTest : public ::testing::TestWithParam<testutil::TDesktopKind> {
protected:
    void SetUp() override {
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        auto bus = QDBusConnection::sessionBus();
        WatcherOnBus =
            bus.registerObject("/StatusNotifierWatcher", &Watcher, QDBusConnection::ExportAllContents) &&
            bus.registerService("org.kde.StatusNotifierWatcher");
        // The user's own toolkit settings, which the shell overrides for itself only.
        Run.Start({"--delay-ms", "50"}, {{"QT_SCALE_FACTOR", "1.5"}, {"QT_ENABLE_HIGHDPI_SCALING", "1"}},
                  GetParam());
    }
    void TearDown() override {
        Run.Stop();
        auto bus = QDBusConnection::sessionBus();
        bus.unregisterService("org.kde.StatusNotifierWatcher");
        bus.unregisterObject("/StatusNotifierWatcher");
    }

    QString DialogLog() const { return Run.DialogLog(); }
    QString RoomLog() const { return Run.Folder.Path() + "RudRoom.exe.log"; }

    TShellRun Run;
    TProgramFolder& Folder = Run.Folder;
    QProcess& Shell = Run.Shell;
    TTrayWatcher Watcher;
    bool WatcherOnBus = false;
};

TEST_P(ShellProgramTest, SiblingsGetTheEnvironmentTheShellWasStartedWith) {
    for (const char* exe : {"Zoair.exe", "Quadrix.exe", "RudRoom.exe"}) {
        SCOPED_TRACE(exe);
        ASSERT_TRUE(testutil::WaitFor([&] { return Folder.Started(exe); }, ShellStartWaitMs));
        const QStringList env = Folder.EnvironmentOf(exe);
        EXPECT_TRUE(env.contains("QT_SCALE_FACTOR=1.5")) << env.join(' ').toStdString();
        EXPECT_TRUE(env.contains("QT_ENABLE_HIGHDPI_SCALING=1")) << env.join(' ').toStdString();
        EXPECT_TRUE(env.contains("DISPLAY=" + QString::fromLatin1(Run.DisplayName())));
    }
}

TEST_P(ShellProgramTest, StartsSiblingsAnswersCommandsAndEndsThroughTheExitItem) {
    HWND nav;
    ASSERT_TRUE(testutil::WaitFor(
        [&] { return bool(nav = FindWindow(NavMainFormClass, NavMainFormCaption)); }, ShellStartWaitMs));
    EXPECT_FALSE(IsWindowVisible(nav));

    // The siblings start from the program folder, by absolute path, with it as working folder.
    const struct {
        const char* Exe;
        const char* Class;
        const char* Caption;
    } siblings[] = {{"Zoair.exe", "FMTZoairForm", "ZoairForm"},
                    {"Quadrix.exe", QuadrixWindowClass, QuadrixWindowCaption},
                    {"RudRoom.exe", RoomWindowClass, RoomWindowCaption}};
    for (const auto& s : siblings) {
        SCOPED_TRACE(s.Exe);
        ASSERT_TRUE(testutil::WaitFor([&] { return bool(FindWindow(s.Class, s.Caption)); }, SiblingWaitMs));
        const QStringList lines = Folder.StartedLines(s.Exe);
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0], Folder.Path() + s.Exe);
        EXPECT_EQ(QDir(lines[1]).canonicalPath(), Folder.WorkDir());
    }
    EXPECT_TRUE(testutil::WaitFor(
        [] { return IsWindowVisible(FindWindow("FMTBtnForm", QString::fromUtf8("按钮窗口"))); },
        SiblingWaitMs));
    EXPECT_FALSE(QFile::exists(DialogLog())) << "start-up showed a dialog";

    // Commands from another program: hiding the bar is passed on to the Room.
    ASSERT_TRUE(PostMessage(nav, WM_SHELL_COMMAND, SHELL_HIDE_BAR, 1));
    EXPECT_TRUE(testutil::WaitFor(
        [&] {
            return LogHas(RoomLog(), [](const QJsonObject& m) {
                return m["msg"].toInt() == int(WM_ROOM_COMMAND) &&
                       m["wParam"].toInt() == int(ROOM_BAR_HIDDEN) && m["lParam"].toInt() == 1;
            });
        },
        MessageWaitMs));
    LRESULT result = -1;
    EXPECT_TRUE(SendMessageTimeout(nav, WM_SHELL_COMMAND, 1000, 0, SendTimeoutMs, &result));
    EXPECT_EQ(result, 0);

    // A command that fails (no snapshot in the folder) is shown, and the shell goes on.
    ASSERT_TRUE(PostMessage(nav, WM_SHELL_COMMAND, SHELL_OPEN_SNAPSHOT, 0));
    EXPECT_TRUE(testutil::WaitFor(
        [&] {
            return LogHas(DialogLog(), [](const QJsonObject& d) {
                return d["kind"].toString() == "error" &&
                       d["text"].toString() == QString::fromUtf8("指定的背景不存在");
            });
        },
        MessageWaitMs));
    result = -1;
    EXPECT_TRUE(SendMessageTimeout(nav, WM_SHELL_COMMAND, SHELL_SET_FLAG3, 1, SendTimeoutMs, &result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Shell.state(), QProcess::Running);

    // The exit item, as a teacher reaches it: a right click on the tray icon, then the
    // menu's last item.
    if (!WatcherOnBus) GTEST_SKIP() << "no tray host could be set up on this bus";
    ASSERT_TRUE(testutil::WaitFor([&] { return !Watcher.Registered.isEmpty(); }, MessageWaitMs))
        << "the shell put up no tray icon";
    const QString item = Watcher.Registered.first();
    QDBusMessage rightClick = QDBusMessage::createMethodCall(item, "/StatusNotifierItem",
                                                             "org.kde.StatusNotifierItem", "ContextMenu");
    rightClick << 500 << 500;
    ASSERT_TRUE(QDBusConnection::sessionBus().send(rightClick));
    // Keys typed through the X server's test extension, as a teacher would type them.
    TX11Desktop keyboard(Run.DisplayName().constData());
    ASSERT_TRUE(keyboard.Usable());
    // The menu takes the keyboard once it is open; until then the keys go nowhere useful,
    // so keep choosing the last item until the shell ends. The shell stays when the Room does
    // not agree within its short time-out (a loaded machine), as it should; the teacher would
    // then open the menu again, and so does the test, now and then.
    int tries = 0;
    const bool ended = testutil::WaitFor(
        [&] {
            if (++tries % MenuReopenTries == 0) QDBusConnection::sessionBus().send(rightClick);
            keyboard.TypeKey(KeyUp);
            keyboard.TypeKey(KeyReturn);
            return Shell.waitForFinished(200);
        },
        ShellExitWaitMs);
    ASSERT_TRUE(ended);
    EXPECT_EQ(Shell.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Shell.exitCode(), 0);
    // The Room was asked to quit; the streaming module and the console were stopped.
    EXPECT_TRUE(LogHas(RoomLog(), [](const QJsonObject& m) {
        return m["msg"].toInt() == int(WM_ROOM_COMMAND) && m["wParam"].toInt() == int(ROOM_REQUEST_EXIT) &&
               m["lParam"].toInt() == int(RoomRequestExitLParam);
    }));
    EXPECT_TRUE(testutil::WaitFor([] { return !FindWindow("FMTZoairForm", "ZoairForm"); }, SiblingWaitMs));
    EXPECT_TRUE(testutil::WaitFor([] { return !FindWindow(QuadrixWindowClass, QuadrixWindowCaption); },
                                  SiblingWaitMs));
    EXPECT_TRUE(bool(FindWindow(RoomWindowClass, RoomWindowCaption)))
        << "the Room ends itself, not by the shell";
}

// Bare, and as on a teacher's desktop: under a window manager, with and without a compositor.
INSTANTIATE_TEST_SUITE_P(Desktops, ShellProgramTest,
                         ::testing::Values(testutil::TDesktopKind::Bare,
                                           testutil::TDesktopKind::WindowManager,
                                           testutil::TDesktopKind::Composited),
                         [](const auto& info) { return testutil::DesktopKindName(info.param); });

} // namespace
