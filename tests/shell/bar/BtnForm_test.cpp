// The bar as a real window: its place, its mask of visible controls, collapse, fade, a press
// that became a drag, the main button with and without the console, the Room poll against a
// fake Room program, the team button and the check-in button's own wait.
#include "board/render/BoardResources.h"
#include "board/ui/BoardForm.h"
#include "core/Files.h"
#include "core/Suite.h"
#include "core/ZoDisplay.h"
#include "net/ClassroomState.h"
#include "net/ui/ScreenForm.h"
#include "platform/Displays.h"
#include "res/ResImages.h"
#include "shell/bar/BarImage.h"
#include "shell/bar/BtnForm.h"
#include "shell/bar/MainBtnBmps.h"
#include "tests/common/TestDisplays.h"
#include "tests/common/TestUtil.h"
#include "tests/shell/SiblingFakes.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace siblingfakes;
using testutil::TDialogScope;
using testutil::TRecordingDialogs;

namespace {

constexpr int PostWaitMs = 5000;

// A window of another program (fakewin) owned by the test.
class TFakeWindow {
public:
    TFakeWindow(const char* cls, const QString& caption, const QStringList& extra = {})
        : Cls(QString::fromUtf8(cls)), Caption(caption), Process(FakewinWindow(Cls, caption, extra)) {}
    bool WaitShown() { return Process.WaitWindow(Cls, Caption); }
    std::vector<QJsonObject> Messages() const { return Process.Lines(); }

private:
    QString Cls, Caption;
    TFakewin Process;
};

class BtnFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
        ResetClassroomStateForTests();
        InitResImages();
        testutil::UsePrimaryDisplay(96, QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040));
        LoadMainBtnBmps(100);
        Make();
    }
    void Make() {
        delete BtnForm;
        delete BoardForm;
        InitBoardResourcesAt(GetPrimaryDisplay()->ScalePercent);
        BoardForm = new TBoardForm(GetPrimaryDisplay());
        BoardForm->setAttribute(Qt::WA_DontShowOnScreen);
        BtnForm = new TBtnForm();
        // Tests drive the ticks themselves, on a desktop with a compositor unless they say
        // otherwise.
        BtnForm->HideTimer->stop();
        BtnForm->CompositorCheck = [] { return true; };
        BtnForm->SetComposited(true);
    }
    void TearDown() override {
        delete ScreenForm;
        delete BtnForm;
        delete BoardForm;
        SetMonitorSource({});
        RefreshDisplays();
        ResetClassroomStateForTests();
    }
    // The snapshot lies in the program's folder, which every test process of this program
    // shares: only one test writes or removes it.
    static QString Snapshot() { return GetAppPath() + "tmp.jpg"; }
    static TBtnForm& Bar() { return *BtnForm; }
    // The shell's hidden main form as a fake: it logs the bar's SHELL_PLACE_BAR posts.
    static std::vector<LPARAM> PlaceBarPosts(const TFakeWindow& nav) {
        std::vector<LPARAM> posts;
        for (const QJsonObject& m : nav.Messages())
            if (m["msg"].toInt() == int(WM_SHELL_COMMAND) && m["wParam"].toInt() == int(SHELL_PLACE_BAR))
                posts.push_back(m["lParam"].toInt());
        return posts;
    }
    static void Press(QWidget* w, QPoint p, QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    TDialogScope Dialogs;
};

