// What the board's toolbar and popups do to the pages: backgrounds and grids, clearing a
// page behind its question, closing and showing again, and a board left without pages.
#include "board/ui/BoardUiTexts.h"
#include "tests/board/ui/BoardFormFixture.h"

#include <QFile>

using namespace boardui;

namespace {

// OpenBoard in board mode makes a screen page backed by a file. Opening the background popup turns
// the page green, keeps its file and drops the bitmap, so zoom falls back to 1. Choosing Screen
// reloads the 960x540 picture and fits it to the 1920x1080 display: 1920/960 = 2.0.
TEST_F(BoardFormTest, TheBackgroundPopupOnAnImagePageTurnsItGreenAndScreenBringsTheImageBack) {
    Show();
    Form->OpenBoard(MakeImage(960, 540), mdBoard);
    ASSERT_EQ(Current().BkgKind, bmScreen);
    const QString file = Current().BkgFile;
    ASSERT_FALSE(Form->Model.BkgBitmap.isNull());
    Click(Form->BoardImg);
    EXPECT_TRUE(Shown(Form->BoardRect));
    EXPECT_EQ(Current().BkgKind, bmGreen);
    EXPECT_EQ(Current().BkgFile, file) << "the page keeps its picture";
    EXPECT_TRUE(Form->Model.BkgBitmap.isNull());
    EXPECT_EQ(Form->Model.View.Zoom, 1.0);
    // The selection marker sits 2 px left of the chosen item.
    EXPECT_EQ(Form->BkgSelectRect->Rect.x(), Form->BkgImages[bmGreen]->Rect.x() - 2);

    ClickItem(Form->BoardRect, Form->BkgImages[bmScreen]);
    EXPECT_EQ(Current().BkgKind, bmScreen);
    EXPECT_EQ(Form->Model.BkgBitmap.size(), QSize(960, 540));
    EXPECT_EQ(Form->Model.View.Zoom, 2.0) << "fitted again";
    EXPECT_EQ(Form->BkgSelectRect->Rect.x(), Form->BkgImages[bmScreen]->Rect.x() - 2);
    EXPECT_TRUE(Shown(Form->BoardRect));
}

// Once the picture file is deleted, choosing Screen reports one error. The page, the model's
// default for new pages and the marker all stay on green.
TEST_F(BoardFormTest, AScreenBackgroundWhosePictureIsGoneIsReportedAndThePageStaysAsItWas) {
    Show();
    Form->OpenBoard(MakeImage(64, 36), mdBoard);
    Click(Form->BoardImg);
    ASSERT_EQ(Current().BkgKind, bmGreen);
    ASSERT_TRUE(QFile::remove(Current().BkgFile));
    ClickItem(Form->BoardRect, Form->BkgImages[bmScreen]);
    const auto shown = Dialogs.Recorder->Entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Kind, "error");
    EXPECT_EQ(Current().BkgKind, bmGreen);
    EXPECT_EQ(Form->Model.BkgKind, bmGreen);
    EXPECT_EQ(Form->BkgSelectRect->Rect.x(), Form->BkgImages[bmGreen]->Rect.x() - 2);
}

// A fresh page has no picture file, so Screen changes nothing here: zoom 3.0 and the blue pen
// survive, where other choices reset both.
TEST_F(BoardFormTest, TheScreenBackgroundOnAPageWithoutAFileDoesNothing) {
    Show();
    Click(Form->BoardImg);
    Form->Model.View.Zoom = 3.0;
    Form->Model.PenColor = pcBlue;
    const TBkgKind before = Current().BkgKind;
    ClickItem(Form->BoardRect, Form->BkgImages[bmScreen]);
    EXPECT_EQ(Current().BkgKind, before);
    EXPECT_EQ(Form->Model.BkgKind, before);
    EXPECT_EQ(Form->Model.View.Zoom, 3.0);
    EXPECT_EQ(Form->Model.PenColor, pcBlue);
}

