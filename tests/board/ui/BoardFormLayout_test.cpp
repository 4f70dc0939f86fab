// The board window as it is built and laid out on every show: over the whole primary display,
// the toolbar in whole pixels at the display's scale, the popups drawn at the float scale
// and placed centred above their buttons; on the window bus; never closed.
#include "board/ui/BoardUiTexts.h"
#include "core/Suite.h"
#include "platform/Guard.h"
#include "platform/WindowBus.h"
#include "tests/board/ui/BoardFormFixture.h"

#include <QCloseEvent>

using namespace boardui;

namespace {

// Each row pairs a display size and DPI with the scale percent and the geometry expected there.
// The bar is placed in whole pixels. At 125% the 620x48 bar becomes 775x60. It is centred at
// (1920-775)/2 = 572.5, which comes out as 572, and sits on the bottom edge at 1080-60 = 1020.
TEST_F(BoardFormTest, LayoutFollowsTheDisplaysScale) {
    const struct {
        int Width, Height;
        double Dpi;
        int Scale;
        QRect Bar;
        QRect Close; // in the bar
        QRect Label; // in the bar
        int LabelFontPx;
        double PopupScale;
        // The pen popup is centred on its button and its bottom rests on the bar's top. At 100%
        // the centre is 775.5 + 449/2 = 1000, and 950 + 82 = 1032, the bar's y. At 125% the same
        // point, 350 px into the bar, becomes 572 + 437.5 = 1009.5, and the width becomes 449 *
        // 1.25 = 561.25.
        QRectF PenRect; // on screen, after the pen button
        QRectF BoardRect;
        // 50 at 100% and 75 at 150%, but 50 * 1.25 = 62.5 comes out as 62.
        int EraserHalf;
    } cases[] = {
        {1920,
         1080,
         96,
         100,
         {650, 1032, 620, 48},
         {560, 0, 60, 48},
         {60, 6, 80, 32},
         24,
         1.0,
         {775.5, 950, 449, 82},
         {736, 950, 408, 82},
         50},
        {1920,
         1080,
         120,
         125,
         {572, 1020, 775, 60},
         {700, 0, 75, 60},
         {75, 7, 100, 40},
         30,
         1.25,
         {728.875, 917.5, 561.25, 102.5},
         {679.5, 917.5, 510, 102.5},
         62},
        {2880,
         1620,
         144,
         150,
         {975, 1548, 930, 72},
         {840, 0, 90, 72},
         {90, 9, 120, 48},
         36,
         1.5,
         {1163.25, 1425, 673.5, 123},
         {1104, 1425, 612, 123},
         75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Scale);
        Open(c.Width, c.Height, c.Dpi);
        // Checked before any show, so this value follows from Open alone.
        EXPECT_EQ(EraserHalfSize, c.EraserHalf);
        EXPECT_FALSE(Shown(Form->BarRect)) << "the bar waits for the first show";
        Show();
        EXPECT_EQ(Form->geometry(), QRect(0, 0, c.Width, c.Height));
        EXPECT_TRUE(Shown(Form->BarRect));
        EXPECT_EQ(Form->BarRect->geometry(), c.Bar);
        EXPECT_EQ(Form->CloseImg->geometry(), c.Close);
        EXPECT_EQ(Form->PageLabel->geometry(), c.Label);
        EXPECT_EQ(Form->PageLabel->font().pixelSize(), c.LabelFontPx);
        // All four popups share one fractional scale, while the bar above is in whole pixels, as
        // 775 at 125% shows.
        for (TBoardPopup* popup : {Form->PenRect, Form->EraserrRect, Form->BoardRect, Form->SaveRect})
            EXPECT_DOUBLE_EQ(popup->Scale(), c.PopupScale);
        Click(Form->PenImg);
        EXPECT_EQ(Form->PenRect->OnScreenRect(), c.PenRect);
        // The widget covers the drawn popup, rounded outwards.
        EXPECT_TRUE(QRectF(Form->PenRect->geometry()).contains(c.PenRect));
        Click(Form->BoardImg);
        EXPECT_EQ(Form->BoardRect->OnScreenRect(), c.BoardRect);
    }
}

// After the hide, the primary display is replaced. The form's record is still the same pointer and
// still reports the old 1920x1080 monitor. Only the next Show reads the new display, so the 150%
// bar matches the third row of the scale table.
TEST_F(BoardFormTest, EveryShowTakesThePrimaryDisplayAsItIsThen) {
    Show();
    const TDisplayPtr first = Form->Display();
    Form->hide();
    // The display lists are rebuilt while the board holds its record: it stays valid.
    UsePrimaryDisplay(2880, 1620, 144);
    EXPECT_EQ(Form->Display(), first);
    EXPECT_EQ(Form->Display()->MonitorRect, QRect(0, 0, 1920, 1080));
    Show();
    EXPECT_EQ(Form->Display()->ScalePercent, 150);
    EXPECT_EQ(Form->geometry(), QRect(0, 0, 2880, 1620));
    EXPECT_EQ(Form->BarRect->geometry(), QRect(975, 1548, 930, 72));
}

// Tile width grows by 27 per grid size step, so sizes 0, 1 and 2 give 54, 81 and 108, in every row
// alike.
TEST_F(BoardFormTest, ConstructionLoadsGridTilesAndMakesTheFirstPage) {
    for (int row = 0; row < GridTileRowCount; ++row)
        for (int size = 0; size < GridSizeCount; ++size)
            EXPECT_EQ(GridTiles[row][size].width(), 54 + 27 * size) << row << " " << size;
    ASSERT_EQ(Form->Model.Pages.size(), 1u);
    EXPECT_EQ(Form->PageLabel->text(), "1/1");
    EXPECT_FALSE(Form->isVisible());
    for (TBoardPopup* popup : {Form->PenRect, Form->EraserrRect, Form->BoardRect, Form->SaveRect})
        EXPECT_FALSE(Shown(popup));
}

// The board is found on the window bus by class and caption, so this needs a session bus; its
// visibility there follows Show and hide.
TEST_F(BoardFormTest, IsOnTheWindowBusAndItsVisibilityFollows) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    const HWND board = FindWindow(BoardFormClass, QString::fromUtf8(BoardFormCaption));
    ASSERT_TRUE(board);
    EXPECT_FALSE(IsWindowVisible(board));
    Show();
    EXPECT_TRUE(IsWindowVisible(board));
    Form->hide();
    EXPECT_FALSE(IsWindowVisible(board));
}

