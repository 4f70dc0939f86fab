// The board's pointer input without a window: each event gives one outcome, and a drag
// drives the model's stroke and view through the gesture rules.
#include "board/model/BoardInput.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Every test starts from a model with one blank current page, an 800 by 600 window, a pen width of
// 6 and a control strip from y 560 down, both as drawn and as designed, so y 580 hits the controls
// and y 100 lands on the page.
class BoardInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        Model.GoToNewPage();
        Frame.Window = QSize(800, 600);
        Frame.Style.Width = 6;
        // The bottom strip stands for the toolbar.
        Frame.OnControlsAsDrawn = [](QPointF p) { return p.y() >= 560; };
        Frame.OnControlsAsDesigned = [](QPoint p) { return p.y() >= 560; };
    }

    TBoardModel Model{nullptr, QString()};
    // Must stay after Model: members are built in declaration order and Input takes the model by
    // reference, so it would otherwise get a model that is not built yet.
    TBoardInput Input{Model};
    TInputFrame Frame;
    // A fixed start time; each event adds to it so the events of a test arrive in rising order.
    std::uint32_t Now = 100000;
};

// What the window is told to do after each event of one drag with a wheel notch in it; the
// snap-back waits for the release.
TEST_F(BoardInputTest, EachEventOfADragGivesOneOutcome) {
    struct TExpected {
        bool Segment, StopSnapBack, UpdateToolbar, Repaint, StartSnapBack;
    };
    const struct {
        const char* Name;
        std::function<TInputOutcome()> Event;
        TExpected Expected;
    } steps[] = {
        {"press",
         [&] { return Input.MouseDown(gbLeft, QPointF(100, 100), Now, Frame); },
         {true, true, false, false, false}},
        {"move",
         [&] { return Input.MouseMove(true, false, QPointF(120, 100), Now + 10, Frame); },
         {true, false, false, false, false}},
        {"wheel notch",
         [&] { return Input.MouseWheel(120, Now + 20, Frame); },
         {false, false, true, true, false}},
        {"move on in the new view",
         [&] { return Input.MouseMove(true, false, QPointF(140, 100), Now + 30, Frame); },
         {false, false, false, true, false}},
        {"move",
         [&] { return Input.MouseMove(true, false, QPointF(160, 100), Now + 40, Frame); },
         {true, false, false, false, false}},
        {"release",
         [&] { return Input.MouseUp(gbLeft, QPointF(160, 100), Now + 50, Frame); },
         {false, false, true, true, true}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        // The lambdas capture the fixture by reference and run in array order on one input and one
        // model, so each outcome depends on the steps before it.
        const TInputOutcome out = step.Event();
        EXPECT_FALSE(out.Refused);
        EXPECT_EQ(out.Segment.has_value(), step.Expected.Segment);
        EXPECT_EQ(out.StopSnapBack, step.Expected.StopSnapBack);
        EXPECT_EQ(out.UpdateToolbar, step.Expected.UpdateToolbar);
        EXPECT_EQ(out.Repaint, step.Expected.Repaint);
        EXPECT_EQ(out.StartSnapBack, step.Expected.StartSnapBack);
    }
    // One op before the notch, one after it, both in page coordinates of their own view.
    const TPage& page = *Model.CurrentPage();
    // The notch closed the first op, so the moves after it fill a second op.
    ASSERT_EQ(page.Ops.size(), 2u);
    EXPECT_EQ(page.Ops[0]->Pieces[0]->Points.size(), 2u);
    EXPECT_EQ(page.Ops[0]->Pieces[0]->Points[1].X, 120);
    const auto& after = page.Ops[1]->Pieces[0]->Points;
    // Three points: the new op starts again from the last pointer position, 120, mapped into the
    // zoomed view, and then takes 140 and 160.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NEAR(after[0].X, Model.View.OffsetX + 120 / Model.View.Zoom, 1e-3);
    EXPECT_NEAR(after[2].X, Model.View.OffsetX + 160 / Model.View.Zoom, 1e-3);
    EXPECT_EQ(Model.Stroke.Op(), nullptr);
}

TEST_F(BoardInputTest, TheViewMovedUnderADragGoesOnInANewOp) {
    Input.MouseDown(gbLeft, QPointF(100, 100), Now, Frame);
    Input.MouseMove(true, false, QPointF(120, 100), Now + 10, Frame);
    Model.View.OffsetX += 5; // a snap-back step
    const TInputOutcome moved = Input.ViewMoved();
    EXPECT_TRUE(moved.Repaint);
    EXPECT_TRUE(moved.UpdateToolbar);
    EXPECT_EQ(Model.Stroke.Op(), nullptr);
    Input.MouseMove(true, false, QPointF(130, 100), Now + 20, Frame);
    ASSERT_NE(Model.Stroke.Op(), nullptr);
    EXPECT_EQ(Model.CurrentPage()->Ops.size(), 2u);
    EXPECT_EQ(Input.EndStroke().Repaint, true);
    // Traced: the zoom stays 1 and OffsetX is now 5, so the last pointer point 120 becomes 125 in
    // the new op, not the 130 of the move that opened it.
    EXPECT_EQ(Model.CurrentPage()->Ops[1]->Pieces[0]->Points[0].X, 125)
        << "from the pointer, in the new view";
}

TEST_F(BoardInputTest, ARightReleaseDuringADragLeavesTheViewWhereItIs) {
    Input.MouseDown(gbLeft, QPointF(100, 100), Now, Frame);
    Input.MouseMove(true, false, QPointF(120, 100), Now + 10, Frame);
    // The right release in the middle of a left drag must not start the snap-back; only the left
    // release that ends the drag does.
    EXPECT_FALSE(Input.MouseUp(gbRight, QPointF(120, 100), Now + 20, Frame).StartSnapBack);
    EXPECT_TRUE(Input.MouseUp(gbLeft, QPointF(120, 100), Now + 30, Frame).StartSnapBack);
}

TEST_F(BoardInputTest, ATouchOnTheControlsIsRefusedAndAMousePressThereDrawsNothing) {
    const TInputOutcome touch = Input.Touch(taDown, {QPointF(100, 580)}, Now, Frame);
    EXPECT_TRUE(touch.Refused);
    // The press lands in the same strip: it is not refused, but it only hides popups and adds no
    // op.
    const TInputOutcome press = Input.MouseDown(gbLeft, QPointF(100, 580), Now + 1000, Frame);
    EXPECT_FALSE(press.Refused);
    EXPECT_TRUE(press.HidePopups);
    EXPECT_FALSE(press.Segment);
    EXPECT_TRUE(Model.CurrentPage()->Ops.empty());
}

} // namespace