TEST_F(BtnFormTest, AFramelessTopmostToolWindowAtTheBottomRight) {
    EXPECT_EQ(Bar().windowTitle(), QString::fromUtf8(BarWindowCaption));
    EXPECT_TRUE(Bar().windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(Bar().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Bar().windowType(), Qt::Tool);
    EXPECT_TRUE(Bar().testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(Bar().geometry(), QRect(1360, 567, 560, 472));
    EXPECT_EQ(Bar().Top(), 567);
    EXPECT_TRUE(bool(FindWindow(BarWindowClass, QString::fromUtf8(BarWindowCaption))));
    // Closing is refused while the board exists.
    Bar().show();
    EXPECT_FALSE(Bar().close());
    EXPECT_TRUE(Bar().isVisible());
}

TEST_F(BtnFormTest, PlacedAndMovedOnAPrimaryDisplayAwayFromTheOrigin) {
    // 150 %, below another display.
    testutil::UsePrimaryDisplay(144, QRect(0, 1080, 1920, 1080), QRect(0, 1080, 1920, 1040));
    Make();
    EXPECT_EQ(Bar().geometry(), QRect(1080, 1410, 840, 708));
    const TDisplayPtr d = GetPrimaryDisplay();
    // SHELL_PLACE_BAR: the monitor's bottom line, then the work area's.
    Bar().SetBottomLine(GetDisplayRect(*d).bottom() + 1, d->MonitorRect.y());
    EXPECT_NEAR(Bar().geometry().bottom() + 1, 2160, 2);
    Bar().SetBottomLine(GetDisplayWorkRect(*d).bottom() + 1, d->WorkRect.y());
    EXPECT_NEAR(Bar().geometry().bottom() + 1, 2120, 2);
    EXPECT_EQ(Bar().geometry().x(), 1080); // the column stays
    // The pointer over the main button, in physical pixels, counts as over the bar.
    const QPoint main = Bar().geometry().topLeft() + QPoint(486 * 3 / 2 + 10, 393 * 3 / 2 + 10);
    EXPECT_TRUE(Bar().PointerOverButtons(main));
    EXPECT_FALSE(Bar().PointerOverButtons(main - QPoint(0, 60)));
    Bar().show();
    ASSERT_TRUE(testutil::WaitFor([] { return Bar().windowHandle() && Bar().windowHandle()->isExposed(); }));
    // A move that no drag made (a window manager settling the window) leaves the place.
    const QRect before = Bar().geometry();
    Bar().move(0, 1080);
    ASSERT_TRUE(testutil::WaitFor([] { return Bar().geometry().topLeft() == QPoint(0, 1080); }));
    EXPECT_EQ(Bar().Left(), 1080 * 100 / 150);
    Bar().SetBottomLine(GetDisplayWorkRect(*d).bottom() + 1, d->WorkRect.y());
    EXPECT_EQ(Bar().geometry().x(), before.x()) << "the bar left its column";
    // Moved by a drag of the main button: read back with the same mapping. (The bar drags
    // itself here: no window manager runs.)
    TBarImage* mainImage = Bar().MainImage;
    const QPoint grab = Bar().geometry().topLeft() + QPoint(100, 100);
    Bar().CursorPos = [grab] { return grab; };
    Press(mainImage, {10, 10}, QEvent::MouseButtonPress, Qt::LeftButton);
    Press(mainImage, {20, 10}, QEvent::MouseMove, Qt::LeftButton);
    const QPoint target(1200, 1500);
    Bar().CursorPos = [=] { return target + QPoint(100, 100); };
    Press(mainImage, {30, 10}, QEvent::MouseMove, Qt::LeftButton);
    ASSERT_TRUE(testutil::WaitFor([&] { return Bar().geometry().topLeft() == target; }));
    Press(mainImage, {30, 10}, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(Bar().Left(), 800);
    EXPECT_EQ(Bar().Top(), 1080 + 420 * 100 / 150);
    EXPECT_TRUE(Bar().PointerOverButtons(target + QPoint(486 * 3 / 2 + 10, 393 * 3 / 2 + 10)));
}

TEST_F(BtnFormTest, TheMaskIsExactlyTheVisibleControls) {
    Bar().HasQuadrix = false;
    Bar().QuadrixImage->hide();
    Bar().CheckinImage->hide();
    Bar().TeamImage->hide();
    Bar().PptUpImage->hide();
    Bar().LayoutRow();
    EXPECT_EQ(Bar().mask(), QRegion(486, 393, 70, 70) + QRegion(530, 381, 30, 30));
    Bar().CheckinImage->show();
    Bar().LayoutRow();
    EXPECT_EQ(Bar().CheckinImage->LogicalRect().x(), 416);
    EXPECT_EQ(Bar().mask(),
              QRegion(486, 393, 70, 70) + QRegion(530, 381, 30, 30) + QRegion(416, 393, 70, 70));
    // Collapsed: only the collapse button, showing its "over" bitmap.
    Bar().HideImageClick();
    EXPECT_TRUE(Bar().Collapsed);
    EXPECT_EQ(Bar().mask(), QRegion(530, 381, 30, 30));
    EXPECT_EQ(Bar().HideImage->Bitmap(), MainBtnBmps[MainBtnMin][1]);
    // SHELL_HIDE_BAR: nothing takes input (one pixel stands for an empty mask).
    Bar().ApplyHideCommand(1);
    EXPECT_EQ(Bar().mask().boundingRect().size(), QSize(1, 1));
    Bar().ApplyHideCommand(0);
    EXPECT_EQ(Bar().mask(), QRegion(530, 381, 30, 30));
    Bar().HideImageClick();
    EXPECT_EQ(Bar().HideImage->Bitmap(), MainBtnBmps[MainBtnMin][0]);
    EXPECT_FALSE(Bar().BtnLayout->isHidden());
}

TEST_F(BtnFormTest, FadesWhileThePointerIsElsewhere) {
    QPoint pointer(10, 10);
    Bar().CursorPos = [&] { return pointer; };
    for (int tick = 1; tick <= 10; ++tick)
        Bar().Fade();
    EXPECT_EQ(Bar().MainImage->Opacity(), 1.0);
    Bar().Fade();
    EXPECT_NEAR(Bar().MainImage->Opacity(), 0.9, 1e-9);
    for (int tick = 12; tick <= 17; ++tick)
        Bar().Fade();
    for (TBarImage* image :
         {Bar().MainImage, Bar().HideImage, Bar().QuadrixImage, Bar().CheckinImage, Bar().TeamImage})
        EXPECT_NEAR(image->Opacity(), 0.3, 1e-9);
    EXPECT_NEAR(Bar().PptUpImage->Opacity(), 0.3, 1e-9);
    pointer = QPoint(1360 + 530 + 2, 567 + 381 + 2); // the collapse button
    Bar().Fade();
    EXPECT_EQ(Bar().MainImage->Opacity(), 1.0);
    EXPECT_EQ(Bar().IdleTicks, 0);
}

TEST_F(BtnFormTest, WithoutACompositorTheBarIsShapedToItsPixelsAndStaysOpaque) {
    bool compositor = false;
    Bar().CompositorCheck = [&] { return compositor; };
    Bar().CursorPos = [] { return QPoint(10, 10); }; // away from the bar
    Bar().HideTimerTimer();                          // the tick finds the compositor gone
    ASSERT_FALSE(Bar().Composited);
    // The round buttons' own pixels take part, their transparent corners do not.
    const QRegion shape = Bar().mask();
    const struct {
        QPoint At;
        bool Inside;
    } points[] = {{{486 + 35, 393 + 35}, true}, {{486 + 1, 393 + 1}, false}, {{486 + 68, 393 + 68}, false},
                  {{530 + 15, 381 + 15}, true}, {{530 + 1, 381 + 1}, false}, {{486 + 35, 393 - 30}, false}};
    for (const auto& p : points)
        EXPECT_EQ(shape.contains(p.At), p.Inside) << p.At.x() << "," << p.At.y();
    // No fade: the buttons stay opaque, the previous-slide button too.
    for (int tick = 1; tick <= 20; ++tick)
        Bar().Fade();
    for (TBarImage* image : {Bar().MainImage, Bar().HideImage, Bar().QuadrixImage, Bar().CheckinImage,
                             Bar().TeamImage, Bar().PptUpImage})
        EXPECT_EQ(image->Opacity(), 1.0);
    // A compositor starts: rectangles again, and the fade where it left off.
    compositor = true;
    Bar().HideTimerTimer();
    EXPECT_TRUE(Bar().Composited);
    EXPECT_TRUE(Bar().mask().contains(QPoint(486 + 1, 393 + 1)));
    EXPECT_NEAR(Bar().MainImage->Opacity(), 0.3, 1e-9);
    EXPECT_NEAR(Bar().PptUpImage->Opacity(), 0.3, 1e-9);
}

TEST_F(BtnFormTest, APressThatBecameADragDoesNotClick) {
    TFakeWindow console(ConsoleWindowClass, QString::fromUtf8(ConsoleWindowCaption));
    ASSERT_TRUE(console.WaitShown());
    Bar().show();
    TBarImage* main = Bar().MainImage;
    Press(main, {10, 10}, QEvent::MouseButtonPress, Qt::LeftButton);
    Press(main, {15, 10}, QEvent::MouseMove, Qt::LeftButton); // 5 units: no drag yet
    Press(main, {15, 10}, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_TRUE(BoardForm->isVisible()) << "a press that moved 5 units is a click";
    Bar().MainImageClick();
    ASSERT_TRUE(BoardForm->isHidden());
    Press(main, {10, 10}, QEvent::MouseButtonPress, Qt::LeftButton);
    Press(main, {16, 10}, QEvent::MouseMove, Qt::LeftButton);
    Press(main, {16, 10}, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_TRUE(BoardForm->isHidden()) << "a drag clicked";
}

TEST_F(BtnFormTest, WithTheConsoleShownTheMainButtonOpensABlankBoard) {
    TFakeWindow console(ConsoleWindowClass, QString::fromUtf8(ConsoleWindowCaption));
    TFakeWindow nav(NavMainFormClass, NavMainFormCaption);
    ASSERT_TRUE(console.WaitShown());
    ASSERT_TRUE(nav.WaitShown());
    Bar().MainImageClick();
    EXPECT_TRUE(BoardForm->isVisible());
    EXPECT_TRUE(BoardForm->Model.BkgBitmap.isNull()) << "a blank board page";
    EXPECT_EQ(BoardForm->Model.BoardMode, mdBoard);
    EXPECT_EQ(Bar().MainImage->Bitmap(), MainBtnBmps[MainBtnBoard][0]);
    Bar().MainImageClick();
    EXPECT_TRUE(BoardForm->isHidden());
    ASSERT_TRUE(testutil::WaitFor([&] { return PlaceBarPosts(nav).size() == 2; }, PostWaitMs));
    EXPECT_EQ(PlaceBarPosts(nav), (std::vector<LPARAM>{BAR_AT_MONITOR_BOTTOM, BAR_ABOVE_CONSOLE}));
}

TEST_F(BtnFormTest, WithoutTheConsoleTheMainButtonAnnotatesAFreshSnapshot) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a screen to copy";
    TFakeWindow nav(NavMainFormClass, NavMainFormCaption);
    TFakeWindow imgView(ImgViewWindowClass, QString::fromUtf8(ImgViewWindowCaption));
    ASSERT_TRUE(nav.WaitShown());
    ASSERT_TRUE(imgView.WaitShown());
    Bar().show();
    {
        // With the console shown no snapshot is taken.
        TFakeWindow console(ConsoleWindowClass, QString::fromUtf8(ConsoleWindowCaption));
        ASSERT_TRUE(console.WaitShown());
        QFile::remove(Snapshot());
        Bar().MainImageClick();
        EXPECT_TRUE(BoardForm->isVisible());
        EXPECT_FALSE(QFile::exists(Snapshot()));
        Bar().MainImageClick();
        ASSERT_TRUE(testutil::WaitFor([&] { return PlaceBarPosts(nav).size() == 2; }, PostWaitMs));
    }
    Bar().MainImageClick();
    EXPECT_TRUE(QFile::exists(Snapshot()));
    EXPECT_EQ(QImage(Snapshot()).size(), QSize(1920, 1080));
    EXPECT_EQ(BoardForm->Model.BkgBitmap.size(), QSize(1920, 1080)) << "the snapshot's page";
    EXPECT_EQ(BoardForm->Model.BoardMode, mdBoard);
    EXPECT_EQ(Bar().MainImage->Bitmap(), MainBtnBmps[MainBtnAnnotate][0]);
    EXPECT_TRUE(Bar().isVisible()) << "the bar comes back after the snapshot";
    // Closed in board mode: the compare window hears nothing.
    Bar().MainImageClick();
    ASSERT_TRUE(testutil::WaitFor([&] { return PlaceBarPosts(nav).size() == 4; }, PostWaitMs));
    EXPECT_EQ(PlaceBarPosts(nav), (std::vector<LPARAM>{BAR_AT_MONITOR_BOTTOM, BAR_ABOVE_CONSOLE,
                                                       BAR_AT_MONITOR_BOTTOM, BAR_AT_WORK_BOTTOM}));
    // Opened on the snapshot by a sibling (image mode), closed by the main button: the
    // compare window is told.
    Bar().OpenBoardOnSnapshot();
    EXPECT_EQ(BoardForm->Model.BoardMode, mdImage);
    Bar().CloseBoardFromBoard();
    EXPECT_TRUE(BoardForm->isHidden());
    EXPECT_TRUE(testutil::WaitFor(
        [&] {
            for (const QJsonObject& m : imgView.Messages())
                if (m["msg"].toInt() == int(WM_IMGVIEW_UPDATE)) return true;
            return false;
        },
        PostWaitMs));
    int updates = 0;
    for (const QJsonObject& m : imgView.Messages())
        updates += m["msg"].toInt() == int(WM_IMGVIEW_UPDATE) && m["wParam"].toInt() == 0 &&
                   m["lParam"].toInt() == 0;
    EXPECT_EQ(updates, 1);
    QFile::remove(Snapshot());
}

// The click waits on other programs (here: the browser it closes first), and meanwhile runs
// the commands they send. One of them opening the board (a sibling's snapshot) stands: the
// click does not close again what was opened while it waited.
TEST_F(BtnFormTest, ABoardOpenedWhileTheClickWaitsOnAnotherProgramStaysOpen) {
    // With the console shown the click takes no snapshot: this test writes none.
    TFakeWindow console(ConsoleWindowClass, QString::fromUtf8(ConsoleWindowCaption));
    TFakeWindow nav(NavMainFormClass, NavMainFormCaption);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath("snapshot.jpg");
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture, "JPG"));
    // Where another program's command reaches this process: it opens the board on a picture,
    // as the shell's main form does on SHELL_OPEN_SNAPSHOT.
    TWindowHandlers handlers;
    handlers.OnMessage = [&picture](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
        if (msg == WM_SHELL_COMMAND && wParam == SHELL_OPEN_SNAPSHOT) BoardForm->OpenBoard(picture, mdImage);
        return 0;
    };
    const QString commandsClass = "FMTCommandsStandIn", commandsCaption = "CommandsStandIn";
    TBusWindow commands(commandsClass, commandsCaption, true, std::move(handlers));
    ASSERT_TRUE(commands.IsRegistered());
    // The browser, asked to close, first has the shell open the board.
    TFakeWindow browser(BrowserWindowClass, QString::fromUtf8(BrowserWindowCaption),
                        {"--send-before-reply",
                         commandsClass + ':' + commandsCaption + ':' + QString::number(WM_SHELL_COMMAND),
                         "--send-wparam", QString::number(SHELL_OPEN_SNAPSHOT)});
    ASSERT_TRUE(console.WaitShown());
    ASSERT_TRUE(nav.WaitShown());
    ASSERT_TRUE(browser.WaitShown());

    Bar().MainImageClick();
    const auto browserGot = [&](const char* key, int value) {
        for (const QJsonObject& m : browser.Messages())
            if (m.contains(key) && m[key].toInt() == value) return m;
        return QJsonObject();
    };
    ASSERT_FALSE(browserGot("msg", WM_CLOSE).isEmpty()) << "the click did not close the browser";
    ASSERT_TRUE(browserGot("sent", int(WM_SHELL_COMMAND))["delivered"].toBool()) << "the command was not run";
    EXPECT_TRUE(BoardForm->isVisible()) << "the click closed the board opened while it waited";
    EXPECT_EQ(BoardForm->Model.BoardMode, mdImage);
    EXPECT_EQ(BoardForm->Model.BkgBitmap.size(), QSize(64, 48)) << "the page of the picture";
    // The next click closes it, as any click on an open board does.
    Bar().MainImageClick();
    EXPECT_TRUE(BoardForm->isHidden());
}

TEST_F(BtnFormTest, TheRoomPollFollowsTheRoomsAnswers) {
    Bar().HasRoom = true;
    ASSERT_FALSE(BoardForm->Model.Pages.empty());
    {
        TFakeWindow room(RoomWindowClass, RoomWindowCaption, {"--reply", "2"});
        ASSERT_TRUE(room.WaitShown());
        Bar().HideTimerTimer();
        EXPECT_TRUE(Bar().RoomAlive());
        EXPECT_FALSE(Bar().CheckinImage->isHidden()) << "answer 2 keeps the check-in button";
        EXPECT_EQ(Bar().CheckinImage->LogicalRect().x(), 416);
    }
    {
        TFakeWindow room(RoomWindowClass, RoomWindowCaption, {"--reply", "1"});
        ASSERT_TRUE(room.WaitShown());
        EXPECT_FALSE(BoardForm->Model.Pages.empty()) << "the vanished Room was seen only now";
        Bar().HideTimerTimer();
        EXPECT_TRUE(Bar().RoomAlive());
        EXPECT_TRUE(Bar().CheckinImage->isHidden());
        const std::vector<QJsonObject> queries = room.Messages();
        ASSERT_FALSE(queries.empty());
        EXPECT_EQ(queries.back()["msg"].toInt(), int(WM_ROOM_COMMAND));
        EXPECT_EQ(queries.back()["wParam"].toInt(), int(ROOM_QUERY_STATUS));
        EXPECT_EQ(queries.back()["lParam"].toInt(), 0);
    }
    // Gone: not running at the next tick, the pages cleared once.
    Bar().HideTimerTimer();
    EXPECT_FALSE(Bar().RoomAlive());
    EXPECT_TRUE(BoardForm->Model.Pages.empty());
    EXPECT_FALSE(Bar().CheckinImage->isHidden());
}

TEST_F(BtnFormTest, ARoomThatNeverAnswersNeverRuns) {
    Bar().HasRoom = true;
    TFakeWindow room(RoomWindowClass, RoomWindowCaption, {"--reply", "1", "--delay-ms", "400"});
    ASSERT_TRUE(room.WaitShown());
    for (int tick = 0; tick < 3; ++tick)
        Bar().HideTimerTimer();
    EXPECT_FALSE(Bar().RoomAlive());
    EXPECT_FALSE(Bar().CheckinImage->isHidden());
}

TEST_F(BtnFormTest, TheTeamButtonShowsWithATeamAndOpensOneDialog) {
    Bar().HasQuadrix = false;
    Bar().HasRoom = true;
    Bar().HideTimerTimer();
    EXPECT_TRUE(Bar().TeamImage->isHidden());
    FindOrAddTeam(3, 1920, 1080);
    Bar().HideTimerTimer();
    EXPECT_FALSE(Bar().TeamImage->isHidden());
    EXPECT_EQ(Bar().TeamImage->LogicalRect().x(), 346);
    Bar().TeamImageClick();
    ASSERT_NE(ScreenForm, nullptr);
    TScreenForm* first = ScreenForm;
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(ScreenFormExists());
    Bar().TeamImageClick();
    EXPECT_EQ(ScreenForm, first);
}

TEST_F(BtnFormTest, TheOfferToStartAMissingProgramInforms) {
    // Neither program runs; the teacher declines, so nothing is started or waited for.
    Dialogs.Recorder->AskAnswer = false;
    const struct {
        const char* Button;
        void (TBtnForm::*Click)();
        const char* Text;
    } cases[] = {
        {"console", &TBtnForm::QuadrixImageClick,
         "沐知桥多视窗程序未启动，可能是出现错误后退出了。\n是否要启动多视窗程序？"},
        {"check-in", &TBtnForm::CheckinImageClick,
         "沐知桥互动教学程序未启动，可能是出现错误后退出了。\n是否要启动互动教学程序？"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Button);
        const size_t before = Dialogs.Recorder->Entries().size();
        (Bar().*c.Click)();
        const std::vector<TRecordingDialogs::TEntry> asked = Dialogs.Recorder->Entries();
        ASSERT_EQ(asked.size(), before + 1);
        EXPECT_EQ(asked.back().Kind, "ask");
        EXPECT_EQ(asked.back().Text, QString::fromUtf8(c.Text));
        EXPECT_EQ(asked.back().Icon, TDialogIcon::Information);
    }
}

TEST_F(BtnFormTest, CheckinPressesAreIgnoredWhileItsOwnWaitRuns) {
    // No Room program to start and none appears: the wait runs its full length, the timer
    // keeps ticking, and a second press meanwhile asks nothing and starts nothing.
    Bar().HasRoom = true;
    Bar().HideTimer->start();
    int ticksDuringWait = 0;
    QTimer::singleShot(RoomStartLookIntervalMs, &Bar(), [&] {
        ticksDuringWait = Bar().BarTicks;
        Bar().CheckinImageClick();
    });
    Bar().CheckinImageClick();
    const std::vector<TRecordingDialogs::TEntry> asked = Dialogs.Recorder->Entries();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Kind, "ask");
    EXPECT_EQ(
        asked[0].Text,
        QString::fromUtf8("沐知桥互动教学程序未启动，可能是出现错误后退出了。\n是否要启动互动教学程序？"));
    EXPECT_GT(ticksDuringWait, 0);
    EXPECT_FALSE(Bar().CheckinWaiting);
}

} // namespace