// Each choice writes to the current page and to the model's defaults for new pages. It also resets
// zoom and offsets and sets the pen for the background: red on white, and white on black and on
// green. Rows run in order, so grid type and size carry over into the later background choices.
TEST_F(BoardFormTest, BackgroundAndGridChoicesResetTheViewAndThePenColour) {
    Show();
    Click(Form->BoardImg);
    const struct {
        TPopupItem* Choice;
        TBkgKind Kind;
        TGridType Type;
        TGridSize Size;
        TPenColorIndex Pen;
    } cases[] = {
        {Form->BkgImages[bmWhite], bmWhite, btNone, bsXiao, pcRed},
        {Form->BkgImages[bmBlack], bmBlack, btNone, bsXiao, pcWhite},
        {Form->GridTypeImages[btXian], bmBlack, btXian, bsXiao, pcWhite},
        {Form->GridSizeImages[bsDa], bmBlack, btXian, bsDa, pcWhite},
        {Form->BkgImages[bmGreen], bmGreen, btXian, bsDa, pcWhite},
    };
    // Zoom, offsets and a fuchsia pen are set again before every choice, so each reset is seen
    // afresh.
    for (const auto& c : cases) {
        Form->Model.View.Zoom = 2.5;
        Form->Model.View.OffsetX = 40;
        Form->Model.View.OffsetY = -7;
        Form->Model.PenColor = pcFuchsia;
        ClickItem(Form->BoardRect, c.Choice);
        EXPECT_EQ(Current().BkgKind, c.Kind);
        EXPECT_EQ(Current().GridType, c.Type);
        EXPECT_EQ(Current().GridSize, c.Size);
        // New pages take the same choices.
        EXPECT_EQ(Form->Model.BkgKind, c.Kind);
        EXPECT_EQ(Form->Model.GridType, c.Type);
        EXPECT_EQ(Form->Model.GridSize, c.Size);
        EXPECT_EQ(Form->Model.View.Zoom, 1.0);
        EXPECT_EQ(Form->Model.View.OffsetX, 0);
        EXPECT_EQ(Form->Model.View.OffsetY, 0);
        EXPECT_EQ(Form->Model.PenColor, c.Pen);
        EXPECT_EQ(Form->TypeSelectRect->Rect.x(), Form->GridTypeImages[c.Type]->Rect.x() - 2);
        EXPECT_EQ(Form->SizeSelectRect->Rect.x(), Form->GridSizeImages[c.Size]->Rect.x() - 2);
    }
}

// The stroke gives the first page ink before the create button is clicked. The new page copies the
// screen kind but not the file, so there is no bitmap and zoom stays 1.
TEST_F(BoardFormTest, AfterTheScreenBackgroundNewPagesAreBoardPagesWithoutAFile) {
    Show();
    Form->OpenBoard(MakeImage(64, 36), mdBoard);
    Click(Form->BoardImg);
    ClickItem(Form->BoardRect, Form->BkgImages[bmScreen]);
    EXPECT_EQ(Form->Model.BkgKind, bmScreen);
    AddStroke(Current());
    Click(Form->CreateImg);
    EXPECT_EQ(Form->PageLabel->text(), "2/2");
    EXPECT_EQ(Current().BkgKind, bmScreen);
    EXPECT_TRUE(Current().BkgFile.isEmpty());
    EXPECT_TRUE(Form->Model.BkgBitmap.isNull());
    EXPECT_EQ(Form->Model.View.Zoom, 1.0);
}

