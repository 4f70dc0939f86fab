// Pages written to image files: board pages on their colour and grid, image pages at their
// picture's size, erasures that show the background under them, and the files themselves.
#include "board/model/BoardTexts.h"
#include "board/render/BoardBkgCache.h"
#include "board/render/BoardResources.h"
#include "board/render/ExportPlan.h"
#include "board/render/PageExport.h"
#include "platform/Guard.h"
#include "tests/common/BoardResourcesEnv.h"
#include "tests/common/InkPages.h"
#include "tests/common/LockedFolder.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

using inkpages::MakeOp;

// Registers the shared resource environment for the whole test program. The pointer is kept only
// so that the registration runs during static initialisation.
const auto* const Resources = testing::AddGlobalTestEnvironment(new TBoardResourcesEnvironment);

// Sets the export limit for one test and puts the default back.
class PageExportTest : public testing::Test {
protected:
    // The export limit is global, so a limit set by one test is put back here before the next test
    // starts.
    void TearDown() override { SetLimit(DefaultMaxExportWidth, DefaultMaxExportHeight); }
    static void SetLimit(int width, int height) {
        MaxExportWidth = width;
        MaxExportHeight = height;
    }
    // Files written into it are removed with the fixture.
    QTemporaryDir Dir;
};

// The page constructor takes the size, the grid type and the background in that order, the reverse
// of this helper's parameters.
std::unique_ptr<TPage> BoardPage(TBkgKind bkg, TGridType type, TGridSize size) {
    return std::make_unique<TPage>(QString(), size, type, bkg);
}

// A hard-pen stroke through the points; the page's bounds follow it.
void AddPen(TPage& page, std::vector<TInkPoint> points, int width = 8) {
    // Bounds are recomputed after adding the op, so the page's Min and Max follow the points and
    // drive the export layout.
    page.Ops.push_back(MakeOp(okHardPen, width, pcRed, {std::move(points)}));
    page.RecomputeBounds();
}

TInkPoint P(float x, float y) {
    // Time and the last two fields are zero: the tests here need only the position.
    return {0, x, y, 0, 0};
}

// One grid tile as it looks on the board colour.
QImage TileOnColour(QRgb colour, const QImage* tile, QSize fallback) {
    // Without a tile, as for btNone, a plain block the size of the image stands in, so the modulo
    // lookup below sees one colour everywhere.
    QImage out(tile ? tile->size() : fallback, QImage::Format_RGB32);
    out.fill(QColor::fromRgba(colour));
    // The tile is drawn over the board colour, so its transparent parts show that colour, as they
    // do on an exported page.
    if (tile) QPainter(&out).drawImage(0, 0, *tile);
    return out;
}

// Where the two images differ first; null when every pixel is equal.
std::optional<QPoint> FirstDifference(const QImage& image, QRect area,
                                      const std::function<QRgb(int, int)>& want) {
    // Rows are scanned top to bottom, each left to right, with right and bottom included as QRect
    // defines them.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != want(x, y)) return QPoint(x, y);
    return std::nullopt;
}

