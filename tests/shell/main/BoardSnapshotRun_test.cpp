// The real program on a desktop of its own (bare, under a window manager, with a compositor), opened on a
// desktop snapshot by a sibling's command: the full-screen board comes up over the display showing the
// snapshot, with its toolbar at the bottom centre; a left drag leaves ink along its path, the wheel zooms, a
// right drag pans, the undo button takes the ink away, and the close button closes the board.
#include "core/Suite.h"
#include "platform/WindowBus.h"
#include "tests/common/TestUtil.h"
#include "tests/shell/ShellRun.h"
#include "tests/shell/XDisplay.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>
#include <optional>

using namespace siblingfakes;

namespace {

constexpr int BoardWaitMs = 10000;
constexpr int DisplayWidthPx = testutil::DesktopWidthPx;
constexpr int DisplayHeightPx = testutil::DesktopHeightPx;
// The toolbar at 100 %: 620 x 48 at the bottom centre, the close button its last 60 pixels.
constexpr QRect BarAt100(650, 1032, 620, 48);
constexpr int CloseButtonLeftInBar = 560;
constexpr int UndoButtonLeftInBar = 440;
constexpr int ButtonWidthAt100 = 60;
// A JPEG keeps a plain colour within this much per channel.
constexpr int PictureToleranceRgb = 16;
// The snapshot: two halves in colours far from the pen's red.
constexpr QRgb LeftHalfRgb = 0xFF285AC8;
constexpr QRgb RightHalfRgb = 0xFF1EA03C;
constexpr QRgb PenRedRgb = 0xFFFF0000;
// Rows around an expected ink row that count (the line's width, the offsets' truncation).
constexpr int InkRowSlackPx = 3;

class BoardSnapshotRunTest : public ::testing::TestWithParam<testutil::TDesktopKind> {
protected:
    void SetUp() override {
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        // 100 %, whatever the X server reports.
        Run.Start({}, {{"QT_FONT_DPI", "96"}}, GetParam());
    }

    // Saves snapshot where the program takes it from and has the board opened on it; the
    // board's window is then full-screen on the display.
    void OpenOn(const QImage& snapshot) {
        HWND nav;
        ASSERT_TRUE(testutil::WaitFor(
            [&] { return bool(nav = FindWindow(NavMainFormClass, NavMainFormCaption)); }, ShellStartWaitMs));
        ASSERT_TRUE(testutil::WaitFor(
            [&] { return bool(boardWnd = FindWindow(BoardFormClass, QString::fromUtf8(BoardFormCaption))); },
            ShellStartWaitMs))
            << "the board exists from the start, hidden";
        EXPECT_FALSE(IsWindowVisible(boardWnd));
        ASSERT_TRUE(snapshot.save(Run.Folder.Path() + "tmp.jpg", "JPG"));
        ASSERT_TRUE(PostMessage(nav, WM_SHELL_COMMAND, SHELL_OPEN_SNAPSHOT, 0));
        ASSERT_TRUE(testutil::WaitFor([&] { return IsWindowVisible(boardWnd); }, BoardWaitMs));

        X.emplace(Run.DisplayName());
        ASSERT_TRUE(X->Usable());
        std::optional<TXWindow> board;
        ASSERT_TRUE(testutil::WaitFor(
            [&] {
                board = X->FindByTitle(QString::fromUtf8(BoardFormCaption));
                return board && board->Viewable &&
                       board->Geometry == QRect(0, 0, DisplayWidthPx, DisplayHeightPx);
            },
            BoardWaitMs))
            << "no full-screen board window on the display";
    }

