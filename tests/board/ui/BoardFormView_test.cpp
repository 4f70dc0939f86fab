// The view through the real board window: the wheel zooms about the pointer, the right
// button pans, an image page springs back into range one timer step at a time, two fingers
// pinch, and a press that starts a stroke stops a running snap-back.
#include "board/render/PageLayerCache.h"
#include "board/render/PagePainter.h"
#include "platform/Tick.h"
#include "tests/board/ui/BoardFormFixture.h"
#include "tests/common/InkPages.h"

#include <QPainter>
#include <QPointingDevice>
#include <QWheelEvent>

using namespace boardui;

namespace {

// The fake clock in milliseconds; each Hover and Wheel moves it on by 10, and the touch tests add
// larger gaps to land inside or outside the timing windows they check.
constexpr std::uint32_t StartTick = 1000000;
// One wheel notch: upward it zooms by 1.1 and downward by 0.9, as the cases below trace.
constexpr int WheelStepDelta = 120;

// The fixture owns time and the snap-back. The tick source reads Now, so time passes only when a
// test advances it. ManualSnapBack makes the snap-back move only on TickSnapBack. The window is
// shown and exposed before any QTest mouse event is sent.
class BoardFormViewTest : public BoardFormTest {
protected:
    void SetUp() override {
        BoardFormTest::SetUp();
        SetTickSource([this] { return Now; });
        Form->ManualSnapBack = true;
        Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    // The tick lambda captures this, so it is reset before the fixture goes away.
    void TearDown() override {
        SetTickSource({});
        BoardFormTest::TearDown();
    }
    QWindow* Win() { return Form->windowHandle(); }
    void Hover(QPoint at) {
        Now += 10;
        QTest::mouseMove(Win(), at);
    }
    void Wheel(QPoint at, int delta) { Wheel(at, QPoint(0, delta)); }
    // Sent straight to the form with a zero pixel delta, so only angleDelta decides the zoom; the
    // local position is mapped to a global one.
    void Wheel(QPoint at, QPoint angleDelta) {
        Now += 10;
        QWheelEvent wheel(at, Form->mapToGlobal(QPointF(at)), QPoint(), angleDelta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Form.get(), &wheel);
    }
    // The page point under a screen point.
    QPointF PageAt(QPoint p) const {
        // The inverse of screen = (page - offset) * zoom. At zoom 2 with OffsetX 100, screen x 400
        // gives page x 300.
        return QPointF(p.x() / Form->Model.View.Zoom + Form->Model.View.OffsetX,
                       p.y() / Form->Model.View.Zoom + Form->Model.View.OffsetY);
    }
    TView View() const { return Form->View(); }
    // A right drag that leaves an image page 100 units past its left edge.
    void PanPastTheLeftEdge() {
        QTest::mousePress(Win(), Qt::RightButton, {}, QPoint(500, 500));
        Hover(QPoint(600, 500));
        QTest::mouseRelease(Win(), Qt::RightButton, {}, QPoint(600, 500));
    }

    std::uint32_t Now = StartTick;
};

TEST_F(BoardFormViewTest, TheWheelZoomsAboutThePointerWithinTheLimits) {
    const QPoint pointer(400, 300);
    // The pan leaves non-zero offsets, so a zoom that ignored the offsets would show up in the
    // anchor checks.
    Hover(QPoint(100, 100)); // a pan first, so the offsets are not zero
    QTest::mousePress(Win(), Qt::RightButton, {}, QPoint(100, 100));
    Hover(QPoint(37, 61));
    QTest::mouseRelease(Win(), Qt::RightButton, {}, QPoint(37, 61));
    Hover(pointer);
    const struct {
        int Delta;
        int Steps;
        double Zoom;
    } cases[] = {{WheelStepDelta, 1, 1.1},
                 {WheelStepDelta, 1, 1.21},
                 {-WheelStepDelta, 2, 1.21 * 0.81},
                 {WheelStepDelta, 60, 30.0},
                 {-WheelStepDelta, 80, 0.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Delta);
        for (int i = 0; i < c.Steps; ++i) {
            // The anchored page point keeps its screen position up to one offset truncation.
            const QPointF anchor = Form->Input.Gestures.Anchor;
            const TView before = View();
            Wheel(pointer, c.Delta);
            const TView after = View();
            // The anchor's screen x before and after, (anchor - offset) * zoom, may differ by at
            // most one page unit of offset truncation. At zoom 30 that allows 30 pixels.
            EXPECT_LE(std::abs((anchor.x() - after.OffsetX) * after.Zoom -
                               (anchor.x() - before.OffsetX) * before.Zoom),
                      after.Zoom + 1e-6);
            EXPECT_LE(std::abs((anchor.y() - after.OffsetY) * after.Zoom -
                               (anchor.y() - before.OffsetY) * before.Zoom),
                      after.Zoom + 1e-6);
        }
        EXPECT_NEAR(Form->Model.View.Zoom, c.Zoom, 1e-9);
        EXPECT_FALSE(Form->SnapBackRunning()) << "a board page has no range";
    }
}

TEST_F(BoardFormViewTest, AWheelEventWithoutAVerticalDeltaChangesNothing) {
    // An image page whose range can trigger the snap-back; one notch in first moves the view off
    // the fitted state.
    Form->OpenBoard(MakeImage(1920, 1080), mdBoard);
    const QPoint pointer(400, 300);
    Hover(pointer);
    Wheel(pointer, WheelStepDelta); // off the fitted view, so a zoom either way would show
    const QPoint sideways[] = {{WheelStepDelta, 0}, {-WheelStepDelta, 0}, {0, 0}};
    for (QPoint delta : sideways) {
        SCOPED_TRACE(delta.x());
        const TView before = View();
        for (int i = 0; i < 3; ++i)
            Wheel(pointer, delta);
        EXPECT_EQ(View(), before);
        EXPECT_FALSE(Form->SnapBackRunning());
    }
    // The angle (120, -120) counts only its -120, so the zoom goes from 1.1 to 1.1 * 0.9.
    Wheel(pointer, QPoint(WheelStepDelta, -WheelStepDelta)); // a diagonal notch zooms by its vertical part
    EXPECT_NEAR(Form->Model.View.Zoom, 1.1 * 0.9, 1e-9);
}

TEST_F(BoardFormViewTest, AfterAHoverTheWheelKeepsThePagePointUnderThePointer) {
    const QPoint pointer(400, 300);
    // The notches zoom in twice, out once, and then send a zero delta; after each one, the page
    // point under the pointer must stay within one unit.
    for (int delta : {WheelStepDelta, WheelStepDelta, -WheelStepDelta, 0}) {
        // Qt drops a move to where the pointer already is: step off and back.
        Hover(pointer + QPoint(1, 1));
        Hover(pointer);
        const QPointF under = PageAt(pointer);
        Wheel(pointer, delta);
        EXPECT_NEAR(PageAt(pointer).x(), under.x(), 1.0);
        EXPECT_NEAR(PageAt(pointer).y(), under.y(), 1.0);
    }
}

// The window's picture as drawn from scratch for its page and view.
QImage FromScratch(TBoardForm& form) {
    // Draws the current page, grid and view from nothing into a window-sized image; it is the
    // reference that the cached, shifted or scaled back buffer must match pixel for pixel.
    QImage image(form.size(), QImage::Format_ARGB32_Premultiplied);
    TPaintState state;
    state.Page = form.Model.CurrentPage();
    state.GridType = form.Model.GridType;
    state.GridSize = form.Model.GridSize;
    state.OffsetX = form.View().OffsetX;
    state.OffsetY = form.View().OffsetY;
    state.Zoom = form.View().Zoom;
    QPainter painter(&image);
    PaintBoardPageFromScratch(painter, image.size(), state);
    return image;
}

TEST_F(BoardFormViewTest, ARightDragMovesThePictureAndAWheelNotchShowsItScaledThenSharp) {
    inkpages::AddStrokes(Current(), okHardPen, {});
    Form->Invalidate();
    Form->repaint();
    // The counters are read after a full repaint has filled the cache, so each later increase
    // belongs to one step of this test.
    const int previews = BoardLayerCache.Previews(), pans = BoardLayerCache.PanSteps();
    QTest::mousePress(Win(), Qt::RightButton, {}, QPoint(500, 500));
    Hover(QPoint(480, 470));
    Form->repaint();
    // A drag of (-20, -30) must reuse the cached picture, shifted with one pan step, and still
    // match a full redraw exactly.
    EXPECT_EQ(BoardLayerCache.PanSteps(), pans + 1) << "the picture moved, the rest drawn";
    EXPECT_EQ(Form->BackBuffer(), FromScratch(*Form));
    QTest::mouseRelease(Win(), Qt::RightButton, {}, QPoint(480, 470));

    const QPoint pointer(700, 400);
    Hover(pointer + QPoint(1, 1));
    Hover(pointer);
    Wheel(pointer, WheelStepDelta);
    Form->repaint();
    EXPECT_EQ(BoardLayerCache.Previews(), previews + 1) << "the notch showed the page scaled at once";
    // The workers call the window back; the call arrives through its event queue.
    BoardLayerCache.WaitForSharpFrame();
    QCoreApplication::processEvents();
    Form->repaint();
    EXPECT_FALSE(BoardLayerCache.ShowingPreview());
    EXPECT_EQ(Form->BackBuffer(), FromScratch(*Form));
}

TEST_F(BoardFormViewTest, ARightDragKeepsTheGrabbedPointUnderThePointer) {
    QTest::mousePress(Win(), Qt::RightButton, {}, QPoint(500, 500));
    Hover(QPoint(400, 450));
    // The grab at screen (500, 500) is page (500, 500) at zoom 1 with zero offsets. At (400, 450)
    // the offsets must be (100, 50) to keep that point under the pointer; at (300, 450) they must
    // be (200, 50).
    EXPECT_EQ(View(), (TView{1.0, 100, 50}));
    Hover(QPoint(300, 450));
    EXPECT_EQ(View(), (TView{1.0, 200, 50}));
    QTest::mouseRelease(Win(), Qt::RightButton, {}, QPoint(300, 450));
    EXPECT_FALSE(Form->SnapBackRunning());
    EXPECT_TRUE(Current().Ops.empty()) << "the right button draws nothing";
}

TEST_F(BoardFormViewTest, AnOvershootPastAnImagesEdgeSpringsBackInSixStepsOfSeven) {
    Form->OpenBoard(MakeImage(1920, 1080), mdBoard);
    ASSERT_EQ(View(), (TView{1.0, 0, 0}));
    QTest::mousePress(Win(), Qt::RightButton, {}, QPoint(500, 500));
    Hover(QPoint(600, 500));
    // The window fits the 1920 by 1080 image at zoom 1 with offsets 0. A drag of 100 past the left
    // edge is damped to -39.
    EXPECT_EQ(View(), (TView{1.0, -39, 0})) << "an overshoot of 100 shows as 39";
    QTest::mouseRelease(Win(), Qt::RightButton, {}, QPoint(600, 500));
    ASSERT_TRUE(Form->SnapBackRunning());
    // Each tick moves the view 7 units toward the edge: -39, -32, … -4. The last step stops at 0
    // instead of overshooting to 3, making six steps.
    for (int expected : {-32, -25, -18, -11, -4, 0}) {
        Form->TickSnapBack();
        EXPECT_EQ(View(), (TView{1.0, expected, 0}));
    }
    EXPECT_FALSE(Form->SnapBackRunning());
}

TEST_F(BoardFormViewTest, TheSnapBackTimerRunsOnItsOwnAndAStrokeStopsIt) {
    Form->ManualSnapBack = false;
    Form->OpenBoard(MakeImage(1920, 1080), mdBoard);
    QTest::mousePress(Win(), Qt::RightButton, {}, QPoint(500, 500));
    Hover(QPoint(600, 500));
    QTest::mouseRelease(Win(), Qt::RightButton, {}, QPoint(600, 500));
    // With the timer running on its own, the test waits until the snap-back finishes on its own,
    // back at offset 0.
    EXPECT_TRUE(testutil::WaitFor([&] { return !Form->SnapBackRunning(); }));
    EXPECT_EQ(View(), (TView{1.0, 0, 0}));

    PanPastTheLeftEdge();
    ASSERT_TRUE(Form->SnapBackRunning());
    Now += 10;
    QTest::mousePress(Win(), Qt::LeftButton, {}, QPoint(700, 500));
    EXPECT_FALSE(Form->SnapBackRunning()) << "the view never moves under a stroke";
    const TView held = View();
    QTest::mouseRelease(Win(), Qt::LeftButton, {}, QPoint(700, 500));
    ASSERT_EQ(Current().Ops.size(), 1u);
    const TInkPoint dot = Current().Ops[0]->Pieces[0]->Points[0];
    // At zoom 1 with OffsetY 0, the dot's page point is the screen point plus the offsets held at
    // the press. A view that kept moving under the stroke would break this equality.
    EXPECT_EQ(QPointF(dot.X, dot.Y), QPointF(700 + held.OffsetX, 500));
}

TEST_F(BoardFormViewTest, TwoFingersFarApartPinchAndCloseTogetherPan) {
    static QPointingDevice* const fingers = QTest::createTouchDevice();
    // A 1920-pixel board: farther apart than 192 pinches.
    QTest::touchEvent(Form.get(), fingers).press(0, QPoint(800, 500)).press(1, QPoint(1100, 500));
    EXPECT_EQ(Form->Input.Gestures.State, tsPinch);
    Now += 20;
    QTest::touchEvent(Form.get(), fingers).move(0, QPoint(650, 500)).move(1, QPoint(1250, 500));
    EXPECT_DOUBLE_EQ(Form->Model.View.Zoom, 2.0);
    Now += 20;
    QTest::touchEvent(Form.get(), fingers).release(0, QPoint(650, 500)).release(1, QPoint(1250, 500));
    EXPECT_EQ(Form->Input.Gestures.State, tsNone);
    EXPECT_TRUE(Current().Ops.empty());

    // A long gap keeps the second gesture from being read as part of the first.
    Now += 1000;
    const TView before = View();
    QTest::touchEvent(Form.get(), fingers).press(0, QPoint(800, 500)).press(1, QPoint(900, 500));
    EXPECT_EQ(Form->Input.Gestures.State, tsPan);
    Now += 20;
    QTest::touchEvent(Form.get(), fingers).move(0, QPoint(700, 400)).move(1, QPoint(800, 400));
    // Fingers 100 apart pan instead. Both move by (-100, -100) on screen at zoom 2, which is 50
    // page units, so each offset grows by 50.
    EXPECT_EQ(View(), (TView{before.Zoom, before.OffsetX + 50, before.OffsetY + 50}));
    Now += 20;
    QTest::touchEvent(Form.get(), fingers).release(0, QPoint(700, 400)).release(1, QPoint(800, 400));
    EXPECT_EQ(Form->Input.Gestures.State, tsNone);
}

TEST_F(BoardFormViewTest, MouseEventsRightAfterATouchAreIgnored) {
    static QPointingDevice* const finger = QTest::createTouchDevice();
    // A lone touch press and release draws one dot; the mouse events Qt may make from the same
    // touch must not add another.
    QTest::touchEvent(Form.get(), finger).press(0, QPoint(300, 300));
    QTest::touchEvent(Form.get(), finger).release(0, QPoint(300, 300));
    ASSERT_EQ(Current().Ops.size(), 1u);
    Now += 150;
    QTest::mousePress(Win(), Qt::LeftButton, {}, QPoint(600, 600));
    QTest::mouseRelease(Win(), Qt::LeftButton, {}, QPoint(600, 600));
    EXPECT_EQ(Current().Ops.size(), 1u) << "a press within 200 ms of a touch";
    // This press comes 250 ms after the touch, past the 200 ms window, so it starts a stroke. Its
    // release at 400 ms is still taken because it ends that stroke, and Stroke.Op is cleared
    // afterwards.
    Now += 100;
    QTest::mousePress(Win(), Qt::LeftButton, {}, QPoint(600, 600));
    Now += 150; // within 500 ms of the touch
    QTest::mouseRelease(Win(), Qt::LeftButton, {}, QPoint(600, 600));
    ASSERT_EQ(Current().Ops.size(), 2u);
    const TInkPoint dot = Current().Ops[1]->Pieces[0]->Points[0];
    EXPECT_EQ(QPointF(dot.X, dot.Y), QPointF(600, 600)) << "its own release still ends the stroke";
    EXPECT_EQ(Form->Model.Stroke.Op(), nullptr);
}

// A stroke's press stops the snap-back; its release starts it again when the picture was left
// out of range, so the page never stays displaced after a stroke.
TEST_F(BoardFormViewTest, AStrokeThatEndsOutOfRangeStartsTheSnapBack) {
    Form->OpenBoard(MakeImage(1920, 1080), mdBoard);
    PanPastTheLeftEdge();
    ASSERT_TRUE(Form->SnapBackRunning());
    Now += 10;
    QTest::mousePress(Win(), Qt::LeftButton, {}, QPoint(700, 500));
    ASSERT_FALSE(Form->SnapBackRunning());
    Hover(QPoint(720, 500));
    QTest::mouseRelease(Win(), Qt::LeftButton, {}, QPoint(720, 500));
    ASSERT_TRUE(Form->SnapBackRunning()) << "the stroke's end starts it again";
    // Capped at SnapBackMaxTicks, so a snap-back that never stops ends the loop instead of hanging
    // the test.
    for (int i = 0; i < TSnapBack::SnapBackMaxTicks && Form->SnapBackRunning(); ++i)
        Form->TickSnapBack();
    EXPECT_EQ(View(), (TView{1.0, 0, 0}));
}

} // namespace