// Image sizes are the content plus a 40-pixel margin, scaled to the limit. Case two has 960 x 160
// of content, so 1000 x 200 before scaling; the 500 x 500 limit halves it to 500 x 100, yet the
// tiles must still be drawn at full size.
TEST_F(PageExportTest, TheGridStartsAtTheImageCornerAtTheTilesOwnSize) {
    const struct {
        TBkgKind Bkg;
        TGridType Type;
        TGridSize Size;
        QRect Bounds; // MinX, MinY .. MaxX, MaxY; empty: no pen stroke
        QSize Limit;
        QSize Image;
    } cases[] = {
        // Strokes from (100, 100) to (300, 200), then scaled to half by the limit, then
        // no stroke at all: the tiles stay at their own size from the corner in every case.
        {bmGreen, btTian, bsXiao, QRect(QPoint(100, 100), QPoint(300, 200)), {5760, 3240}, {240, 140}},
        {bmBlack, btXian, bsDa, QRect(QPoint(-7, 13), QPoint(953, 173)), {500, 500}, {500, 100}},
        {bmWhite, btTian, bsZhong, QRect(), {5760, 3240}, {40, 40}},
        {bmBlack, btNone, bsXiao, QRect(QPoint(0, 0), QPoint(60, 30)), {5760, 3240}, {100, 70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Bkg << "/" << c.Type << "/" << c.Size);
        SetLimit(c.Limit.width(), c.Limit.height());
        auto page = BoardPage(c.Bkg, c.Type, c.Size);
        // A default QRect is null, so that case keeps the page's own bounds and exports as the
        // bare 40 x 40 margin.
        if (!c.Bounds.isNull()) {
            page->MinX = c.Bounds.left();
            page->MinY = c.Bounds.top();
            page->MaxX = c.Bounds.right();
            page->MaxY = c.Bounds.bottom();
        }
        const QImage image = RenderPageForExport(*page);
        ASSERT_EQ(image.size(), c.Image);
        // The tile lookup must return null exactly for btNone.
        const QImage* tile = GridTileFor(c.Type, c.Size);
        ASSERT_EQ(tile != nullptr, c.Type != btNone);
        const QImage cell = TileOnColour(BoardColor(c.Bkg), tile, image.size());
        // Indexing the cell by x and y modulo its size expects the tiling to begin at pixel (0,
        // 0), unscaled.
        const auto diff = FirstDifference(image, image.rect(), [&](int x, int y) {
            return cell.pixel(x % cell.width(), y % cell.height());
        });
        EXPECT_FALSE(diff) << "first differing pixel " << diff->x() << "," << diff->y();
    }
}

TEST_F(PageExportTest, AnImagePageTakesItsPicturesSizeWithItsStrokesWhereTheyWereDrawn) {
    // Far below the picture's size: image pages are not limited.
    SetLimit(100, 100);
    // Each pixel's red and green come from its position, so a shifted, scaled or missing copy of
    // the picture shows as a mismatch.
    QImage picture(320, 200, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, 90));
    const QString file = Dir.filePath("shot.png");
    ASSERT_TRUE(picture.save(file));
    // A Tian grid is set, yet no grid must appear on an image page.
    TPage page(file, bsXiao, btTian, bmScreen);
    AddPen(page, {P(40, 100), P(280, 100)});

    const QImage image = RenderPageForExport(page);
    ASSERT_EQ(image.size(), picture.size());
    // The stroke runs along y = 100 from x = 40 to 280 with width 8. (160, 100) lies on its
    // centre, and (20, 100) lies 20 pixels before its start.
    EXPECT_EQ(image.pixel(160, 100), PenColors[pcRed]) << "the stroke lies where it was drawn";
    EXPECT_EQ(image.pixel(20, 100), picture.pixel(20, 100)) << "nothing left of the stroke";
    // The corners and the points 50 and 40 pixels off the stroke must show the picture exactly.
    for (QPoint p : {QPoint(0, 0), QPoint(319, 199), QPoint(160, 150), QPoint(160, 60)})
        EXPECT_EQ(image.pixel(p), picture.pixel(p)) << p.x() << "," << p.y() << ": the picture, no grid";
}

TEST_F(PageExportTest, AMissingImageFileRaisesBeforeAnythingIsWritten) {
    // The page names a background picture in the temporary folder that was never written there.
    TPage page(Dir.filePath("gone.png"), bsXiao, btNone, bmScreen);
    AddPen(page, {P(10, 10), P(50, 50)});
    const QString existing = Dir.filePath("0.jpg"), absent = Dir.filePath("1.jpg");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    // Both targets must fail the same way: one already holds a file, the other does not exist.
    for (const QString& target : {existing, absent}) {
        try {
            SavePageToFile(page, target);
            ADD_FAILURE() << "no exception";
        } catch (const AppException& e) {
            // The message must be exactly the shared missing-background text.
            EXPECT_EQ(e.Message, QString::fromUtf8(BackgroundFileMissingText));
        }
    }
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The failure must come before the target is opened: the old file keeps its bytes, and the
    // absent one is never created.
    EXPECT_EQ(kept.readAll(), "kept");
    EXPECT_FALSE(QFile::exists(absent));
}