    TShellRun Run;
    HWND boardWnd{};
    std::optional<TXDisplay> X;
};

TEST_P(BoardSnapshotRunTest, TheSnapshotOpensAFullScreenBoardThatItsCloseButtonCloses) {
    QImage snapshot(DisplayWidthPx, DisplayHeightPx, QImage::Format_RGB32);
    snapshot.fill(QColor(200, 40, 30));
    ASSERT_NO_FATAL_FAILURE(OpenOn(snapshot));
    TXDisplay& x = *X;
    std::optional<TXWindow> board;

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

namespace {

bool Near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The pen's red where the line covers the pixel whole.
bool IsInk(QRgb p) {
    return Near(p, PenRedRgb, PictureToleranceRgb);
}

// The first row from top to bottom whose pixel in column x is ink; -1 when none is.
int InkRow(TXDisplay& x, int column, int top, int bottom) {
    const QImage strip = x.Grab(QRect(column, top, 1, bottom - top + 1));
    for (int y = 0; y < strip.height(); ++y)
        if (IsInk(strip.pixel(0, y))) return top + y;
    return -1;
}

bool InkRowNear(TXDisplay& x, int column, int expected) {
    const int row = InkRow(x, column, expected - 40, expected + 40);
    return row >= expected - InkRowSlackPx && row <= expected + InkRowSlackPx;
}

TEST_P(BoardSnapshotRunTest, InkFollowsTheDragTheWheelAndTheRightButtonAndUndoTakesItAway) {
    QImage snapshot(DisplayWidthPx, DisplayHeightPx, QImage::Format_RGB32);
    snapshot.fill(QColor::fromRgb(LeftHalfRgb));
    for (int y = 0; y < DisplayHeightPx; ++y)
        for (int px = DisplayWidthPx / 2; px < DisplayWidthPx; ++px)
            snapshot.setPixel(px, y, RightHalfRgb);
    ASSERT_NO_FATAL_FAILURE(OpenOn(snapshot));
    TXDisplay& x = *X;

    // The board shows the picture, each half where it was.
    EXPECT_TRUE(testutil::WaitFor(
        [&] {
            const QImage left = x.Grab(QRect(480, 540, 1, 1)), right = x.Grab(QRect(1440, 540, 1, 1));
            return Near(left.pixel(0, 0), LeftHalfRgb, PictureToleranceRgb) &&
                   Near(right.pixel(0, 0), RightHalfRgb, PictureToleranceRgb);
        },
        BoardWaitMs))
        << "the board does not show the snapshot";

    // A left drag along row 300 draws the pen's red (the pen on a picture page) along it.
    x.MoveTo(QPoint(300, 300));
    x.Press(LeftButton);
    for (int px = 310; px <= 900; px += 10)
        x.MoveTo(QPoint(px, 300));
    x.Release(LeftButton);
    EXPECT_TRUE(testutil::WaitFor(
        [&] { return InkRowNear(x, 400, 300) && InkRowNear(x, 600, 300) && InkRowNear(x, 850, 300); },
        BoardWaitMs))
        << "no ink along the drag";
    EXPECT_EQ(InkRow(x, 600, 320, 700), -1) << "ink away from the drag";

    // One wheel step away from the user with the pointer at the centre zooms to 1.1 about it:
    // offsets (87, 49), so page row 300 shows at (300 - 49) x 1.1.
    x.MoveTo(QPoint(961, 541));
    x.MoveTo(QPoint(960, 540));
    x.Wheel(true);
    EXPECT_TRUE(testutil::WaitFor(
        [&] { return InkRowNear(x, 600, 276) && !IsInk(x.Grab(QRect(600, 300, 1, 1)).pixel(0, 0)); },
        BoardWaitMs))
        << "the wheel did not zoom about the pointer";

    // A right drag by (50, 25) keeps the grabbed point under the pointer: offsets (41, 26).
    x.Press(RightButton);
    x.MoveTo(QPoint(1010, 565));
    x.Release(RightButton);
    EXPECT_TRUE(testutil::WaitFor([&] { return InkRowNear(x, 600, 301); }, BoardWaitMs))
        << "the right drag did not pan";

    const QPoint undo(BarAt100.x() + UndoButtonLeftInBar + ButtonWidthAt100 / 2, BarAt100.center().y());
    x.Click(undo);
    EXPECT_TRUE(testutil::WaitFor(
        [&] { return InkRow(x, 600, 200, 400) == -1 && InkRow(x, 800, 200, 400) == -1; }, BoardWaitMs))
        << "undo left the stroke";
    EXPECT_FALSE(QFile::exists(Run.Folder.Path() + "dialogs.log")) << "a dialog came up";
    EXPECT_EQ(Run.Shell.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Desktops, BoardSnapshotRunTest,
                         ::testing::Values(testutil::TDesktopKind::Bare,
                                           testutil::TDesktopKind::WindowManager,
                                           testutil::TDesktopKind::Composited),
                         [](const auto& info) { return testutil::DesktopKindName(info.param); });

} // namespace