// EraserImages[2] is the clear-page item. With no strokes it shows no question at all. The loop
// then answers No first and Yes second.
TEST_F(BoardFormTest, ClearingAPageAsksOnlyWhenThereIsInk) {
    Show();
    Click(Form->EraserImg);
    // No ink: no question, nothing changes.
    ClickItem(Form->EraserrRect, Form->EraserImages[2]);
    EXPECT_TRUE(Dialogs.Recorder->Entries().empty());

    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        AddStroke(Current());
        // The stroke was added straight to the page, so the toolbar is refreshed to enable undo
        // and save before the question is asked.
        Form->UpdateToolbar();
        Form->Model.View.Zoom = 4.0;
        Form->Model.View.OffsetX = 12;
        Dialogs.Recorder->AskAnswer = yes;
        const std::size_t asked = Dialogs.Recorder->Entries().size();
        ClickItem(Form->EraserrRect, Form->EraserImages[2]);
        const auto shown = Dialogs.Recorder->Entries();
        ASSERT_EQ(shown.size(), asked + 1);
        EXPECT_EQ(shown.back().Kind, "ask");
        EXPECT_EQ(shown.back().Text, QString::fromUtf8(ClearPageQuestionText));
        EXPECT_EQ(shown.back().Icon, TDialogIcon::Warning)
            << "nothing brings the page back: the question warns";
        // No leaves the strokes, zoom 4 and offset 12 untouched; Yes empties the page, resets the
        // view and turns undo and save off.
        EXPECT_EQ(Current().Ops.empty(), yes);
        EXPECT_EQ(Form->UndoImg->isEnabled(), !yes);
        EXPECT_EQ(Form->SaveImg->isEnabled(), !yes);
        EXPECT_EQ(Form->Model.View.Zoom, yes ? 1.0 : 4.0);
        EXPECT_EQ(Form->Model.View.OffsetX, yes ? 0 : 12);
        EXPECT_TRUE(Shown(Form->EraserrRect)) << "the eraser popup stays open";
        if (yes) {
            // A cleared page's bounds return to the empty-bounds values.
            EXPECT_EQ(Current().MinX, EmptyBoundsMin);
            EXPECT_EQ(Current().MaxY, EmptyBoundsMax);
        } else {
            // After No the stroke is removed by hand, so the Yes pass starts from one stroke
            // again.
            Current().ClearOps();
        }
    }
}

// Save stays enabled because the first page still has its stroke, while undo follows the cleared
// current page.
TEST_F(BoardFormTest, ClearingKeepsInkOnOtherPagesSaveable) {
    Show();
    AddStroke(Current());
    Click(Form->CreateImg);
    AddStroke(Current());
    Click(Form->EraserImg);
    ClickItem(Form->EraserrRect, Form->EraserImages[2]);
    EXPECT_TRUE(Current().Ops.empty());
    EXPECT_FALSE(Form->UndoImg->isEnabled());
    EXPECT_TRUE(Form->SaveImg->isEnabled());
}

TEST_F(BoardFormTest, AYesForAPageThatWentAwayDuringTheQuestionClearsNothing) {
    Show();
    AddStroke(Current());
    Click(Form->EraserImg);
    // While the question is open the Room goes away (all pages dropped) and a new page
    // gets ink: the Yes was not meant for it.
    Dialogs.Recorder->DuringAsk = [&] {
        Form->ClearAllPages();
        Form->CreateImgClick();
        AddStroke(Current());
    };
    ClickItem(Form->EraserrRect, Form->EraserImages[2]);
    // The Yes applies to the page that was asked about. The page made during the question is
    // current, yet it keeps its one stroke.
    ASSERT_EQ(Form->Model.Pages.size(), 1u);
    EXPECT_EQ(Current().Ops.size(), 1u);

    // Only dropped: nothing to clear, nothing breaks.
    Dialogs.Recorder->DuringAsk = [&] { Form->ClearAllPages(); };
    // The current page still has ink, so the question is asked again. Dropping every page during
    // it leaves nothing to clear, and the label reads 0/0.
    ClickItem(Form->EraserrRect, Form->EraserImages[2]);
    EXPECT_TRUE(Form->Model.Pages.empty());
    EXPECT_EQ(Form->PageLabel->text(), "0/0");
}

// The asked page is tracked by its Id. Opening an image during the question adds a second, current
// screen page, yet the Yes empties page 0, and index 1 stays current.
TEST_F(BoardFormTest, AYesWhileAnotherPageBecameCurrentClearsTheAskedPage) {
    Show();
    AddStroke(Current());
    const std::uint64_t asked = Current().Id;
    Click(Form->EraserImg);
    Dialogs.Recorder->DuringAsk = [&] { Form->OpenBoard(MakeImage(32, 18), mdImage); };
    ClickItem(Form->EraserrRect, Form->EraserImages[2]);
    ASSERT_EQ(Form->Model.Pages.size(), 2u);
    EXPECT_EQ(Form->Model.Pages[0]->Id, asked);
    EXPECT_TRUE(Form->Model.Pages[0]->Ops.empty());
    EXPECT_EQ(Form->Model.CurPageIndex, 1) << "the page opened meanwhile stays current";
    EXPECT_EQ(Current().BkgKind, bmScreen);
}

