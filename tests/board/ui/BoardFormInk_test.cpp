// Ink through the real board window: a left drag draws in the pen colour straight into the
// back buffer, the toolbar and open popups keep presses and touches off the page at 150 %,
// and deleting the stroke's op while it is drawn leaves nothing dangling.
#include "board/model/InkGeometry.h"
#include "board/render/PageExport.h"
#include "board/render/PageLayerCache.h"
#include "platform/Tick.h"
#include "tests/board/ui/BoardFormFixture.h"

#include <QApplication>
#include <QPointingDevice>
#include <QWheelEvent>

using namespace boardui;

namespace {

constexpr int SynthesisedClickWaitMs = 2000;
// Far from the last touch (tick 0), so no mouse event falls in a touch window.
constexpr std::uint32_t StartTick = 1000000;

class BoardFormInkTest : public BoardFormTest {
protected:
    void SetUp() override {
        BoardFormTest::SetUp();
        SetTickSource([this] { return Now; });
    }
    void TearDown() override {
        SetTickSource({});
        BoardFormTest::TearDown();
    }
    // Shows the board and paints it once, so the back buffer is current.
    void ShowPainted() {
        Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        Form->repaint();
    }
    // Through the window, so the widget under the pointer gets the event as on screen.
    void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(Form->windowHandle(), button, {}, at);
    }
    void Move(QPoint at) {
        Now += 10;
        QTest::mouseMove(Form->windowHandle(), at);
    }
    void Release(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(Form->windowHandle(), button, {}, at);
    }
    // A new board, painted, with one stroke on its page (erasers need ink to start on) and
    // the tool chosen.
    void FreshBoardWith(TBoardTool tool, TPenModel model) {
        Open(1920, 1080, 96);
        ShowPainted();
        AddStroke(Current());
        Form->Tool = tool;
        Form->PenModel = model;
    }
    QRgb PenArgb() const { return PenColors[Form->Model.PenColor]; }
    QRgb BufferAt(QPoint p) { return Form->BackBuffer().pixel(p); }

    std::uint32_t Now = StartTick;
};

// The points of every op, to see that nothing changed.
std::vector<std::vector<TInkPoint>> Snapshot(const TPage& page) {
    std::vector<std::vector<TInkPoint>> all;
    for (const auto& op : page.Ops)
        for (const auto& piece : op->Pieces)
            all.push_back(piece->Points);
    return all;
}

bool Same(const std::vector<std::vector<TInkPoint>>& a, const std::vector<std::vector<TInkPoint>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (std::size_t j = 0; j < a[i].size(); ++j)
            if (!SamePlace(a[i][j], b[i][j]) || a[i][j].Time != b[i][j].Time) return false;
    }
    return true;
}

TEST_F(BoardFormInkTest, ALeftDragDrawsInThePenColourIntoTheBackBufferOneRectangleAtATime) {
    ShowPainted();
    const int renders = BoardLayerCache.Renders();
    const QPoint from(300, 400);
    Press(from);
    EXPECT_EQ(BufferAt(from), PenArgb()) << "the press draws a round dot";
    for (int x = 320; x <= 600; x += 20) {
        Move(QPoint(x, 400));
        const QRect dirty = Form->LastInkRect();
        EXPECT_FALSE(dirty.isEmpty());
        EXPECT_LE(dirty.width(), 40) << "only the new segment's rectangle is updated";
        EXPECT_EQ(BufferAt(QPoint(x - 10, 400)), PenArgb()) << x;
    }
    EXPECT_EQ(BoardLayerCache.Renders(), renders) << "no full repaint while drawing";
    ASSERT_EQ(Current().Ops.size(), 1u);
    Release(QPoint(600, 400));

    const TBoardOp& op = *Current().Ops[0];
    EXPECT_EQ(op.Kind, okHardPen);
    EXPECT_EQ(op.ColorIndex, Form->Model.PenColor);
    ASSERT_EQ(op.Pieces.size(), 1u);
    EXPECT_EQ(op.Pieces[0]->Points.size(), 16u);
    EXPECT_TRUE(Form->UndoImg->isEnabled());
    Form->repaint();
    for (int x = 310; x < 600; x += 30)
        EXPECT_EQ(BufferAt(QPoint(x, 400)), PenArgb()) << "repainted from its page points: " << x;
    EXPECT_NE(BufferAt(QPoint(450, 420)), PenArgb());
}

