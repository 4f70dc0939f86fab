// The real program on a desktop of its own (a bare X server, one with a window manager, one
// with a window manager and a compositor), with a fake streaming module beside it: the bar
// stands where the placement rule says, its main button opens the board over a fresh
// snapshot of the desktop without the bar and closes it, the collapse button shrinks it to
// itself, and the team button opens the screen-mode dialog once a team logged in over TCP.
#include "core/Suite.h"
#include "data/Team.pb.h"
#include "net/NetConstants.h"
#include "platform/WindowBus.h"
#include "platform/X11Desktop.h"
#include "shell/bar/SlideShow.h"
#include "tests/common/DeviceClient.h"
#include "tests/common/TestDesktop.h"
#include "tests/common/TestKeyboard.h"
#include "tests/common/TestTrayHost.h"
#include "tests/common/TestUtil.h"
#include "tests/shell/ShellWaits.h"
#include "tests/shell/SiblingFakes.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace siblingfakes;

namespace {

constexpr int UiWaitMs = 10000;
constexpr int ScreenWidth = testutil::DesktopWidthPx;
constexpr int ScreenHeight = testutil::DesktopHeightPx;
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
        const QImage image = Grab(area);
        if (image.isNull()) return -1;
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                best = std::max({best, qRed(p), qGreen(p), qBlue(p)});
            }
        return best;
    }
    void Click(const QPoint& at, std::uint8_t button = 1) {
        xcb_test_fake_input(Conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, Root, std::int16_t(at.x()),
                            std::int16_t(at.y()), 0);
        xcb_test_fake_input(Conn, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(Conn, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
    }
    void RightClick(const QPoint& at) { Click(at, 3); }
    QRgb Pixel(const QPoint& at) {
        const QImage image = Grab(QRect(at, QSize(1, 1)));
        return image.isNull() ? 0 : image.pixel(0, 0) & 0xffffff;
    }
    QImage Grab(const QRect& area) {
        auto* img =
            xcb_get_image_reply(Conn,
                                xcb_get_image(Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, Root, std::int16_t(area.x()),
                                              std::int16_t(area.y()), std::uint16_t(area.width()),
                                              std::uint16_t(area.height()), ~0u),
                                nullptr);
        if (!img) return {};
        // A 24-bit screen sends 32 bits a pixel, blue first.
        const QImage image =
            QImage(xcb_get_image_data(img), area.width(), area.height(), QImage::Format_RGB32).copy();
        std::free(img);
        return image;
    }
    void MoveTo(const QPoint& at) {
        xcb_test_fake_input(Conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, Root, std::int16_t(at.x()),
                            std::int16_t(at.y()), 0);
        std::free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
    }
    void Button(std::uint8_t button, bool down) {
        xcb_test_fake_input(Conn, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(Conn, xcb_get_input_focus(Conn), nullptr));
    }
    // A viewable pop-up window on the screen (a menu): one the window manager leaves alone,
    // larger than the tiny helper windows programs keep.
    bool PopupMenuShown() {
        constexpr int HelperWindowSide = 20;
        auto* tree = xcb_query_tree_reply(Conn, xcb_query_tree(Conn, Root), nullptr);
        if (!tree) return false;
        bool shown = false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
            auto* a =
                xcb_get_window_attributes_reply(Conn, xcb_get_window_attributes(Conn, children[i]), nullptr);
            const bool popup = a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->override_redirect;
            std::free(a);
            if (!popup) continue;
            const QRect r = Geometry(children[i]);
            shown = r.width() > HelperWindowSide && r.height() > HelperWindowSide;
        }
        std::free(tree);
        return shown;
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

using testutil::KeyReturn;
using testutil::KeyUp;
using testutil::TDesktopKind;

class BarProgramTest : public ::testing::TestWithParam<TDesktopKind> {
protected:
    void SetUp() override {
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
        // A black desktop of its own: whatever is not black was drawn by a window.
        Desktop = std::make_unique<testutil::TTestDesktop>(GetParam());
        ASSERT_TRUE(Desktop->Ready()) << "no desktop of kind " << testutil::DesktopKindName(GetParam());
        DisplayName = Desktop->DisplayName();
    }
    // The program from a folder of its own, with the streaming module beside it.
    void StartShell() {
        const QString exe = Folder.Path() + "rudshell";
        ASSERT_TRUE(QFile::copy(testutil::RudshellPath(), exe));
        Folder.AddSibling("Zoair.exe", {"--class", ZoairFormClass, "--caption", ZoairFormCaption});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RUD_DIALOG_LOG", Folder.Path() + "dialogs.log");
        // A device port of its own: the shells of tests side by side never share one.
        ShellDevicePort = testutil::FreeTcpPort();
        env.insert("RUD_DEVICE_PORT", QString::number(ShellDevicePort));
        env.insert("RUD_CONTROLLER_PORT", QString::number(testutil::FreeTcpPort()));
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
        Folder.EndProgramsRunFromHere();
        Desktop.reset();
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
    // Team 3 logs in over TCP (once the streaming module's window exists) and stays while
    // device is connected.
    void LogTeamIn(testutil::TDeviceClient& device) {
        ASSERT_TRUE(testutil::WaitFor([&] { return device.Connect(ShellDevicePort); }, UiWaitMs))
            << "no device port";
        rud3::TeamLoginReq login;
        login.set_num(3);
        login.set_w(ScreenWidth);
        login.set_h(ScreenHeight);
        ASSERT_TRUE(device.SendRequest(CmdTeamLogin, 1, login.SerializeAsString()));
        const auto reply = device.ReadReply();
        ASSERT_TRUE(reply && reply->Cmd == CmdTeamLoginReply && reply->Code == 0)
            << (reply ? "reply " + std::to_string(reply->Cmd) + " code " + std::to_string(reply->Code) + " " +
                            reply->Body.toStdString()
                      : std::string("no reply"));
    }
    // Starts the program and waits for its bar at home.
    void StartWithBarAt(const QRect& home, TXWindow* bar) {
        ASSERT_NO_FATAL_FAILURE(StartShell());
        Screen = std::make_unique<TScreen>(DisplayName);
        ASSERT_TRUE(Screen->Usable());
        ASSERT_NO_FATAL_FAILURE(WaitForBarAt(*Screen, home, bar));
    }
    std::unique_ptr<TScreen> Screen;
    // Waits for the bar at home with its main button drawn.
    void WaitForBarAt(TScreen& screen, const QRect& home, TXWindow* bar) {
        std::optional<TXWindow> found;
        ASSERT_TRUE(testutil::WaitFor(
            [&] { return bool(found = Window(QString::fromUtf8(BarWindowCaption))); }, ShellStartWaitMs));
        *bar = *found;
        ASSERT_TRUE(testutil::WaitFor([&] { return screen.Geometry(*bar) == home; }, UiWaitMs))
            << screen.Geometry(*bar).x() << "," << screen.Geometry(*bar).y();
        const QRect mainButton(home.x() + 486, home.y() + 393, 70, 70);
        ASSERT_TRUE(testutil::WaitFor(
            [&] { return screen.Brightest(mainButton.adjusted(20, 20, -20, -20)) > DrawnLevel; }, UiWaitMs))
            << "the main button is not drawn";
    }

    TProgramFolder Folder;
    std::unique_ptr<testutil::TTestDesktop> Desktop;
    QByteArray DisplayName;
    QProcess Shell;
    std::uint16_t ShellDevicePort = 0;
};

TEST_P(BarProgramTest, BarPlacesOpensTheBoardCollapsesAndOpensTheDialog) {
    ASSERT_NO_FATAL_FAILURE(StartShell());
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
    // The mask takes the main button away at once; the collapse button's new look is
    // painted on a later turn of the shell's event loop.
    EXPECT_TRUE(testutil::WaitFor([&] { return screen.Brightest(hide.adjusted(8, 8, -8, -8)) > DrawnLevel; },
                                  UiWaitMs));
    screen.Click(hide.center());
    EXPECT_TRUE(testutil::WaitFor(
        [&] { return screen.Brightest(mainNow.adjusted(20, 20, -20, -20)) > DrawnLevel; }, UiWaitMs));

    // A team logs in over TCP once the streaming module's window exists: the team button
    // appears next to the main button (no console, no Room program here) and opens the dialog.
    testutil::TDeviceClient device;
    ASSERT_NO_FATAL_FAILURE(LogTeamIn(device));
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

TEST_P(BarProgramTest, TheDesktopShowsAroundTheRoundButtons) {
    // A white desktop below the bar.
    TScreen screen(DisplayName);
    ASSERT_TRUE(screen.Usable());
    constexpr QRgb White = 0xffffff;
    Desktop->SetBackground(White);
    ASSERT_NO_FATAL_FAILURE(StartShell());
    std::optional<TXWindow> bar;
    ASSERT_TRUE(testutil::WaitFor([&] { return bool(bar = Window(QString::fromUtf8(BarWindowCaption))); },
                                  ShellStartWaitMs));
    const QRect home(ScreenWidth - 560, ScreenHeight - 473, 560, 472);
    ASSERT_TRUE(testutil::WaitFor([&] { return screen.Geometry(*bar) == home; }, UiWaitMs));
    const QRect mainButton(home.x() + 486, home.y() + 393, 70, 70);
    // Drawn: the button's centre is no longer the white below it.
    ASSERT_TRUE(testutil::WaitFor([&] { return screen.Pixel(mainButton.center()) != White; }, UiWaitMs));
    // Its corners, outside the round button, show the window below: with a compositor by
    // blending, without one because the bar is not there at all.
    for (const QPoint corner : {mainButton.topLeft() + QPoint(2, 2), mainButton.bottomRight() - QPoint(2, 2)})
        EXPECT_EQ(screen.Pixel(corner), White) << std::hex << screen.Pixel(corner);
}

// The same on desktops with a window manager, a panel at the bottom.
class BarOnDesktopTest : public BarProgramTest {};

TEST_P(BarOnDesktopTest, TheBoardCoversThePanelAndTheBarStaysAboveTheBoard) {
    constexpr int PanelHeight = 40;
    constexpr QRgb PanelGreen = 0x00c000;
    constexpr QRgb PanelBlue = 0x0000c0;
    ASSERT_TRUE(Desktop->AddBottomPanel(PanelHeight, PanelGreen));
    ASSERT_NO_FATAL_FAILURE(StartShell());
    TScreen screen(DisplayName);
    ASSERT_TRUE(screen.Usable());
    // The bar stands on the work area, above the panel.
    const QRect home(ScreenWidth - 560, ScreenHeight - PanelHeight - 473, 560, 472);
    TXWindow bar = 0;
    ASSERT_NO_FATAL_FAILURE(WaitForBarAt(screen, home, &bar));
    const QRect mainButton(home.x() + 486, home.y() + 393, 70, 70);

    // The board: over the whole display, the panel too; the bar on the display's bottom
    // line above it, its main button on the screen.
    screen.Click(mainButton.center());
    ASSERT_TRUE(testutil::WaitFor([&] { return bool(Board(screen)); }, UiWaitMs)) << "no full-screen board";
    const QPoint inPanel(200, ScreenHeight - PanelHeight / 2);
    Desktop->RecolourPanel(PanelBlue);
    // The board shows the snapshot, which holds the panel as it was: still green there.
    EXPECT_TRUE(testutil::WaitFor([&] { return qGreen(screen.Pixel(inPanel)) > 0x80; }, UiWaitMs))
        << "the panel is above the board: " << std::hex << screen.Pixel(inPanel);
    const QRect placed(home.x(), ScreenHeight - 472, 560, 472);
    EXPECT_TRUE(testutil::WaitFor([&] { return screen.Geometry(bar) == placed; }, UiWaitMs));
    const QRect mainOnBoard(placed.x() + 486 + 20, placed.y() + 393 + 20, 30, 30);
    EXPECT_TRUE(testutil::WaitFor([&] { return screen.Brightest(mainOnBoard) > DrawnLevel; }, UiWaitMs))
        << "the bar's main button is not on the screen";
    // And it closes the board again.
    screen.Click(mainOnBoard.center());
    EXPECT_TRUE(testutil::WaitFor([&] { return !Board(screen); }, UiWaitMs)) << "the board stays";
    EXPECT_TRUE(testutil::WaitFor([&] { return screen.Pixel(inPanel) == PanelBlue; }, UiWaitMs))
        << "the panel is not back";
}

TEST_P(BarOnDesktopTest, WithoutATrayHostTheMainButtonsRightClickOffersTheTrayMenu) {
    const QRect home(ScreenWidth - 560, ScreenHeight - 473, 560, 472);
    TXWindow bar = 0;
    ASSERT_NO_FATAL_FAILURE(StartWithBarAt(home, &bar));
    TScreen& screen = *Screen;
    TX11Desktop keyboard(DisplayName.constData());
    ASSERT_TRUE(keyboard.Usable());
    const QRect mainButton(home.x() + 486, home.y() + 393, 70, 70);
    screen.Click(mainButton.center());
    ASSERT_TRUE(testutil::WaitFor([&] { return bool(Board(screen)); }, UiWaitMs)) << "no full-screen board";
    const QRect onBoard(home.x() + 486, ScreenHeight - 472 + 393, 70, 70);
    ASSERT_TRUE(testutil::WaitFor(
        [&] { return screen.Brightest(onBoard.adjusted(20, 20, -20, -20)) > DrawnLevel; }, UiWaitMs));

    // The tray's menu at the pointer, its first item the about box: above the board.
    screen.RightClick(onBoard.center());
    ASSERT_TRUE(testutil::WaitFor([&] { return screen.PopupMenuShown(); }, UiWaitMs)) << "no menu";
    keyboard.TypeKey(testutil::KeyDown);
    keyboard.TypeKey(KeyReturn);
    std::optional<TXWindow> about;
    ASSERT_TRUE(testutil::WaitFor([&] { return bool(about = Window(QString::fromUtf8("关于"))); }, UiWaitMs))
        << "no about box";
    const QRect box = screen.Geometry(*about);
    const QPoint inBox = box.topLeft() + QPoint(30, 200); // the box's light background
    EXPECT_TRUE(testutil::WaitFor(
        [&] {
            const QRgb p = screen.Pixel(inBox);
            return qRed(p) > 0xe0 && qGreen(p) > 0xe0 && qBlue(p) > 0xe0;
        },
        UiWaitMs))
        << "the about box is not on the screen: " << std::hex << screen.Pixel(inBox);

    // Its last item ends the program (a right click again so soon is one of a double click).
    screen.RightClick(onBoard.center());
    ASSERT_TRUE(testutil::WaitFor([&] { return screen.PopupMenuShown(); }, UiWaitMs)) << "no menu";
    keyboard.TypeKey(KeyUp);
    keyboard.TypeKey(KeyReturn);
    ASSERT_TRUE(Shell.waitForFinished(ShellExitWaitMs)) << "the program goes on";
    EXPECT_EQ(Shell.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Shell.exitCode(), 0);
}

TEST_P(BarOnDesktopTest, TheScreenModeDialogOpensAboveTheBoard) {
    const QRect home(ScreenWidth - 560, ScreenHeight - 473, 560, 472);
    TXWindow bar = 0;
    ASSERT_NO_FATAL_FAILURE(StartWithBarAt(home, &bar));
    TScreen& screen = *Screen;
    // A team logs in: its button shows beside the main button.
    testutil::TDeviceClient device;
    ASSERT_NO_FATAL_FAILURE(LogTeamIn(device));
    // The board over the (black) desktop, then the team button on the bar above it.
    screen.Click(home.topLeft() + QPoint(486 + 35, 393 + 35));
    ASSERT_TRUE(testutil::WaitFor([&] { return bool(Board(screen)); }, UiWaitMs)) << "no full-screen board";
    const QRect team(home.x() + 416, ScreenHeight - 472 + 393, 70, 70);
    ASSERT_TRUE(testutil::WaitFor(
        [&] { return screen.Brightest(team.adjusted(20, 20, -20, -20)) > DrawnLevel; }, UiWaitMs))
        << "no team button above the board";
    screen.Click(team.center());
    std::optional<TXWindow> dialog;
    ASSERT_TRUE(
        testutil::WaitFor([&] { return bool(dialog = Window(QString::fromUtf8("屏幕控制 "))); }, UiWaitMs))
        << "no screen-mode dialog";
    // Its light face is on the screen, not the board's black picture.
    const QRect face = screen.Geometry(*dialog);
    const QRect middle(face.center() - QPoint(5, 5), QSize(10, 10));
    EXPECT_TRUE(testutil::WaitFor([&] { return screen.Brightest(middle) > 100; }, UiWaitMs))
        << "the dialog is not on the screen";
}

TEST_P(BarOnDesktopTest, ADraggedBarKeepsWhereItWasDropped) {
    const QRect home(ScreenWidth - 560, ScreenHeight - 473, 560, 472);
    TXWindow bar = 0;
    ASSERT_NO_FATAL_FAILURE(StartWithBarAt(home, &bar));
    TScreen& screen = *Screen;
    // A press on the main button and moves of more than 5 units: the bar follows the pointer.
    const QPoint grab = home.topLeft() + QPoint(486 + 35, 393 + 35);
    screen.MoveTo(grab);
    screen.Button(1, true);
    int nudge = 10;
    ASSERT_TRUE(testutil::WaitFor(
        [&] {
            screen.MoveTo(grab + QPoint(nudge++ % 20, 0));
            return screen.Geometry(bar).topLeft() != home.topLeft();
        },
        UiWaitMs))
        << "the bar does not follow the pointer";
    screen.MoveTo(QPoint(900, 700));
    ASSERT_TRUE(testutil::WaitFor([&] { return screen.Geometry(bar).x() < home.x() - 300; }, UiWaitMs))
        << screen.Geometry(bar).x() << "," << screen.Geometry(bar).y();
    screen.Button(1, false);
    const QPoint moved = screen.Geometry(bar).topLeft();

    // The board: the bar goes down to the display's bottom line in the column it was dropped in.
    const QRect mainButton(moved.x() + 486, moved.y() + 393, 70, 70);
    ASSERT_TRUE(testutil::WaitFor(
        [&] { return screen.Brightest(mainButton.adjusted(20, 20, -20, -20)) > DrawnLevel; }, UiWaitMs));
    screen.Click(mainButton.center());
    ASSERT_TRUE(testutil::WaitFor([&] { return bool(Board(screen)); }, UiWaitMs)) << "no full-screen board";
    EXPECT_TRUE(testutil::WaitFor(
        [&] { return screen.Geometry(bar) == QRect(moved.x(), ScreenHeight - 472, 560, 472); }, UiWaitMs))
        << screen.Geometry(bar).x() << "," << screen.Geometry(bar).y();
}

TEST_P(BarOnDesktopTest, WithATrayHostTheMainButtonsRightClickChangesNothing) {
    testutil::TTrayWatcher watcher;
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerObject("/StatusNotifierWatcher", &watcher, QDBusConnection::ExportAllContents));
    ASSERT_TRUE(bus.registerService("org.kde.StatusNotifierWatcher"));
    ASSERT_NO_FATAL_FAILURE(StartShell());
    ASSERT_TRUE(testutil::WaitFor([&] { return !watcher.Registered.isEmpty(); }, ShellStartWaitMs))
        << "the program put up no tray icon";
    TScreen screen(DisplayName);
    ASSERT_TRUE(screen.Usable());
    const QRect home(ScreenWidth - 560, ScreenHeight - 473, 560, 472);
    TXWindow bar = 0;
    ASSERT_NO_FATAL_FAILURE(WaitForBarAt(screen, home, &bar));
    const QRect mainButton(home.x() + 486, home.y() + 393, 70, 70);
    const QRect hide(home.x() + 530, home.y() + 381, 30, 30);
    // A right click, then the collapse button: an open menu would take that click.
    screen.RightClick(mainButton.center());
    screen.Click(hide.center());
    EXPECT_TRUE(testutil::WaitFor(
        [&] { return screen.Brightest(mainButton.adjusted(20, 20, -20, -20)) == 0; }, UiWaitMs))
        << "the collapse button did not get the click";
    EXPECT_FALSE(screen.PopupMenuShown());
    bus.unregisterService("org.kde.StatusNotifierWatcher");
    bus.unregisterObject("/StatusNotifierWatcher");
}

INSTANTIATE_TEST_SUITE_P(Desktops, BarOnDesktopTest,
                         ::testing::Values(TDesktopKind::WindowManager, TDesktopKind::Composited),
                         [](const auto& info) { return testutil::DesktopKindName(info.param); });

INSTANTIATE_TEST_SUITE_P(Desktops, BarProgramTest,
                         ::testing::Values(TDesktopKind::Bare, TDesktopKind::WindowManager,
                                           TDesktopKind::Composited),
                         [](const auto& info) { return testutil::DesktopKindName(info.param); });

} // namespace
