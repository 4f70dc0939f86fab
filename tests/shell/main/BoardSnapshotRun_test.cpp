// The real program on a display of its own, opened on a desktop snapshot by a sibling's
// command: the full-screen board comes up over the display with its toolbar at the bottom
// centre, and a click on the toolbar's close button closes it again.
#include "core/Suite.h"
#include "platform/WindowBus.h"
#include "tests/common/TestUtil.h"
#include "tests/shell/ShellRun.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>
#include <optional>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace siblingfakes;

namespace {

constexpr int ShellStartWaitMs = 20000;
constexpr int BoardWaitMs = 10000;
constexpr int DisplayWidthPx = 1920;
constexpr int DisplayHeightPx = 1080;
// The toolbar at 100 %: 620 x 48 at the bottom centre, the close button its last 60 pixels.
constexpr QRect BarAt100(650, 1032, 620, 48);
constexpr int CloseButtonLeftInBar = 560;
constexpr int ButtonWidthAt100 = 60;

// What the X server knows of a top-level window.
struct TXWindow {
    xcb_window_t Id = 0;
    bool Viewable = false;
    QRect Geometry;
};

// The test's own connection to the program's X server: finds windows by title, reads the
// screen and clicks as a teacher would.
class TXDisplay {
public:
    explicit TXDisplay(const QByteArray& display) { Conn = xcb_connect(display.constData(), nullptr); }
    ~TXDisplay() {
        if (Conn) xcb_disconnect(Conn);
    }
    bool Usable() const { return Conn && !xcb_connection_has_error(Conn); }

    std::optional<TXWindow> FindByTitle(const QString& title) {
        const xcb_window_t root = Root();
        auto* tree = xcb_query_tree_reply(Conn, xcb_query_tree(Conn, root), nullptr);
        if (!tree) return std::nullopt;
        std::optional<TXWindow> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
            if (Title(children[i]) == title) found = Describe(children[i]);
        free(tree);
        return found;
    }

    QImage Grab(const QRect& area) {
        auto* reply = xcb_get_image_reply(Conn,
                                          xcb_get_image(Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, Root(),
                                                        int16_t(area.x()), int16_t(area.y()),
                                                        uint16_t(area.width()), uint16_t(area.height()), ~0u),
                                          nullptr);
        if (!reply) return {};
        // A 24-bit screen sends 32 bits a pixel, blue first.
        QImage image(xcb_get_image_data(reply), area.width(), area.height(), QImage::Format_RGB32);
        QImage copy = image.copy();
        free(reply);
        return copy;
    }

    void Click(const QPoint& at) {
        xcb_test_fake_input(Conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, Root(), int16_t(at.x()),
                            int16_t(at.y()), 0);
        xcb_test_fake_input(Conn, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(Conn, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(Conn);
    }

private:
    xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Conn)).data->root; }
    xcb_atom_t Atom(const char* name) {
        auto* reply =
            xcb_intern_atom_reply(Conn, xcb_intern_atom(Conn, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }
    QString Title(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            Conn, xcb_get_property(Conn, 0, window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 1024),
            nullptr);
        if (!reply) return {};
        const QString title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                                xcb_get_property_value_length(reply));
        free(reply);
        return title;
    }
    TXWindow Describe(xcb_window_t window) {
        TXWindow w;
        w.Id = window;
        if (auto* attributes =
                xcb_get_window_attributes_reply(Conn, xcb_get_window_attributes(Conn, window), nullptr)) {
            w.Viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
        }
        if (auto* geometry = xcb_get_geometry_reply(Conn, xcb_get_geometry(Conn, window), nullptr)) {
            w.Geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
            free(geometry);
        }
        return w;
    }
    xcb_connection_t* Conn = nullptr;
};

class BoardSnapshotRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        // 100 %, whatever the X server reports.
        Run.Start({}, {{"QT_FONT_DPI", "96"}});
    }

    TShellRun Run;
};

TEST_F(BoardSnapshotRunTest, TheSnapshotOpensAFullScreenBoardThatItsCloseButtonCloses) {
    HWND nav;
    ASSERT_TRUE(testutil::WaitFor(
        [&] { return bool(nav = FindWindow(NavMainFormClass, NavMainFormCaption)); }, ShellStartWaitMs));
    HWND boardWnd;
    ASSERT_TRUE(testutil::WaitFor(
        [&] { return bool(boardWnd = FindWindow(BoardFormClass, QString::fromUtf8(BoardFormCaption))); },
        ShellStartWaitMs))
        << "the board exists from the start, hidden";
    EXPECT_FALSE(IsWindowVisible(boardWnd));

    QImage snapshot(DisplayWidthPx, DisplayHeightPx, QImage::Format_RGB32);
    snapshot.fill(QColor(200, 40, 30));
    ASSERT_TRUE(snapshot.save(Run.Folder.Path() + "tmp.jpg", "JPG"));
    ASSERT_TRUE(PostMessage(nav, WM_SHELL_COMMAND, SHELL_OPEN_SNAPSHOT, 0));
    ASSERT_TRUE(testutil::WaitFor([&] { return IsWindowVisible(boardWnd); }, BoardWaitMs));

    TXDisplay x(Run.DisplayName());
    ASSERT_TRUE(x.Usable());
    std::optional<TXWindow> board;
    ASSERT_TRUE(testutil::WaitFor(
        [&] {
            board = x.FindByTitle(QString::fromUtf8(BoardFormCaption));
            return board && board->Viewable &&
                   board->Geometry == QRect(0, 0, DisplayWidthPx, DisplayHeightPx);
        },
        BoardWaitMs))
        << "no full-screen board window on the display";

    // The toolbar is drawn at the bottom centre: the close button's face differs from the
    // bar's plain fill, and the bar from the page beside it.
    const QRect close(BarAt100.x() + CloseButtonLeftInBar, BarAt100.y(), ButtonWidthAt100, BarAt100.height());
    ASSERT_TRUE(testutil::WaitFor(
        [&] {
            const QImage face = x.Grab(close);
            for (int y = 0; y < face.height(); ++y)
                for (int px = 0; px < face.width(); ++px)
                    if (face.pixel(px, y) != face.pixel(0, 0)) return true;
            return false;
        },
        BoardWaitMs))
        << "the close button shows no face";
    EXPECT_FALSE(QFile::exists(Run.Folder.Path() + "dialogs.log")) << "opening showed a dialog";

    x.Click(close.center());
    EXPECT_TRUE(testutil::WaitFor([&] { return !IsWindowVisible(boardWnd); }, BoardWaitMs));
    EXPECT_TRUE(testutil::WaitFor(
        [&] {
            board = x.FindByTitle(QString::fromUtf8(BoardFormCaption));
            return board && !board->Viewable;
        },
        BoardWaitMs))
        << "the board window is still on the display";
    EXPECT_EQ(Run.Shell.state(), QProcess::Running);
}

} // namespace