// Within a few levels of colour: a JPEG moves colours slightly, and the soft pen's stamps are
// shaded.
bool Near(QRgb p, QRgb colour) {
    constexpr int ToleranceLevels = 40;
    return std::abs(qRed(p) - qRed(colour)) < ToleranceLevels &&
           std::abs(qGreen(p) - qGreen(colour)) < ToleranceLevels &&
           std::abs(qBlue(p) - qBlue(colour)) < ToleranceLevels;
}

int PixelsNear(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Near(image.pixel(x, y), colour)) ++n;
    return n;
}

// A press and release on one spot (a decimal point, the dot of an i) keeps the dot it showed,
// on the board and in the exported page, and an undo takes it away like any stroke.
TEST_F(BoardFormInkTest, ATappedDotStaysExportsAndGoesWithUndo) {
    for (TPenModel model : {pmHard, pmSoft}) {
        SCOPED_TRACE(model == pmHard ? "hard pen" : "soft pen");
        Open(1920, 1080, 96);
        ShowPainted();
        Form->PenModel = model;
        Form->PenWidth = PenWidthCount - 1;
        const QPoint at(300, 400);
        Press(at);
        EXPECT_EQ(BufferAt(at), PenArgb()) << "shown while held";
        Release(at);
        Form->repaint();
        ASSERT_EQ(Current().Ops.size(), 1u);
        EXPECT_EQ(Current().Ops[0]->Pieces[0]->Points.size(), 1u);
        EXPECT_EQ(BufferAt(at), PenArgb()) << "still there after the release";

        const QString file = Images.filePath(QStringLiteral("tap.jpg"));
        SavePageToFile(Current(), file);
        EXPECT_GT(PixelsNear(QImage(file), PenArgb()), 0) << "the export holds the dot";

        Form->UndoImgClick();
        Form->repaint();
        EXPECT_TRUE(Current().Ops.empty());
        EXPECT_NE(BufferAt(at), PenArgb()) << "the undo took it away";
    }
}

TEST_F(BoardFormInkTest, ARepaintDuringAStrokeDrawsItWhereItIsDrawnAtAnyView) {
    ShowPainted();
    Form->Model.View.Zoom = 2.0;
    Form->Model.View.OffsetX = 100;
    Form->Model.View.OffsetY = 50;
    Form->Invalidate();
    Form->repaint();
    Press(QPoint(300, 300));
    Move(QPoint(500, 300));
    Form->Invalidate();
    Form->repaint();
    EXPECT_EQ(BufferAt(QPoint(400, 300)), PenArgb()) << "still in screen points, drawn as captured";
    Release(QPoint(500, 300));
    const TInkPoint first = Current().Ops[0]->Pieces[0]->Points[0];
    EXPECT_EQ(QPointF(first.X, first.Y), QPointF(250, 200));
    Form->repaint();
    EXPECT_EQ(BufferAt(QPoint(400, 300)), PenArgb());
}

// How many pixels of two frames of one size differ.
int DifferingPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