// Three routes are tried: close(), Alt+F4 and a close event sent directly. Each leaves the form
// visible, and the event ends up not accepted.
TEST_F(BoardFormTest, EveryCloseRequestIsRefused) {
    Show();
    EXPECT_FALSE(Form->close());
    EXPECT_TRUE(Form->isVisible());
    QTest::keyClick(Form.get(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(Form->isVisible());
    QCloseEvent request;
    QCoreApplication::sendEvent(Form.get(), &request);
    EXPECT_FALSE(request.isAccepted());
    EXPECT_TRUE(Form->isVisible());
}

// The multi-window console, as another program's window on the bus.
class ConsoleWindow {
public:
    // The bus window exists for as long as this object does, so a scoped instance is gone again
    // when its block ends.
    explicit ConsoleWindow(bool visible)
        : Window(QString::fromUtf8(ConsoleWindowClass), QString::fromUtf8(ConsoleWindowCaption), visible,
                 {}) {}
    TBusWindow Window;
};

// ShowCompanion counts its calls and throws. A hidden console never triggers it. A visible one
// triggers it once, and the exception becomes a single message dialog while the board still shows
// with its 100% bar.
TEST_F(BoardFormTest, AMissingSecondDisplayIsReportedAndTheBoardStillOpens) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    int companions = 0;
    Form->ShowCompanion = [&] {
        ++companions;
        throw AppException(QStringLiteral("no second display"));
    };
    {
        // A hidden console: no companion.
        ConsoleWindow console(false);
        Show();
        EXPECT_EQ(companions, 0);
        Form->hide();
    }
    ConsoleWindow console(true);
    Show();
    EXPECT_EQ(companions, 1);
    const auto shown = Dialogs.Recorder->Entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, "message");
    EXPECT_EQ(shown[0].Text, QString::fromUtf8(NoSecondDisplayText));
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Shown(Form->BarRect));
    EXPECT_EQ(Form->BarRect->geometry(), QRect(650, 1032, 620, 48));
}

} // namespace
