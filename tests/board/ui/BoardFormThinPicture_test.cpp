// Very thin pictures on the real board window: a snapshot one pixel wide is fitted
// to at least one pixel, shows on the screen, takes ink drawn across it with the mouse, and
// is written with that ink.
#include "board/render/RenderOp.h"
#include "platform/Tick.h"
#include "tests/board/ui/BoardFormFixture.h"

#include <QImageReader>

using namespace boardui;

namespace {

constexpr std::uint32_t StartTick = 1000000;
constexpr int StrokeHalfLengthPx = 60;
constexpr int StrokeStepPx = 10;

class BoardThinPictureTest : public BoardFormTest {
protected:
    void SetUp() override {
        BoardFormTest::SetUp();
        SetTickSource([this] { return Now; });
        Form->PenWidth = PenWidthCount - 1; // the widest pen: a JPEG blurs a thin line's colour
    }
    void TearDown() override {
        SetTickSource({});
        BoardFormTest::TearDown();
    }
    // A hard-pen stroke with the mouse through the window, from `from` to `to` in steps.
    void Drag(QPoint from, QPoint to) {
        QWindow* window = Form->windowHandle();
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        const QPoint step = (to - from) / ((to - from).manhattanLength() / StrokeStepPx);
        for (QPoint p = from + step; p != to + step; p += step) {
            Now += 10;
            QTest::mouseMove(window, p);
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    }
    // How far a colour is from the pen's red toward the picture's cyan: red minus blue.
    static int Redness(QRgb c) { return qRed(c) - qBlue(c); }

    std::uint32_t Now = StartTick;
};

TEST_F(BoardThinPictureTest, AThinPictureShowsTakesInkAndIsWrittenWithIt) {
    // One pixel wide, a little and far higher than the screen; the stroke crosses it sideways.
    const struct { int Width, Height; } cases[] = {{1, 1081}, {1, 60000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height);
        Form->OpenBoard(MakeImage(c.Width, c.Height, Qt::cyan), mdImage);
        Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        Form->repaint();
        const TBoardModel& model = Form->Model;
        ASSERT_GT(model.View.Zoom, 0.0);
        const QRect shown =
            PageImageRect(QSize(c.Width, c.Height), model.View.OffsetX, model.View.OffsetY, model.View.Zoom);
        ASSERT_FALSE(shown.isEmpty());
        ASSERT_TRUE(QRect(QPoint(0, 0), Form->size()).contains(shown.topLeft()));
        const QPoint centre = shown.topLeft() + QPoint(0, 540);
        EXPECT_EQ(Form->BackBuffer().pixel(centre), qRgb(0, 255, 255)) << "the picture shows";

        const QPoint across(StrokeHalfLengthPx, 0);
        Drag(centre - across, centre + across);
        ASSERT_EQ(Current().Ops.size(), 1u);
        for (const TInkPoint& p : Current().Ops[0]->Pieces[0]->Points)
            ASSERT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y)) << "page points";
        Form->repaint();
        EXPECT_EQ(Form->BackBuffer().pixel(centre), PenColors[Form->Model.PenColor]) << "the ink shows";

        // Written at the picture's size, the ink where it crossed the picture.
        const QString file = Images.filePath(QStringLiteral("written.jpg"));
        Form->SaveLastPage(file);
        const QImage written = QImageReader(file).read();
        ASSERT_EQ(written.size(), QSize(c.Width, c.Height));
        const QPointF crossed((centre.x() / model.View.Zoom) + model.View.OffsetX,
                              (centre.y() / model.View.Zoom) + model.View.OffsetY);
        const QPoint inked(std::clamp(int(crossed.x()), 0, c.Width - 1),
                           std::clamp(int(crossed.y()), 0, c.Height - 1));
        const QPoint away(0, inked.y() / 2);
        EXPECT_GT(Redness(written.pixel(inked)), 100) << "ink at " << inked.x() << ", " << inked.y();
        EXPECT_LT(Redness(written.pixel(away)), -100) << "picture at " << away.x() << ", " << away.y();

        // The next case on a fresh page.
        Current().ClearOps();
    }
}

} // namespace