// A full repaint in the middle of a stroke (a resize, the eraser's square going away, a right
// release) shows the stroke exactly as it was drawn live, pixel for pixel.
TEST_F(BoardFormInkTest, ARepaintMidStrokeShowsExactlyWhatWasDrawnLive) {
    const std::vector<QPoint> bent = {{340, 310}, {380, 330}, {400, 380}, {390, 420}, {350, 430}};
    const std::vector<QPoint> resting(5, QPoint(300, 300));
    const struct {
        const char* Name;
        double Zoom;
        TBoardTool Tool;
        TPenModel Model;
        const std::vector<QPoint>& Moves;
    } cases[] = {
        {"hard pen at zoom 0.5", 0.5, tlPen, pmHard, bent},
        {"hard pen at zoom 1", 1.0, tlPen, pmHard, bent},
        {"hard pen at zoom 2", 2.0, tlPen, pmHard, bent},
        {"soft pen at zoom 2", 2.0, tlPen, pmSoft, bent},
        {"soft pen resting", 1.0, tlPen, pmSoft, resting},
        {"soft pen resting at zoom 0.5", 0.5, tlPen, pmSoft, resting},
        {"lasso at zoom 2", 2.0, tlTrapEraser, pmHard, bent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshBoardWith(c.Tool, c.Model);
        Form->PenWidth = PenWidthCount - 1;
        Form->Model.View.Zoom = c.Zoom;
        Form->Model.View.OffsetX = 40;
        Form->Model.View.OffsetY = 30;
        Form->Invalidate();
        Form->repaint();
        Press(QPoint(300, 300));
        for (const QPoint& at : c.Moves)
            Move(at);
        ASSERT_NE(Form->Model.Stroke.Op(), nullptr);
        const QImage live = Form->BackBuffer().copy();
        Form->Invalidate();
        Form->repaint();
        EXPECT_EQ(DifferingPixels(live, Form->BackBuffer()), 0);
        Release(c.Moves.back());
    }
}

TEST_F(BoardFormInkTest, PressesOnTheToolbarOrAnOpenPopupCreateNoOpAndChangeNoneAt150Percent) {
    Open(1920, 1080, 144);
    ShowPainted();
    const QRect bar = Form->BarRect->geometry();
    ASSERT_GT(bar.width(), BarDesignWidth) << "drawn at 150 %";
    // Without ink the save button is disabled and lies past the bar's designed width: its
    // press falls through to the bar, never to the page.
    ASSERT_FALSE(Form->SaveImg->isEnabled());
    const QPoint onSave = bar.topLeft() + Form->SaveImg->geometry().center();
    ASSERT_GT(onSave.x() - bar.left(), BarDesignWidth);
    Press(onSave);
    Move(QPoint(onSave.x(), 300));
    Release(QPoint(onSave.x(), 300));
    EXPECT_TRUE(Current().Ops.empty());

    AddStroke(Current());
    Form->UpdateToolbar();
    const auto before = Snapshot(Current());
    const QPoint onLabel = bar.topLeft() + Form->PageLabel->geometry().center();
    Press(onLabel);
    Move(QPoint(onLabel.x(), 300));
    Move(QPoint(400, 300));
    Release(QPoint(400, 300));
    EXPECT_TRUE(Same(Snapshot(Current()), before));

    Click(Form->PenImg);
    ASSERT_TRUE(Shown(Form->PenRect));
    const QRectF popup = Form->PenRect->OnScreenRect();
    // Inside the popup as drawn, past its designed size.
    const QPoint onPopup = (popup.bottomRight() - QPointF(3, 3)).toPoint();
    ASSERT_GT(onPopup.x(), Form->PenRect->Pos().x() + Form->PenRect->DesignSize.width());
    Press(onPopup);
    Move(QPoint(400, 300));
    Release(QPoint(400, 300));
    EXPECT_TRUE(Same(Snapshot(Current()), before));
    EXPECT_TRUE(Shown(Form->PenRect));
}

TEST_F(BoardFormInkTest, TouchesAreTestedAgainstTheControlsAsDrawnAt150Percent) {
    Open(1920, 1080, 144);
    ShowPainted();
    static QPointingDevice* const finger = QTest::createTouchDevice();
    Click(Form->PenImg);
    ASSERT_TRUE(Shown(Form->PenRect));
    const QRect bar = Form->BarRect->geometry();
    const QRectF popup = Form->PenRect->OnScreenRect();
    const struct {
        const char* Name;
        QPoint At;
        bool Draws;
    } cases[] = {
        {"the bar past its designed width", QPoint(bar.right() - 1, bar.top() + 1), false},
        {"the bar's last row", QPoint(bar.left() + 1, bar.bottom()), false},
        {"left of the bar", QPoint(bar.left() - 1, bar.center().y()), true},
        {"the popup past its designed size", (popup.bottomRight() - QPointF(2, 2)).toPoint(), false},
        {"above the popup", QPoint(int(popup.center().x()), int(popup.top()) - 1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::size_t ops = Current().Ops.size();
        Now += 1000;
        QTest::touchEvent(Form.get(), finger).press(0, c.At);
        Now += 10;
        QTest::touchEvent(Form.get(), finger).move(0, c.At + QPoint(0, -30));
        Now += 10;
        QTest::touchEvent(Form.get(), finger).release(0, c.At + QPoint(0, -30));
        EXPECT_EQ(Current().Ops.size(), ops + (c.Draws ? 1 : 0));
        EXPECT_TRUE(Shown(Form->PenRect)) << "a touch never closes the popups";
    }
    // A touch on a button reaches it as a click.
    Now += 1000;
    const QPoint eraser = Form->BarRect->pos() + Form->EraserImg->geometry().center();
    QTest::touchEvent(Form.get(), finger).press(0, eraser);
    QTest::touchEvent(Form.get(), finger).release(0, eraser);
    EXPECT_TRUE(testutil::WaitFor([&] { return Shown(Form->EraserrRect); }, SynthesisedClickWaitMs));
    EXPECT_EQ(Form->Tool, tlRectEraser);
}

TEST_F(BoardFormInkTest, AFingerDrawsInkThatEndsInPageCoordinates) {
    ShowPainted();
    static QPointingDevice* const finger = QTest::createTouchDevice();
    Form->Model.View.Zoom = 2.0;
    Form->Model.View.OffsetX = 100;
    Form->Model.View.OffsetY = 50;
    QTest::touchEvent(Form.get(), finger).press(0, QPoint(300, 200));
    EXPECT_EQ(Form->Input.Gestures.State, tsDraw);
    Now += 20;
    QTest::touchEvent(Form.get(), finger).move(0, QPoint(340, 200));
    EXPECT_EQ(BufferAt(QPoint(320, 200)), PenArgb());
    Now += 20;
    QTest::touchEvent(Form.get(), finger).release(0, QPoint(340, 200));
    EXPECT_EQ(Form->Input.Gestures.State, tsNone);
    ASSERT_EQ(Current().Ops.size(), 1u);
    const auto& points = Current().Ops[0]->Pieces[0]->Points;
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(QPointF(points[0].X, points[0].Y), QPointF(250, 150));
    EXPECT_EQ(QPointF(points[1].X, points[1].Y), QPointF(270, 150));
}

// Whatever ends a stroke before its release converts it with the view it was drawn in, and
// its later moves and release change it no further.
TEST_F(BoardFormInkTest, APendingStrokeEndsInItsOwnViewBeforeAnythingMovesUnderIt) {
    const struct {
        const char* Name;
        std::function<void(TBoardForm&)> Act;
    } cases[] = {
        {"hide", [](TBoardForm& f) { f.hide(); }},
        {"tool change", [](TBoardForm& f) { f.EraserImgClick(); }},
        {"page switch", [](TBoardForm& f) { f.CreateImgClick(); }},
        {"wheel",
         [](TBoardForm& f) {
             QWheelEvent wheel(QPointF(10, 10), f.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                               Qt::LeftButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(&f, &wheel);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(1920, 1080, 96);
        ShowPainted();
        TPage* page = Form->Model.CurrentPage();
        Form->Model.View.Zoom = 2.0;
        Form->Model.View.OffsetX = 100;
        Form->Model.View.OffsetY = 50;
        Press(QPoint(300, 200));
        Move(QPoint(340, 200));
        c.Act(*Form);
        EXPECT_EQ(Form->Model.Stroke.Op(), nullptr);
        ASSERT_EQ(page->Ops.size(), 1u);
        const auto& points = page->Ops[0]->Pieces[0]->Points;
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(QPointF(points[0].X, points[0].Y), QPointF(250, 150));
        EXPECT_EQ(QPointF(points[1].X, points[1].Y), QPointF(270, 150));
        Move(QPoint(380, 220));
        Release(QPoint(380, 220));
        EXPECT_EQ(points.size(), 2u);
        EXPECT_EQ(QPointF(points[1].X, points[1].Y), QPointF(270, 150));
    }
}

// A wheel notch in the middle of a drag ends the op in the view it was drawn in, and the drag
// goes on inking with a new op in the new view, whatever the tool.
TEST_F(BoardFormInkTest, AWheelNotchMidDragKeepsTheDragInking) {
    const struct {
        const char* Name;
        TBoardTool Tool;
        TPenModel Model;
        TOpKind Kind;
    } cases[] = {
        {"hard pen", tlPen, pmHard, okHardPen},
        {"soft pen", tlPen, pmSoft, okSoftPen},
        {"lasso", tlTrapEraser, pmHard, okTrapErase},
        {"block eraser", tlRectEraser, pmHard, okRectErase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FreshBoardWith(c.Tool, c.Model);
        Move(QPoint(400, 300)); // the wheel zooms about the pointer
        Press(QPoint(300, 300));
        for (int x = 320; x <= 400; x += 20)
            Move(QPoint(x, 300));
        QWheelEvent wheel(QPointF(400, 300), Form->mapToGlobal(QPointF(400, 300)), QPoint(), QPoint(0, 120),
                          Qt::LeftButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Form.get(), &wheel);
        const TView after = Form->View();
        ASSERT_NE(after.Zoom, 1.0);
        for (int x = 420; x <= 500; x += 20)
            Move(QPoint(x, 300));
        Release(QPoint(500, 300));

        std::vector<const TBoardOp*> drawn;
        for (const auto& op : Current().Ops)
            if (op->Kind == c.Kind && op.get() != Current().Ops[0].get()) drawn.push_back(op.get());
        ASSERT_EQ(drawn.size(), 2u) << "one op before the notch, one after";
        const auto& points = drawn[1]->Pieces.back()->Points;
        ASSERT_EQ(points.size(), 6u) << "from where the pointer was at the notch, every move after it";
        if (c.Kind == okRectErase) continue; // rectangles around the pointer: no single point
        // Stored in page coordinates of the view after the notch.
        const TInkPoint last = points.back();
        EXPECT_NEAR(last.X, after.OffsetX + 500 / after.Zoom, 1e-3);
        EXPECT_NEAR(last.Y, after.OffsetY + 300 / after.Zoom, 1e-3);
        if (c.Tool != tlPen) continue;
        Form->repaint();
        for (int x = 310; x < 500; x += 20)
            EXPECT_TRUE(Near(BufferAt(QPoint(x, 300)), PenArgb())) << x;
    }
}

// Each way the stroke's op can disappear while the button is held.
TEST_F(BoardFormInkTest, DeletingTheStrokesOpMidStrokeLeavesNothingDangling) {
    const struct {
        const char* Name;
        std::function<void(TBoardForm&)> Delete;
        bool PageStays;
    } cases[] = {
        {"undo", [](TBoardForm& f) { f.UndoImgClick(); }, true},
        {"clear page", [](TBoardForm& f) { f.EraserCleanImgClick(); }, true},
        {"clear all pages", [](TBoardForm& f) { f.ClearAllPages(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(1920, 1080, 96);
        ShowPainted();
        AddStroke(Current());
        const auto older = Snapshot(Current());
        Press(QPoint(300, 300));
        Move(QPoint(320, 310));
        ASSERT_EQ(Current().Ops.size(), 2u);
        c.Delete(*Form);
        EXPECT_EQ(Form->Model.Stroke.Op(), nullptr);
        Move(QPoint(340, 320));
        Move(QPoint(360, 330));
        Release(QPoint(360, 330));
        Form->repaint();
        if (!c.PageStays) {
            EXPECT_EQ(Form->Model.CurrentPage(), nullptr);
            continue;
        }
        const auto after = Snapshot(Current());
        // Undo leaves the older op exactly as it was; clearing leaves nothing.
        if (std::string(c.Name) == "undo")
            EXPECT_TRUE(Same(after, older)) << "a later move never extends an older op";
        else
            EXPECT_TRUE(after.empty());
        EXPECT_EQ(Current().MinX, std::string(c.Name) == "undo" ? 10 : EmptyBoundsMin);
    }
}

} // namespace