TEST_F(PageExportTest, AnErasedAreaShowsTheBoardColourAndGridUnderIt) {
    const struct {
        const char* Name;
        QSize Limit;
        TOpKind Eraser;
    } cases[] = {
        {"block, unscaled", {5760, 3240}, okRectErase},
        {"lasso, unscaled", {5760, 3240}, okTrapErase},
        {"block, scaled", {300, 300}, okRectErase},
        {"lasso, scaled", {300, 300}, okTrapErase},
    };
    // The erased square in page coordinates, inside a thick stroke's band.
    const QRectF erased(QPointF(200, 130), QPointF(400, 170));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetLimit(c.Limit.width(), c.Limit.height());
        auto page = BoardPage(bmBlack, btTian, bsXiao);
        // At width 60, the stroke along y = 150 covers about 120 to 180, so the erased band from
        // 130 to 170 lies wholly in ink.
        AddPen(*page, {P(100, 150), P(600, 150)}, 60);
        const QImage inked = RenderPageForExport(*page);
        std::vector<TInkPoint> area;
        // A block eraser takes one point whose four float fields hold left, top, right and bottom.
        // A lasso takes the four corners in order.
        if (c.Eraser == okRectErase)
            area = {{0, float(erased.left()), float(erased.top()), float(erased.right()),
                     float(erased.bottom())}};
        else
            area = {P(erased.left(), erased.top()), P(erased.right(), erased.top()),
                    P(erased.right(), erased.bottom()), P(erased.left(), erased.bottom())};
        // Bounds are not recomputed here, and the bare page below copies them, so both pages are
        // laid out the same way.
        page->Ops.push_back(MakeOp(c.Eraser, 0, pcRed, {area}));
        const QImage image = RenderPageForExport(*page);

        // The same page without ops: its background alone, laid out the same way.
        auto bare = BoardPage(bmBlack, btTian, bsXiao);
        bare->MinX = page->MinX, bare->MinY = page->MinY, bare->MaxX = page->MaxX, bare->MaxY = page->MaxY;
        const QImage background = RenderPageForExport(*bare);
        ASSERT_EQ(image.size(), background.size());

        // The plan uses the same global limit the export used, so toImage maps page points to the
        // same pixels.
        const TExportPlan plan = PlanBoardPageExport(*page, MaxExportWidth, MaxExportHeight);
        const auto toImage = [&](QPointF p) {
            return QPointF((p.x() - plan.OriginX) * plan.Scale, (p.y() - plan.OriginY) * plan.Scale);
        };
        // Whole pixels well inside the erased area's edges.
        const QRect inside = QRectF(toImage(erased.topLeft()), toImage(erased.bottomRight()))
                                 .toAlignedRect()
                                 .adjusted(2, 2, -2, -2);
        ASSERT_FALSE(inside.isEmpty());
        const auto same = [&](const QImage& other) {
            return [&other](int x, int y) { return other.pixel(x, y); };
        };
        // There must be a difference before erasing; otherwise the check after erasing would prove
        // nothing.
        EXPECT_TRUE(FirstDifference(inked, inside, same(background))) << "the stroke covered the area";
        const auto diff = FirstDifference(image, inside, same(background));
        EXPECT_FALSE(diff) << "first differing pixel " << diff->x() << "," << diff->y();
        // Outside the erased area the stroke stays.
        const QPoint left = toImage(QPointF(150, 150)).toPoint();
        EXPECT_EQ(image.pixel(left), inked.pixel(left));
        EXPECT_NE(image.pixel(left), background.pixel(left));
    }
}

TEST_F(PageExportTest, PagesAreWrittenAsJpegByTheirExtension) {
    auto page = BoardPage(bmGreen, btTian, bsXiao);
    AddPen(*page, {P(100, 100), P(300, 200)});
    // The format is chosen from the .jpg extension.
    const QString file = Dir.filePath("page.jpg");
    SavePageToFile(*page, file);
    QImageReader reader(file);
    // The format is read from the bytes, so the file name cannot decide the answer.
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage decoded = reader.read();
    // The size matches 200 x 100 of content plus the 40-pixel margin, as in the grid test's first
    // case.
    EXPECT_EQ(decoded.size(), QSize(240, 140));
}

TEST_F(PageExportTest, AFileThatCannotBeWrittenRaisesNamingItAndLeavesWhatWasThere) {
    auto page = BoardPage(bmGreen, btNone, bsXiao);
    AddPen(*page, {P(0, 0), P(10, 10)});
    // Under a regular file no folder can be made, whoever runs the test.
    const QString plain = Dir.filePath("plain");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // An extension no image writer knows fails after the file was opened: the old file stays.
    const QString unknown = Dir.filePath("page.nope");
    {
        QFile f(unknown);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // One target fails while making the folder, the other while writing: either way, the message
    // must contain the full target path.
    for (const QString& target : {plain + "/sub/0.jpg", unknown}) {
        SCOPED_TRACE(target.toStdString());
        try {
            SavePageToFile(*page, target);
            ADD_FAILURE() << "no exception";
        } catch (const AppException& e) {
            EXPECT_TRUE(e.Message.contains(target)) << e.Message.toStdString();
        }
    }
    QFile old(unknown);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // Failing to encode must not replace or truncate what was there.
    EXPECT_EQ(old.readAll(), "old");
}

TEST_F(PageExportTest, AFolderThatTakesNoNewFileFailsTheWriteAndKeepsTheFileThere) {
    auto page = BoardPage(bmGreen, btNone, bsXiao);
    AddPen(*page, {P(0, 0), P(10, 10)});
    // A folder holding 0.jpg with the content "old".
    testutil::TLockedFolder folder(Dir.path(), "0.jpg", "old");
    {
        // While this object is alive, Active() must report true, and the probe open shows that the
        // folder takes no new file before the save is tried.
        testutil::TWithoutRootOverride unprivileged;
        ASSERT_TRUE(unprivileged.Active());
        ASSERT_FALSE(QFile(folder.Path() + "probe").open(QIODevice::WriteOnly))
            << "the folder takes new files";
        try {
            SavePageToFile(*page, folder.FilePath());
            ADD_FAILURE() << "written in place";
        } catch (const AppException& e) {
            // The message must contain the target path.
            EXPECT_TRUE(e.Message.contains(folder.FilePath())) << e.Message.toStdString();
        }
    }
    // After the failed save, the existing file must still hold its old content.
    EXPECT_EQ(folder.FileContent(), "old");
}

} // namespace