TEST_F(BoardFormTest, TheCloseButtonHidesTheBoardAndShowingAgainBringsTheToolbarBack) {
    // Counts calls and hides the board, as a host reacting to the close button would; RoomAlive
    // reports false.
    struct TCountingHost final : IBoardHost {
        TBoardForm* Board = nullptr;
        int Calls = 0;
        void CloseBoardFromBoard() override {
            ++Calls;
            Board->hide();
        }
        bool RoomAlive() const override { return false; }
    };
    // With and without a host, the close button hides the board and closes its bar and popups. A
    // later Show brings the bar back with the same pages and ink.
    for (bool withHost : {true, false}) {
        SCOPED_TRACE(withHost);
        TCountingHost host;
        host.Board = Form.get();
        Form->Host = withHost ? &host : nullptr;
        Show();
        AddStroke(Current());
        Click(Form->CreateImg);
        const std::size_t pages = Form->Model.Pages.size();
        const std::uint64_t first = Form->Model.Pages[0]->Id;
        Click(Form->PenImg);
        Click(Form->CloseImg);
        // Only a host receives CloseBoardFromBoard; without one the board still ends up hidden.
        EXPECT_EQ(host.Calls, withHost ? 1 : 0);
        EXPECT_FALSE(Form->isVisible());
        EXPECT_FALSE(Shown(Form->BarRect));
        EXPECT_FALSE(Shown(Form->PenRect));
        Show();
        EXPECT_TRUE(Shown(Form->BarRect));
        EXPECT_EQ(Form->Model.Pages.size(), pages);
        EXPECT_EQ(Form->Model.Pages[0]->Id, first);
        EXPECT_EQ(Form->Model.Pages[0]->Ops.size(), 1u);
        // host is local to this iteration, so the form must not keep its address once it is
        // destroyed.
        Form->Host = nullptr;
    }
}

// ClearAllPages leaves the board with no pages: the label reads 0/0 and the prior, next, undo and
// save buttons are disabled.
TEST_F(BoardFormTest, WithoutPagesTheBoardShowsZeroOfZeroPaintsBlackAndIgnoresPageButtons) {
    Show();
    AddStroke(Current());
    Click(Form->CreateImg);
    Click(Form->BoardImg);
    Form->ClearAllPages();
    EXPECT_EQ(Form->PageLabel->text(), "0/0");
    for (TBoardButton* off : {Form->PriorImg, Form->NextImg, Form->UndoImg, Form->SaveImg})
        EXPECT_FALSE(off->isEnabled()) << off->Tag;
    // The page's choices have no page to act on.
    for (TPopupItem* choice :
         {Form->BkgImages[bmWhite], Form->GridTypeImages[btTian], Form->GridSizeImages[bsDa]})
        ClickItem(Form->BoardRect, choice);
    Click(Form->BoardImg);
    // Clearing with no page asks nothing and adds no page.
    Click(Form->EraserImg);
    ClickItem(Form->EraserrRect, Form->EraserImages[2]);
    EXPECT_TRUE(Form->Model.Pages.empty());
    EXPECT_TRUE(Dialogs.Recorder->Entries().empty());
    // A 64x64 grab from the corner, away from the bar, shows black where no page is painted.
    const QImage shot = Form->grab(QRect(0, 0, 64, 64)).toImage();
    EXPECT_EQ(shot.pixel(32, 32), qRgb(0, 0, 0));

    // The create button still works and makes page 1 of 1.
    Click(Form->CreateImg);
    EXPECT_EQ(Form->PageLabel->text(), "1/1");
}

} // namespace
