// The real program under an X server of its own, with a fake streaming module beside it: the
// bar stands where the placement rule says, its main button opens the board over a fresh
// snapshot of the desktop without the bar and closes it, the collapse button shrinks it to
// itself, and the team button opens the screen-mode dialog once a team logged in over TCP.
#include "core/Suite.h"
#include "data/Team.pb.h"
#include "net/NetConstants.h"
#include "platform/WindowBus.h"
#include "shell/bar/SlideShow.h"
#include "tests/common/DeviceClient.h"
#include "tests/common/TestUtil.h"
#include "tests/shell/SiblingFakes.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace siblingfakes;

namespace {

constexpr int ShellStartWaitMs = 20000;
constexpr int UiWaitMs = 10000;
constexpr int ShellExitWaitMs = 10000;
constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;
// Brighter than this in some channel: something is drawn there (the root is black).
constexpr int DrawnLevel = 12;

// The test's own connection to the shell's X server: geometry, pixels and the pointer.
class TScreen {
public:
    explicit TScreen(const QByteArray& display) {
        Conn = xcb_connect(display.constData(), nullptr);
        if (Usable()) Root = xcb_setup_roots_iterator(xcb_get_setup(Conn)).data->root;
    }
    ~TScreen() {
        if (Conn) xcb_disconnect(Conn);
    }
    bool Usable() const { return Conn && !xcb_connection_has_error(Conn); }
    QRect Geometry(xcb_window_t w) {
        auto* g = xcb_get_geometry_reply(Conn, xcb_get_geometry(Conn, w), nullptr);
        if (!g) return {};
        auto* t =
            xcb_translate_coordinates_reply(Conn, xcb_translate_coordinates(Conn, w, Root, 0, 0), nullptr);
        QRect r(t ? t->dst_x : g->x, t ? t->dst_y : g->y, g->width, g->height);
        std::free(t);
        std::free(g);
        return r;
    }
    // The brightest channel in a square of the screen.
    int Brightest(const QRect& area) {
        auto* img =
            xcb_get_image_reply(Conn,
                                xcb_get_image(Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, Root, std::int16_t(area.x()),
                                              std::int16_t(area.y()), std::uint16_t(area.width()),
                                              std::uint16_t(area.height()), ~0u),
                                nullptr);
        if (!img) return -1;
        const std::uint8_t* data = xcb_get_image_data(img);
        const int length = xcb_get_image_data_length(img);
        int best = 0;
        for (int i = 0; i < length; i += 4)
            best = std::max({best, int(data[i]), int(data[i + 1]), int(data[i + 2])});
        std::free(img);
        return best;
    }
    void Click(const QPoint& at) {
        xcb_test_fake_input(Conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, Root, std::int16_t(at.x()),
                            std::int16_t(at.y()), 0);
        xcb_test_fake_input(Conn, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(Conn, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
    }
    // A window of another program, filled with one colour.
    void Paint(const QRect& r, std::uint32_t rgb) {
        const xcb_window_t w = xcb_generate_id(Conn);
        const std::uint32_t values[] = {rgb, 1};
        xcb_create_window(Conn, XCB_COPY_FROM_PARENT, w, Root, std::int16_t(r.x()), std::int16_t(r.y()),
                          std::uint16_t(r.width()), std::uint16_t(r.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(Conn, w);
        std::free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
    }

private:
    xcb_connection_t* Conn = nullptr;
    xcb_window_t Root = 0;
};

class BarProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
        const QString exe = Folder.Path() + "rudshell";
        ASSERT_TRUE(QFile::copy(testutil::RudshellPath(), exe));
        Folder.AddSibling("Zoair.exe", {"--class", ZoairFormClass, "--caption", ZoairFormCaption});
        // A black desktop of its own: whatever is not black was drawn by a window.
        Display = StartDaemonWithReadyLine({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
                                            "-nolisten", "tcp", "-noreset", "-br"});
        ASSERT_FALSE(Display.Line.isEmpty()) << "no private X server";
        DisplayName = ":" + Display.Line;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RUD_DIALOG_LOG", Folder.Path() + "dialogs.log");
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_FONT_DPI", "96");
        env.insert("DISPLAY", QString::fromLatin1(DisplayName));
        env.remove("XAUTHORITY");
        Shell.setProcessEnvironment(env);
        Shell.setWorkingDirectory(QDir::tempPath());
        Shell.setProcessChannelMode(QProcess::ForwardedChannels);
        Shell.start(exe, {});
        ASSERT_TRUE(Shell.waitForStarted());
    }
    void TearDown() override {
        if (Shell.state() != QProcess::NotRunning) {
            Shell.kill();
            Shell.waitForFinished(ShellExitWaitMs);
        }
        const QStringList lines = Folder.StartedLines("Zoair.exe");
        if (lines.size() >= 3) {
            ::kill(pid_t(lines[2].toLongLong()), SIGKILL);
        }
        StopDaemon(Display);
    }
    // The first viewable top-level window titled title, from the top of the stacking order.
    std::optional<TXWindow> Window(const QString& title) {
        TX11Desktop desktop(DisplayName.constData());
        for (const TStackEntry& e : desktop.StackingTopDown())
            if (e.Viewable && e.Title == title) return e.Window;
        return std::nullopt;
    }
    // A viewable full-screen window other than the bar: the board.
    std::optional<TXWindow> Board(TScreen& screen) {
        TX11Desktop desktop(DisplayName.constData());
        for (const TStackEntry& e : desktop.StackingTopDown())
            if (e.Viewable && screen.Geometry(e.Window) == QRect(0, 0, ScreenWidth, ScreenHeight))
                return e.Window;
        return std::nullopt;
    }
    std::vector<TXWindow> TopDown() {
        std::vector<TXWindow> order;
        TX11Desktop desktop(DisplayName.constData());
        for (const TStackEntry& e : desktop.StackingTopDown())
            order.push_back(e.Window);
        return order;
    }
    QString Snapshot() const { return Folder.Path() + "tmp.jpg"; }

    TProgramFolder Folder;
    TDaemon Display;
    QByteArray DisplayName;
    QProcess Shell;
};

TEST_F(BarProgramTest, BarPlacesOpensTheBoardCollapsesAndOpensTheDialog) {
    TScreen screen(DisplayName);
    ASSERT_TRUE(screen.Usable());
    // Another program's window in the top-left corner: the snapshot must hold it.
    screen.Paint(QRect(100, 100, 200, 200), 0xff0000);
    const QString caption = QString::fromUtf8(BarWindowCaption);
    std::optional<TXWindow> bar;
    ASSERT_TRUE(testutil::WaitFor([&] { return bool(bar = Window(caption)); }, ShellStartWaitMs));

    // No panels on this display: the work area is the monitor, 100 %.
    const QRect home(ScreenWidth - 560, ScreenHeight - 473, 560, 472);
    ASSERT_TRUE(testutil::WaitFor([&] { return screen.Geometry(*bar) == home; }, UiWaitMs))
        << screen.Geometry(*bar).x() << "," << screen.Geometry(*bar).y();
    const QRect mainButton(home.x() + 486, home.y() + 393, 70, 70);
    const QRect inner = mainButton.adjusted(20, 20, -20, -20);
    ASSERT_TRUE(testutil::WaitFor([&] { return screen.Brightest(inner) > DrawnLevel; }, UiWaitMs))
        << "the main button is not drawn";

    // The main button: a fresh snapshot of the desktop without the bar, the board over it,
    // the bar above the board on the monitor's bottom line.
    screen.Click(mainButton.center());
    std::optional<TXWindow> board;
    ASSERT_TRUE(testutil::WaitFor([&] { return bool(board = Board(screen)); }, UiWaitMs)) << "no board";
    ASSERT_TRUE(QFile::exists(Snapshot()));
    const QImage snapshot(Snapshot());
    ASSERT_EQ(snapshot.size(), QSize(ScreenWidth, ScreenHeight));
    EXPECT_GT(qRed(snapshot.pixel(200, 200)), 200) << "the other program's window is missing";
    int barPixels = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QRgb p = snapshot.pixel(x, y);
            barPixels += std::max({qRed(p), qGreen(p), qBlue(p)}) > 3 * DrawnLevel;
        }
    EXPECT_EQ(barPixels, 0) << "the bar is in the snapshot";
    EXPECT_TRUE(testutil::WaitFor([&] { return screen.Geometry(*bar).y() == ScreenHeight - 472; }, UiWaitMs));
    EXPECT_TRUE(testutil::WaitFor(
        [&] {
            const std::vector<TXWindow> order = TopDown();
            const auto b = std::find(order.begin(), order.end(), *bar);
            const auto f = std::find(order.begin(), order.end(), *board);
            return b != order.end() && f != order.end() && b < f;
        },
        UiWaitMs))
        << "the bar is not above the board";

    // And closes it again.
    const QRect placed = screen.Geometry(*bar);
    screen.Click(QPoint(placed.x() + 486 + 35, placed.y() + 393 + 35));
    EXPECT_TRUE(testutil::WaitFor([&] { return !Board(screen); }, UiWaitMs)) << "the board stays";

    // The collapse button: the bar shrinks to it.
    const QRect mainNow(placed.x() + 486, placed.y() + 393, 70, 70);
    const QRect hide(placed.x() + 530, placed.y() + 381, 30, 30);
    screen.Click(hide.center());
    EXPECT_TRUE(testutil::WaitFor([&] { return screen.Brightest(mainNow.adjusted(20, 20, -20, -20)) == 0; },
                                  UiWaitMs))
        << "the main button is still drawn";
    EXPECT_GT(screen.Brightest(hide.adjusted(8, 8, -8, -8)), DrawnLevel);
    screen.Click(hide.center());
    EXPECT_TRUE(testutil::WaitFor(
        [&] { return screen.Brightest(mainNow.adjusted(20, 20, -20, -20)) > DrawnLevel; }, UiWaitMs));

    // A team logs in over TCP once the streaming module's window exists: the team button
    // appears next to the main button (no console, no Room program here) and opens the dialog.
    testutil::TDeviceClient device;
    ASSERT_TRUE(testutil::WaitFor([&] { return device.Connect(DevicePort); }, UiWaitMs)) << "no device port";
    rud3::TeamLoginReq login;
    login.set_num(3);
    login.set_w(1920);
    login.set_h(1080);
    ASSERT_TRUE(device.SendRequest(CmdTeamLogin, 1, login.SerializeAsString()));
    const auto reply = device.ReadReply();
    ASSERT_TRUE(reply && reply->Cmd == CmdTeamLoginReply && reply->Code == 0);
    const QRect team(placed.x() + 416, placed.y() + 393, 70, 70);
    ASSERT_TRUE(testutil::WaitFor(
        [&] { return screen.Brightest(team.adjusted(20, 20, -20, -20)) > DrawnLevel; }, UiWaitMs))
        << "no team button";
    screen.Click(team.center());
    EXPECT_TRUE(testutil::WaitFor([&] { return bool(Window(QString::fromUtf8("屏幕控制 "))); }, UiWaitMs))
        << "no screen-mode dialog";
    EXPECT_FALSE(QFile::exists(Folder.Path() + "dialogs.log")) << "a dialog was shown";
    EXPECT_EQ(Shell.state(), QProcess::Running);
}

} // namespace
