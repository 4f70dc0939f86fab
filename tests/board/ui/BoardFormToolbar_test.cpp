// The board's toolbar: the page label and enabled states, the button faces, the popups that
// toggle and close each other, and the pen and eraser choices.
#include "tests/board/ui/BoardFormFixture.h"

using namespace boardui;

namespace {

constexpr int SynthesisedClickWaitMs = 2000;

TEST_F(BoardFormTest, ToolbarStatesFollowPagesAndMode) {
    // Three pages; the middle one has a stroke.
    Form->Model.Pages.push_back(std::make_unique<TPage>(QString(), bsXiao, btNone, bmGreen));
    Form->Model.Pages.push_back(std::make_unique<TPage>(QString(), bsXiao, btNone, bmGreen));
    AddStroke(*Form->Model.Pages[1]);
    const struct {
        int Current;
        TBoardMode Mode;
        const char* Label;
        bool Prior, Next, Board, Undo;
    } cases[] = {
        {1, mdBoard, "2/3", true, true, true, true},     {0, mdBoard, "1/3", false, true, true, false},
        {2, mdBoard, "3/3", true, false, true, false},   {1, mdImage, "2/3", false, false, false, true},
        {0, mdImage, "1/3", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        Form->Model.BoardMode = c.Mode;
        Form->ShowPage(c.Current);
        EXPECT_EQ(Form->PageLabel->text(), c.Label);
        EXPECT_EQ(Form->PriorImg->isEnabled(), c.Prior);
        EXPECT_EQ(Form->NextImg->isEnabled(), c.Next);
        EXPECT_EQ(Form->BoardImg->isEnabled(), c.Board);
        EXPECT_EQ(Form->UndoImg->isEnabled(), c.Undo);
        // Any page with ink lets the pages be saved.
        EXPECT_TRUE(Form->SaveImg->isEnabled());
        for (TBoardButton* always : {Form->CreateImg, Form->PenImg, Form->EraserImg, Form->CloseImg})
            EXPECT_TRUE(always->isEnabled()) << always->Tag;
    }
    Form->Model.Pages[1]->ClearOps();
    Form->UpdateToolbar();
    EXPECT_FALSE(Form->SaveImg->isEnabled());
}

TEST_F(BoardFormTest, PageButtonsStepThroughThePages) {
    Show();
    AddStroke(Current());
    Click(Form->CreateImg);
    Click(Form->CreateImg); // the last page is still empty: no further page
    EXPECT_EQ(Form->PageLabel->text(), "2/2");
    Click(Form->PenImg);
    Click(Form->PriorImg);
    EXPECT_EQ(Form->Model.CurPageIndex, 0);
    EXPECT_EQ(Form->PageLabel->text(), "1/2");
    EXPECT_FALSE(Shown(Form->PenRect)) << "a page step hides the popups";
    Click(Form->NextImg);
    EXPECT_EQ(Form->PageLabel->text(), "2/2");
    EXPECT_FALSE(Form->NextImg->isEnabled());
}

TEST_F(BoardFormTest, PopupsToggleAndCloseEachOther) {
    // The save button opens its choices only while the Room program runs.
    TStandInHost host(Form.get(), true);
    Show();
    Click(Form->PenImg);
    EXPECT_TRUE(Shown(Form->PenRect));
    EXPECT_EQ(Form->Tool, tlPen);
    EXPECT_EQ(Form->PenImg->Face(), 1);
    Click(Form->PenImg);
    EXPECT_FALSE(Shown(Form->PenRect));

    Click(Form->PenImg);
    Click(Form->EraserImg);
    EXPECT_FALSE(Shown(Form->PenRect));
    EXPECT_TRUE(Shown(Form->EraserrRect));
    EXPECT_EQ(Form->PenImg->Face(), 0);
    EXPECT_EQ(Form->EraserImg->Face(), 1);

    Click(Form->BoardImg);
    EXPECT_FALSE(Shown(Form->EraserrRect));
    EXPECT_TRUE(Shown(Form->BoardRect));
    EXPECT_EQ(Form->BoardImg->Face(), 1);
    // Save is disabled without ink: its click does not arrive.
    Click(Form->SaveImg);
    EXPECT_TRUE(Shown(Form->BoardRect));
    EXPECT_FALSE(Shown(Form->SaveRect));
    AddStroke(Current());
    Form->UpdateToolbar();
    Click(Form->SaveImg);
    EXPECT_FALSE(Shown(Form->BoardRect));
    EXPECT_TRUE(Shown(Form->SaveRect));
    EXPECT_EQ(Form->BoardImg->Face(), 0);
    EXPECT_EQ(Form->SaveImg->Face(), 1);
    // The eraser stays the tool while other popups come and go.
    EXPECT_EQ(Form->EraserImg->Face(), 1);
    Click(Form->SaveImg);
    EXPECT_FALSE(Shown(Form->SaveRect));
    EXPECT_EQ(Form->SaveImg->Face(), 0);
}

TEST_F(BoardFormTest, HoverShowsTheOverFaceAndLeavingRestoresTheToolbarsFace) {
    Form->PriorImgMouseEnter(Form->UndoImg);
    EXPECT_EQ(Form->UndoImg->Face(), 1);
    Form->PriorImgMouseLeave(Form->UndoImg);
    EXPECT_EQ(Form->UndoImg->Face(), 0);
    // The pen is the tool: its button keeps the over face.
    Form->Tool = tlPen;
    Form->PriorImgMouseEnter(Form->PenImg);
    Form->PriorImgMouseLeave(Form->PenImg);
    EXPECT_EQ(Form->PenImg->Face(), 1);
}

TEST_F(BoardFormTest, TheEraserButtonAlwaysSelectsTheBlockEraser) {
    Show();
    Click(Form->EraserImg);
    ClickItem(Form->EraserrRect, Form->EraserImages[1]);
    EXPECT_EQ(Form->Tool, tlTrapEraser);
    EXPECT_EQ(Form->EraserSelectRect->Rect.x(), Form->EraserImages[1]->Rect.x() - 2);
    for (bool open : {false, true}) {
        Click(Form->EraserImg);
        EXPECT_EQ(Shown(Form->EraserrRect), open);
        EXPECT_EQ(Form->Tool, tlRectEraser);
        EXPECT_EQ(Form->EraserSelectRect->Rect.x(), Form->EraserImages[0]->Rect.x() - 2);
        if (open) ClickItem(Form->EraserrRect, Form->EraserImages[1]);
    }
}

TEST_F(BoardFormTest, PenChoicesMoveTheirFrames) {
    Show();
    Click(Form->PenImg);
    const struct {
        TPopupItem* Choice;
        TPopupItem* Frame;
    } cases[] = {{Form->ColorRects[pcYellow], Form->ColorSelectRect},
                 {Form->WidthRects[2], Form->ThicknessSelectRect},
                 {Form->ModelImages[pmSoft], Form->ModelSelectRect}};
    for (const auto& c : cases) {
        ClickItem(Form->PenRect, c.Choice);
        EXPECT_EQ(c.Frame->Rect.x(), c.Choice->Rect.x() - 2);
        EXPECT_TRUE(Shown(Form->PenRect));
    }
    EXPECT_EQ(Form->Model.PenColor, pcYellow);
    EXPECT_EQ(Form->PenWidth, 2);
    EXPECT_EQ(Form->PenModel, pmSoft);
}

TEST_F(BoardFormTest, AToolbarTouchTheBoardLeavesToQtArrivesAsAClick) {
    // The board's pointer handling lets a touch on the toolbar go; Qt then delivers it as a
    // mouse click to the button under the finger.
    Show();
    static QPointingDevice* const finger = QTest::createTouchDevice();
    const QPoint at = Form->BarRect->pos() + Form->PenImg->geometry().center();
    QTest::touchEvent(Form.get(), finger).press(0, at);
    QTest::touchEvent(Form.get(), finger).release(0, at);
    EXPECT_TRUE(testutil::WaitFor([&] { return Shown(Form->PenRect); }, SynthesisedClickWaitMs));
}

} // namespace
