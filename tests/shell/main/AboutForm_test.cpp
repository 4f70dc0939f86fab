// The about box: its place on the primary display, its version lines by the files present,
// the close image on hover, and closing itself (which frees it).
#include "core/ZoDisplay.h"
#include "platform/Displays.h"
#include "shell/main/AboutForm.h"
#include "tests/common/TestUtil.h"
#include "tests/common/VersionFiles.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// How long the close tests let testutil::WaitFor poll for the box to have freed itself before they
// fail.
constexpr int CloseWaitMs = 5000;

// The expected places follow from the 744 x 564 box seen at 150 % below: (2880 - 744) / 2 = 1068
// and (1560 - 564) / 2 = 498, added to the monitor's corner.
TEST(AboutBoxPlace, CentredInTheWorkAreaSizeFromThePrimaryDisplaysOwnCorner) {
    const struct {
        const char* Why;
        int Percent;
        QRect Monitor;
        QRect Work;
        QPoint Place;
    } cases[] = {
        {"100 %", 100, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {712, 332}},
        {"150 %", 150, {0, 0, 2880, 1620}, {0, 0, 2880, 1560}, {1068, 498}},
        {"truncated", 175, {0, 0, 1366, 768}, {0, 0, 1366, 728}, {249, 35}},
        // The work area's own offset inside the display is not added...
        {"panel on top", 100, {0, 0, 1920, 1080}, {0, 30, 1920, 1010}, {712, 317}},
        // ...but the display's corner is: on X11 the primary need not start at (0, 0).
        {"primary on the right", 100, {1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, {2632, 332}},
        {"primary lower right", 125, {1280, 200, 1920, 1080}, {1280, 228, 1920, 1052}, {1930, 491}},
    };
    for (const auto& c : cases) {
        TDisplayEntry primary;
        primary.IsPrimary = true;
        primary.ScalePercent = c.Percent;
        primary.MonitorRect = c.Monitor;
        primary.WorkRect = c.Work;
        // Only the work area's size enters the place, not its own x and y. For example, at 125 %
        // the box is 620 x 470, so the place is 1280 + (1920 - 620) / 2 = 1930 and 200 + (1052 -
        // 470) / 2 = 491.
        EXPECT_EQ(AboutBoxPlace(primary, {AboutWidthLogical, AboutHeightLogical}), c.Place) << c.Why;
    }
}

// RudRoom.exe gives the Class line, Zoair.exe the streaming line and Quadrix.exe the multi-window
// line. They always come in that order, although "all three" writes the files Quadrix first. Near
// names such as RudRoomDog.exe give nothing.
TEST(AboutVersionLines, OneLinePerSiblingFilePresent) {
    const QString shell = QString::fromUtf8("沐知桥Shell: 1.0.0.5");
    const struct {
        const char* Why;
        QStringList Versioned; // files with version 2.3.4.5
        QStringList Plain;     // files without a version block
        QStringList Folders;
        QStringList Lines; // after the shell's own
    } cases[] = {
        {"no siblings", {}, {}, {}, {}},
        {"only the Room's watchdog", {"RudRoomDog.exe"}, {}, {}, {}},
        {"other names get no line", {"RudRoomLive.exe", "QuadrixDog.exe", "RudRoomStandard.exe"}, {}, {}, {}},
        {"all three, in order",
         {"Quadrix.exe", "Zoair.exe", "RudRoom.exe"},
         {},
         {},
         {"沐知桥Class: 2.3.4.5", "沐知桥流媒体服务: 2.3.4.5", "沐知桥多视窗演示系统: 2.3.4.5"}},
        {"no version block: the label alone",
         {"Quadrix.exe"},
         {"Zoair.exe"},
         {},
         {"沐知桥流媒体服务: ", "沐知桥多视窗演示系统: 2.3.4.5"}},
        {"a folder is no file", {}, {}, {"RudRoom.exe"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        // Each case gets a fresh folder, so files from one case never count in the next.
        QTemporaryDir dir;
        const QString folder = dir.path() + '/';
        ASSERT_TRUE(testutil::WriteVersionedFile(folder + "rudshell", 1, 0, 0, 5));
        for (const QString& name : c.Versioned)
            ASSERT_TRUE(testutil::WriteVersionedFile(folder + name, 2, 3, 4, 5));
        for (const QString& name : c.Plain) {
            QFile f(folder + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("no version here");
        }
        // A directory with a sibling's name must yield no line; only a regular file counts.
        for (const QString& name : c.Folders)
            ASSERT_TRUE(QDir(folder).mkdir(name));
        EXPECT_EQ(AboutVersionLines(folder + "rudshell", folder), QStringList{shell} + c.Lines);
    }
    // A shell file with no version block still gets its label, with nothing after the colon; with
    // no siblings beside it, that is the only line.
    QTemporaryDir dir;
    QFile plain(dir.path() + "/rudshell");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("no version here");
    plain.close();
    EXPECT_EQ(AboutVersionLines(plain.fileName(), dir.path() + '/'),
              QStringList{QString::fromUtf8("沐知桥Shell: ")});
}

// The primary is listed second and starts at x = 1920, so the box must pick it by IsPrimary, not
// by order or origin. Its 144 DPI is 150 % of 96.
class AboutBoxTest : public ::testing::Test {
protected:
    // A primary display at 150 % whose corner is not the screen's origin.
    void SetUp() override {
        SetMonitorSource([] {
            TMonitorFacts primary;
            primary.DeviceName = "primary";
            primary.IsPrimary = true;
            primary.LogicalDpi = 144.0;
            primary.Monitor = QRect(1920, 0, 2880, 1620);
            primary.Work = QRect(1920, 0, 2880, 1560);
            TMonitorFacts left;
            left.DeviceName = "left";
            left.LogicalDpi = 96.0;
            left.Monitor = QRect(0, 0, 1920, 1080);
            left.Work = left.Monitor;
            return std::vector<TMonitorFacts>{left, primary};
        });
        RefreshDisplays();
        // The files are written before the form is made, because the tests read its version lines
        // straight after construction.
        ASSERT_TRUE(testutil::WriteVersionedFile(Dir.path() + "/rudshell", 1, 0, 0, 5));
        ASSERT_TRUE(testutil::WriteVersionedFile(Dir.path() + "/RudRoom.exe", 3, 1, 0, 2));
        // Box is a QPointer, so it turns null once the form deletes itself after closing; the
        // tests also expect the global AboutForm to be reset to null by then.
        Box = AboutForm = new TAboutForm(Dir.path() + "/rudshell", Dir.path() + '/');
    }
    void TearDown() override {
        // Box.data() is null if the box already freed itself; deleting a null pointer does
        // nothing.
        delete Box.data();
        SetMonitorSource({});
        RefreshDisplays();
    }
    // A pointer move over the background at a physical point inside it.
    void MoveOver(QPoint pos) {
        // The event goes straight to BkgRect with sendEvent, so the hover state is updated before
        // the next check runs; pos is in BkgRect's own coordinates.
        QMouseEvent move(QEvent::MouseMove, pos, Box->BkgRect->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(Box->BkgRect, &move);
    }
    QTemporaryDir Dir;
    QPointer<TAboutForm> Box;
};

TEST_F(AboutBoxTest, BuiltAtTheScaleInItsPlaceWithItsLines) {
    // 744 x 564 is the 720 x 540 background plus the 12-pixel margin on each side.
    EXPECT_EQ(Box->size(), QSize(744, 564));
    // The same place as the 150 % "primary on the right" style case: 1068 across from the
    // primary's x of 1920, and 498 down.
    EXPECT_EQ(Box->pos(), QPoint(1920 + 1068, 498));
    // Only RudRoom.exe sits beside rudshell, so exactly one sibling line follows the shell's.
    EXPECT_EQ(
        Box->SubVerMemo->toPlainText().split('\n'),
        QStringList({QString::fromUtf8("沐知桥Shell: 1.0.0.5"), QString::fromUtf8("沐知桥Class: 3.1.0.2")}));
    EXPECT_TRUE(Box->SubVerMemo->isReadOnly());
    EXPECT_EQ(Box->windowTitle(), QString::fromUtf8("关于"));
    const Qt::WindowFlags flags = Box->windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_NE(flags & Qt::WindowType_Mask, Qt::Tool) << "its own task-bar entry";
    // Places scale with the display: the close image at 436, 0 (44 x 30) in the background,
    // which keeps a margin of 8.
    EXPECT_EQ(Box->BkgRect->geometry(), QRect(12, 12, 720, 540));
    // 436, 0, 44 x 30 times 1.5 gives 654, 0, 66 x 45; 654 + 66 = 720 puts it flush with the
    // background's right edge.
    EXPECT_EQ(Box->CloseImage->geometry(), QRect(654, 0, 66, 45));
    EXPECT_EQ(Box->SubVerMemo->geometry(), QRect(78, 336, 583, 121));
    EXPECT_EQ(Box->Label2->text(), QString::fromUtf8("沐知桥  让科技为教育服务"));
    EXPECT_EQ(Box->Label4->text(), QString::fromUtf8("关于沐知桥"));
}

TEST_F(AboutBoxTest, WithoutACompositorOnlyItsBackgroundShows) {
    // The tests' X server runs no compositor.
    EXPECT_EQ(Box->mask(), QRegion(12, 12, 720, 540));
    Box->FitToCompositor(true);
    EXPECT_TRUE(Box->mask().isEmpty()) << "with a compositor the glow blends with the desktop";
    // Turning the compositor off again must restore the mask from the background's geometry, not
    // leave it empty.
    Box->FitToCompositor(false);
    EXPECT_EQ(Box->mask(), QRegion(Box->BkgRect->geometry()));
}

// The moves alternate in and out, so every step must change the image's state. QRect's topRight
// and bottomLeft are the rect's own last column and row, (719, 0) and (654, 44), so the hover test
// includes them, while one row lower, y = 45, is outside.
TEST_F(AboutBoxTest, TheCloseImageShowsWhileThePointerIsOverIt) {
    Box->show();
    EXPECT_TRUE(Box->CloseImage->isHidden());
    const QRect close = Box->CloseImage->geometry();
    const struct {
        QPoint Pos;
        bool Shown;
    } moves[] = {
        {close.center(), true},
        {{20, 20}, false},
        {close.topRight(), true}, // the background's top right corner
        {close.bottomLeft() + QPoint(0, 1), false},
        {close.bottomLeft(), true},
        {Box->BkgRect->rect().center(), false},
    };
    for (const auto& m : moves) {
        MoveOver(m.Pos);
        EXPECT_EQ(!Box->CloseImage->isHidden(), m.Shown) << m.Pos.x() << "," << m.Pos.y();
    }
    // A click on the shown image closes the box, which frees itself.
    MoveOver(close.center());
    // (5, 5) is in the close image's own coordinates; the move just before has shown it.
    QTest::mouseClick(Box->CloseImage, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(testutil::WaitFor([&] { return Box.isNull(); }, CloseWaitMs));
    EXPECT_EQ(AboutForm, nullptr);
}

TEST_F(AboutBoxTest, ClosesItselfTenSecondsAfterItWasMadeWhateverThePointerDoes) {
    Box->show();
    ASSERT_TRUE(Box->Timer1->isActive());
    EXPECT_EQ(Box->Timer1->interval(), 10000);
    EXPECT_TRUE(Box->Timer1->isSingleShot());
    // remainingTime is taken once the timer runs, so a restart by any move would push the later
    // reading above this one.
    const int before = Box->Timer1->remainingTime();
    for (const QPoint& pos : {QPoint(20, 20), Box->CloseImage->geometry().center(), QPoint(30, 300)})
        MoveOver(pos);
    EXPECT_LE(Box->Timer1->remainingTime(), before) << "pointer moves do not restart it";
    // Its expiry closes the box, which frees itself (brought forward, not waited for).
    Box->Timer1->start(0);
    EXPECT_TRUE(testutil::WaitFor([&] { return Box.isNull(); }, CloseWaitMs));
    EXPECT_EQ(AboutForm, nullptr);
}

} // namespace
