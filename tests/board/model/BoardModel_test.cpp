/*
 * Checks TBoardModel against a real temporary folder: how opening a picture or a blank board picks
 * or adds a page, how pictures are copied into the board folder under new names and deleted once
 * no page uses them, how an image page's zoom and offset are fitted, and how switching, undoing,
 * clearing and saving pages behave. Each test gets a fresh temporary root with a Board subfolder
 * and a model on a 1920 by 1080 display. OnChanged is counted so tests can tell which calls
 * notify. Failing calls are caught through ErrorOf and compared with a TSnapshot to prove they
 * changed nothing.
 */
#include "board/model/BoardModel.h"
#include "board/model/BoardTexts.h"
#include "platform/Guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A single primary display at the origin whose work area equals the whole monitor, so fit results
// depend only on width and height.
TDisplayPtr MakeDisplay(int width, int height, int scalePercent = 100) {
    auto entry = std::make_shared<TDisplayEntry>();
    entry->Index = 1;
    entry->IsPrimary = true;
    entry->ScalePercent = scalePercent;
    entry->MonitorRect = QRect(0, 0, width, height);
    entry->WorkRect = entry->MonitorRect;
    return entry;
}

// The op sits behind a unique_ptr, so the returned reference stays valid while later ops are
// pushed and the vector grows.
TBoardOp& AddOp(TPage& page, TOpKind kind, std::initializer_list<TInkPoint> points) {
    auto op = std::make_unique<TBoardOp>();
    op->Kind = kind;
    auto piece = std::make_unique<TOpPiece>();
    piece->Points = points;
    op->Pieces.push_back(std::move(piece));
    page.Ops.push_back(std::move(op));
    return *page.Ops.back();
}

void AddStroke(TPage& page) {
    // A two-point hard-pen stroke spanning 10 to 20 on both axes; it is enough to make a page
    // count as touched.
    AddOp(page, okHardPen, {{0, 10, 10}, {5, 20, 20}});
}

// The message of the AppException fn throws; fails the test when it throws none.
template <class F> QString ErrorOf(F&& fn) {
    try {
        fn();
    } catch (const AppException& e) {
        return e.Message;
    }
    // ADD_FAILURE does not abort, so the remaining table cases still run when one call throws
    // nothing.
    ADD_FAILURE() << "no AppException";
    return {};
}

class BoardModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Root.isValid());
        ASSERT_TRUE(QDir(Root.path()).mkpath(QStringLiteral("Board")));
        // BoardDir keeps a trailing slash so tests can check copies with startsWith and cut the
        // bare file name out with mid(BoardDir.size()).
        BoardDir = Root.filePath(QStringLiteral("Board")) + u'/';
        Model = std::make_unique<TBoardModel>(MakeDisplay(1920, 1080), BoardDir);
        // Every OnChanged call is counted; tests compare Changes before and after a call to show
        // that failures and ClearAllPages notify nothing and each undo notifies once.
        Model->OnChanged = [this] { ++Changes; };
    }

    // A real image file in the source folder (format by extension).
    QString WriteImage(const QString& name, int width, int height, QRgb color = 0xFF336699) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        const QString path = Root.filePath(name);
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void.
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        return path;
    }
    // Paths are relative to Root, so a name like "Board/left/over/old.jpg" writes into the board
    // folder itself.
    QString WriteBytes(const QString& name, const QByteArray& bytes) {
        const QString path = Root.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QStringList BoardFiles() const {
        // Lists only the top level, hidden entries included, sorted by name; a leftover subfolder
        // shows up as one entry, so two copies plus "left" count as three.
        return QDir(BoardDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir Root;
    QString BoardDir;
    // Held by pointer so a test can build a second model over the same folder, as a new run would.
    std::unique_ptr<TBoardModel> Model;
    int Changes = 0;
};

// Everything a failed operation must leave alone.
struct TSnapshot {
    TBoardMode Mode;
    int Count, Current;
    QString CurrentFile;
    TBkgKind CurrentKind;
    double Zoom;
    int OffsetX, OffsetY;
    TPenColorIndex Pen;
    // The cache key tells whether the background bitmap was replaced, not only resized.
    qint64 BitmapKey;
    // Without a current page the file and kind fall back to empty and bmGreen, and ExpectSame then
    // skips both.
    explicit TSnapshot(TBoardModel& m)
        : Mode(m.BoardMode), Count(int(m.Pages.size())), Current(m.CurPageIndex),
          CurrentFile(m.CurrentPage() ? m.CurrentPage()->BkgFile : QString()),
          CurrentKind(m.CurrentPage() ? m.CurrentPage()->BkgKind : bmGreen), Zoom(m.View.Zoom),
          OffsetX(m.View.OffsetX), OffsetY(m.View.OffsetY), Pen(m.PenColor),
          BitmapKey(m.BkgBitmap.cacheKey()) {}
    void ExpectSame(TBoardModel& m) const {
        EXPECT_EQ(m.BoardMode, Mode);
        EXPECT_EQ(int(m.Pages.size()), Count);
        EXPECT_EQ(m.CurPageIndex, Current);
        // Page fields are compared only while a current page exists, matching the fallback in the
        // constructor.
        if (m.CurrentPage()) {
            EXPECT_EQ(m.CurrentPage()->BkgFile, CurrentFile);
            EXPECT_EQ(m.CurrentPage()->BkgKind, CurrentKind);
        }
        EXPECT_EQ(m.View.Zoom, Zoom);
        EXPECT_EQ(m.View.OffsetX, OffsetX);
        EXPECT_EQ(m.View.OffsetY, OffsetY);
        EXPECT_EQ(m.PenColor, Pen);
        EXPECT_EQ(m.BkgBitmap.cacheKey(), BitmapKey);
    }
};

// A page without ops is reused by the next open; a page with strokes makes the open append at the
// end, whichever page is current.
TEST_F(BoardModelTest, OpenBoardReusesAnUntouchedCurrentPageAndAppendsOtherwise) {
    const QString snap = WriteImage(QStringLiteral("tmp.jpg"), 640, 360);
    Model->GoToNewPage();
    ASSERT_EQ(Model->Pages.size(), 1u);

    // Empty current page: the snapshot lands on it.
    Model->OpenBoard(snap, mdImage);
    ASSERT_EQ(Model->Pages.size(), 1u);
    EXPECT_EQ(Model->CurPageIndex, 0);
    EXPECT_TRUE(Model->IsImageMode());
    // A picture page gets bmScreen and a background file inside the board folder, never the source
    // path.
    EXPECT_EQ(Model->Pages[0]->BkgKind, bmScreen);
    EXPECT_TRUE(Model->Pages[0]->BkgFile.startsWith(BoardDir));
    // The bitmap keeps the picture's own pixel size; fitting lives in the view, not in the image.
    EXPECT_EQ(Model->BkgBitmap.size(), QSize(640, 360));

    // Strokes on the current page, which is not the last: a new page goes to the end.
    AddStroke(*Model->Pages[0]);
    Model->GoToNewPage();
    AddStroke(*Model->Pages[1]);
    // Page 0 has strokes and is not the last page, so the next open must neither reuse it nor
    // insert after it.
    Model->ShowPage(0);
    Model->OpenBoard(snap, mdBoard);
    ASSERT_EQ(Model->Pages.size(), 3u);
    // Index 2: appended after page 1, not placed next to the current page 0.
    EXPECT_EQ(Model->CurPageIndex, 2);
    EXPECT_FALSE(Model->IsImageMode());
    EXPECT_EQ(Model->Pages[2]->BkgKind, bmScreen);
    // Page 0's stroke is still there, so the open did not touch the page it left.
    EXPECT_EQ(Model->Pages[0]->Ops.size(), 1u);
}

TEST_F(BoardModelTest, OpenBoardWithoutFileMakesABoardPageOfTheCurrentBackground) {
    const QString snap = WriteImage(QStringLiteral("tmp.png"), 100, 100);
    Model->GoToNewPage();
    Model->OpenBoard(snap, mdImage);
    Model->Pages[0]->GridType = btXian;
    // Set on the model only, so the board page below shows that its background comes from the
    // model's current choice.
    Model->BkgKind = bmBlack;

    // The untouched image page turns into a board page; its grid stays.
    Model->OpenBoard(QString(), mdBoard);
    ASSERT_EQ(Model->Pages.size(), 1u);
    EXPECT_EQ(Model->Pages[0]->BkgKind, bmBlack);
    EXPECT_TRUE(Model->Pages[0]->BkgFile.isEmpty());
    EXPECT_EQ(Model->Pages[0]->GridType, btXian);
    EXPECT_TRUE(Model->BkgBitmap.isNull());
    // Zoom goes back to 1 once the page has no picture.
    EXPECT_EQ(Model->View.Zoom, 1.0);

    // With strokes it appends a blank page made from the board's current choices.
    AddStroke(*Model->Pages[0]);
    // Only the model's grid size changes here; the new page below takes it together with the grid
    // type already in use.
    Model->GridSize = bsDa;
    Model->OpenBoard(QString(), mdBoard);
    ASSERT_EQ(Model->Pages.size(), 2u);
    EXPECT_EQ(Model->CurPageIndex, 1);
    EXPECT_EQ(Model->Pages[1]->BkgKind, bmBlack);
    EXPECT_EQ(Model->Pages[1]->GridSize, bsDa);
    EXPECT_EQ(Model->Pages[1]->GridType, btXian);
    // Only the first open copied a file, and no page uses it since the page turned to a board.
    EXPECT_TRUE(BoardFiles().isEmpty());
}

TEST_F(BoardModelTest, OpenBoardErrorsChangeNothing) {
    const QString good = WriteImage(QStringLiteral("good.png"), 300, 200);
    Model->GoToNewPage();
    Model->OpenBoard(good, mdImage);
    AddStroke(*Model->Pages[0]);
    Model->PenColor = pcBlue;
    const QStringList filesBefore = BoardFiles();
    const QString sub = Root.filePath(QStringLiteral("folder.png"));
    // A folder named like a picture: the path exists but is not a file, and it must give the same
    // message as a missing file.
    ASSERT_TRUE(QDir().mkpath(sub));

    const QString text = WriteBytes(QStringLiteral("text.png"), "plain text");
    const QString empty = WriteBytes(QStringLiteral("empty.jpg"), {});
    const QString unreadable = QString::fromUtf8(BackgroundUnreadableText);

    struct Case {
        const char* Name;
        QString File;
        QString BoardDir; // empty: the fixture's
        QString Message;
    } cases[] = {
        {"missing file",
         Root.filePath(QStringLiteral("nope.jpg")),
         {},
         QString::fromUtf8(BackgroundMissingText)},
        {"a folder", sub, {}, QString::fromUtf8(BackgroundMissingText)},
        {"copy fails", good, Root.filePath(QStringLiteral("gone")) + u'/',
         QString::fromUtf8(BackgroundFileMissingText)},
        {"not an image", text, {}, unreadable.arg(text)},
        {"empty file", empty, {}, unreadable.arg(empty)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Reset for each case so only the copy case uses the broken folder.
        Model->BoardDir = c.BoardDir.isEmpty() ? BoardDir : c.BoardDir;
        const TSnapshot before(*Model);
        const int changes = Changes;
        // The unreadable message carries the source path through arg, not the path of a copy.
        EXPECT_EQ(ErrorOf([&] { Model->OpenBoard(c.File, mdBoard); }), c.Message);
        before.ExpectSame(*Model);
        EXPECT_EQ(Changes, changes);
        // Equal lists show no partial copy was left in the board folder by any failing case.
        EXPECT_EQ(BoardFiles(), filesBefore); // no copy left behind
    }
    // The failing copy did not create the missing folder on its way.
    EXPECT_FALSE(QFileInfo::exists(Root.filePath(QStringLiteral("gone"))));
    // Still image mode from the first open, although every failing call asked for mdBoard.
    EXPECT_EQ(Model->BoardMode, mdImage);
}

// Every open copies the source byte for byte under a fresh upper-case GUID name; the extension
// keeps its case and only the last suffix counts, so "dots.in.name.png" gives ".png" and
// "snap.JPG" keeps ".JPG".
TEST_F(BoardModelTest, EachOpenCopiesUnderANewGuidNameWithTheSourceExtension) {
    struct Case {
        QString Source;
        QString Extension;
    } cases[] = {
        {WriteImage(QStringLiteral("snap.JPG"), 64, 48), QStringLiteral(".JPG")},
        {WriteImage(QStringLiteral("dots.in.name.png"), 64, 48), QStringLiteral(".png")},
    };
    // A PNG without any extension still decodes by its content.
    QImage plain(32, 32, QImage::Format_RGB32);
    plain.fill(Qt::red);
    const QString noExt = Root.filePath(QStringLiteral("noext"));
    ASSERT_TRUE(plain.save(noExt, "PNG"));

    // Upper-case hex in 8-4-4-4-12 groups with no braces; anchored at both ends so nothing else
    // may be in the name.
    const QRegularExpression guidName(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Source.toStdString());
        QStringList copies;
        for (int i = 0; i < 2; ++i) {
            Model->OpenBoard(c.Source, mdImage);
            const QString copy = Model->CurrentPage()->BkgFile;
            copies << copy;
            ASSERT_TRUE(copy.startsWith(BoardDir)) << copy.toStdString();
            const QString name = copy.mid(BoardDir.size());
            ASSERT_TRUE(name.endsWith(c.Extension)) << name.toStdString();
            // The extension is cut off first, so only the GUID part is matched.
            EXPECT_TRUE(guidName.match(name.chopped(c.Extension.size())).hasMatch()) << name.toStdString();
            QFile a(copy), b(c.Source);
            ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            EXPECT_EQ(a.readAll(), b.readAll());
        }
        // Opening the same source twice still gives two different names.
        ASSERT_NE(copies[0], copies[1]);
    }
    Model->OpenBoard(noExt, mdImage);
    const QString name = Model->CurrentPage()->BkgFile.mid(BoardDir.size());
    EXPECT_TRUE(guidName.match(name).hasMatch()) << name.toStdString();
    // The one untouched page took every copy in turn and keeps only its own.
    EXPECT_EQ(BoardFiles(), QStringList{name});
}

TEST_F(BoardModelTest, APictureCopyGoesWhenNoPageUsesItAndAnEarlierRunsFilesGoAtStart) {
    const QString snap = WriteImage(QStringLiteral("tmp.jpg"), 64, 48);
    const auto copyOf = [&](int page) { return Model->Pages[page]->BkgFile.mid(BoardDir.size()); };
    // Snapshots over an untouched page: one page, one copy, however often.
    for (int i = 0; i < 20; ++i)
        Model->OpenBoard(snap, mdImage);
    ASSERT_EQ(Model->Pages.size(), 1u);
    EXPECT_EQ(BoardFiles(), QStringList{copyOf(0)});
    // Ink keeps a page's copy; the next snapshots go to a new page, which keeps only the last.
    AddStroke(*Model->Pages[0]);
    // Page 0 now has ink and keeps its copy; the twenty opens land on one new page, which again
    // keeps only its latest copy.
    for (int i = 0; i < 20; ++i)
        Model->OpenBoard(snap, mdImage);
    ASSERT_EQ(Model->Pages.size(), 2u);
    QStringList both{copyOf(0), copyOf(1)};
    // Sorted because BoardFiles returns names in sorted order and the GUIDs come in no set order.
    both.sort();
    EXPECT_EQ(BoardFiles(), both);
    // Moving away from a page does not drop its copy: it is still that page's picture.
    Model->ShowPage(0);
    EXPECT_EQ(BoardFiles(), both);

    // A new board over the folder (the next run) starts with it empty, sub-folders too.
    ASSERT_TRUE(QDir(BoardDir).mkpath(QStringLiteral("left/over")));
    WriteBytes(QStringLiteral("Board/left/over/old.jpg"), "x");
    // A new model over the folder empties it at start, nested subfolders included, but keeps the
    // folder itself.
    Model = std::make_unique<TBoardModel>(MakeDisplay(1920, 1080), BoardDir);
    EXPECT_TRUE(BoardFiles().isEmpty());
    EXPECT_TRUE(QFileInfo(BoardDir).isDir());
    EXPECT_TRUE(QFile::exists(snap)) << "the source is not ours to delete";
}

// Pictures much thinner than the screen on one axis: the zoom follows the table and the picture
// still starts on screen, centred on its thin axis.
TEST_F(BoardModelTest, VeryThinPicturesFitWithAZoomAndStartOnTheScreen) {
    const struct {
        int Width, Height;
        double Zoom;
    } cases[] = {{1, 1081, 1.0}, {2, 2161, 0.5}, {1, 60000, 1.0}, {60000, 1, 1920.0 / 60000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height);
        Model->OpenBoard(WriteImage(QStringLiteral("thin.png"), c.Width, c.Height), mdImage);
        EXPECT_NEAR(Model->View.Zoom, c.Zoom, 1e-6);
        // The picture's top left corner lies on the screen, centred on a thin axis.
        const double left = -double(Model->View.OffsetX) * Model->View.Zoom,
                     top = -double(Model->View.OffsetY) * Model->View.Zoom;
        EXPECT_TRUE(left >= 0 && left < 1920 && top >= 0 && top < 1080) << left << ", " << top;
        // Centre on screen: for 60000 by 1 the zoom is 0.032, so the picture is 1920 wide, starts
        // at 0 and has its centre at 960.
        EXPECT_NEAR(left + c.Width * Model->View.Zoom / 2, 960, 1.0);
    }
}

// ShowPage takes pen colour and grid from the page: green and black boards give a white pen, white
// boards and picture pages a red one, with or without a file.
TEST_F(BoardModelTest, ShowPageSetsThePenByBackground) {
    const QString image = WriteImage(QStringLiteral("a.png"), 50, 50);
    struct Case {
        TBkgKind Kind;
        bool WithFile;
        TPenColorIndex Pen;
    } cases[] = {
        {bmGreen, false, pcWhite}, {bmBlack, false, pcWhite}, {bmWhite, false, pcRed},
        {bmScreen, true, pcRed},   {bmScreen, false, pcRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Kind));
        // Pushed straight into Pages, so no copy is made; the source file itself is the page's
        // background.
        Model->Pages.push_back(
            std::make_unique<TPage>(c.WithFile ? image : QString(), bsZhong, btTian, c.Kind));
        // Blue matches no case, so each case proves ShowPage set the pen itself.
        Model->PenColor = pcBlue;
        Model->ShowPage(int(Model->Pages.size()) - 1);
        EXPECT_EQ(Model->PenColor, c.Pen);
        EXPECT_EQ(Model->BkgBitmap.isNull(), !c.WithFile);
        EXPECT_EQ(Model->GridType, btTian);
        EXPECT_EQ(Model->GridSize, bsZhong);
    }
}

// Fit traced for 800 by 600 on 1920 by 1080: zoom 1080 / 600 = 1.8, width 1440, (1440 - 1920) / 2
// = -240 screen pixels, -240 / 1.8 = -133.3, truncated to -133. For 3000 by 1000: zoom 1920 / 3000
// = 0.64, height 640, (640 - 1080) / 2 = -220, / 0.64 = -343.75, giving -343.
TEST_F(BoardModelTest, ImagePagesAreFittedAndCentredWithTruncation) {
    struct Case {
        int ImageW, ImageH, DisplayW, DisplayH;
        double Zoom;
        int OffsetX, OffsetY;
    } cases[] = {
        {1000, 1000, 1920, 1080, 1.08, -388, 0},          // -388.9: truncated, not floored
        {800, 600, 1920, 1080, 1.8, -133, 0},             // -133.3
        {1001, 1000, 1920, 1080, 1081.0 / 1001, -387, 0}, // (1081 - 1920) div 2 = -419, -387.99
        {3000, 1000, 1920, 1080, 0.64, 0, -343},          // -343.75
        {1920, 1080, 1920, 1080, 1.0, 0, 0},
        {2880, 1620, 2880, 1620, 1.0, 0, 0}, // a full-screen snapshot at 150 %
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.ImageW << "x" << c.ImageH << " on " << c.DisplayW << "x" << c.DisplayH);
        // Each case swaps the display, while every open reuses the one untouched page.
        Model->Display = MakeDisplay(c.DisplayW, c.DisplayH);
        Model->OpenBoard(WriteImage(QStringLiteral("fit.png"), c.ImageW, c.ImageH), mdImage);
        EXPECT_NEAR(Model->View.Zoom, c.Zoom, 1e-6);
        EXPECT_EQ(Model->View.OffsetX, c.OffsetX);
        EXPECT_EQ(Model->View.OffsetY, c.OffsetY);
    }
    // A board page shown afterwards gets the plain view back and drops the image.
    Model->OpenBoard(QString(), mdBoard);
    EXPECT_EQ(Model->View.Zoom, 1.0);
    EXPECT_EQ(Model->View.OffsetX, 0);
    EXPECT_EQ(Model->View.OffsetY, 0);
    EXPECT_TRUE(Model->BkgBitmap.isNull());
}

TEST_F(BoardModelTest, ShowPageFailuresKeepThePreviousPageAndImage) {
    const QString first = WriteImage(QStringLiteral("first.png"), 400, 300);
    // With no pages yet, the first open creates page 0.
    Model->OpenBoard(first, mdBoard);
    AddStroke(*Model->Pages[0]);
    Model->OpenBoard(WriteImage(QStringLiteral("second.png"), 200, 100), mdBoard);
    AddStroke(*Model->Pages[1]);
    Model->OpenBoard(WriteImage(QStringLiteral("third.png"), 200, 100), mdBoard);
    ASSERT_EQ(Model->Pages.size(), 3u);
    // Page 1's copy is deleted and page 2's is overwritten with text, so showing each fails for a
    // different reason.
    ASSERT_TRUE(QFile::remove(Model->Pages[1]->BkgFile));
    {
        QFile broken(Model->Pages[2]->BkgFile);
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not a picture");
    }
    Model->ShowPage(0);
    // Values no page would set, so any reset by a failing ShowPage shows up in the snapshot.
    Model->PenColor = pcYellow;
    Model->View.Zoom = 2.5;

    struct Case {
        int Index;
        QString Message;
    } cases[] = {
        {-1, QString::fromUtf8(PageMissingText)},
        {3, QString::fromUtf8(PageMissingText)},
        {1, QString::fromUtf8(BackgroundFileMissingText)},
        {2, QString::fromUtf8(BackgroundUnreadableText).arg(Model->Pages[2]->BkgFile)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Index);
        const TSnapshot before(*Model);
        const int changes = Changes;
        EXPECT_EQ(ErrorOf([&] { Model->ShowPage(c.Index); }), c.Message);
        before.ExpectSame(*Model);
        // Still page 0's 400 by 300 bitmap: a failed load leaves the old image in place.
        EXPECT_EQ(Model->BkgBitmap.size(), QSize(400, 300));
        EXPECT_EQ(Changes, changes);
    }
}

// A new page copies the model's background, grid type and grid size and sets the pen for that
// background; while the last page is still blank, GoToNewPage only moves to it.
TEST_F(BoardModelTest, GoToNewPageAppendsOnlyAfterAPageWithStrokes) {
    Model->GridType = btTian;
    Model->GridSize = bsDa;
    Model->BkgKind = bmWhite;
    Model->GoToNewPage();
    ASSERT_EQ(Model->Pages.size(), 1u);
    EXPECT_EQ(Model->Pages[0]->BkgKind, bmWhite);
    EXPECT_EQ(Model->Pages[0]->GridType, btTian);
    EXPECT_EQ(Model->Pages[0]->GridSize, bsDa);
    EXPECT_EQ(Model->PenColor, pcRed);

    Model->GoToNewPage(); // the last page is still blank
    EXPECT_EQ(Model->Pages.size(), 1u);

    AddStroke(*Model->Pages[0]);
    Model->GoToNewPage();
    ASSERT_EQ(Model->Pages.size(), 2u);
    Model->ShowPage(0);
    // No append: page 1 is blank, so the call only makes it current.
    Model->GoToNewPage(); // jumps to the blank last page
    EXPECT_EQ(Model->Pages.size(), 2u);
    EXPECT_EQ(Model->CurPageIndex, 1);
}

TEST_F(BoardModelTest, UndoDropsTheLastOpAndRebuildsTheBoundsFromPenOpsOnly) {
    Model->GoToNewPage();
    TPage& page = *Model->Pages[0];
    // Soft-pen points span x -5.7 to 30.2 and y 20.9 to 40.8; the block erase covers 1 to 900 but
    // never counts toward bounds, which is why MaxX is 500 from the hard pen and not 900.
    AddOp(page, okSoftPen, {{0, -5.7f, 20.9f}, {1, 30.2f, 40.8f}});
    AddOp(page, okRectErase, {{2, 1, 1, 900, 900}});
    AddOp(page, okHardPen, {{3, 500, 600}});
    page.RecomputeBounds();
    EXPECT_EQ(page.MaxX, 500);

    int changes = Changes;
    Model->UndoLastOp(); // the hard-pen op
    EXPECT_EQ(page.Ops.size(), 2u);
    // One notification per undo that removed an op.
    EXPECT_EQ(Changes, changes + 1);
    // Truncated toward zero: -5.7 gives -5, not -6; the block erase does not count.
    EXPECT_EQ(page.MinX, -5);
    EXPECT_EQ(page.MinY, 20);
    EXPECT_EQ(page.MaxX, 30);
    EXPECT_EQ(page.MaxY, 40);

    Model->UndoLastOp(); // the erase: bounds unchanged
    EXPECT_EQ(page.MaxX, 30);
    Model->UndoLastOp(); // the last stroke: back to "no content"
    EXPECT_TRUE(page.Ops.empty());
    // With no ops left the bounds go back to the empty sentinel values, not to zero.
    EXPECT_EQ(page.MinX, EmptyBoundsMin);
    EXPECT_EQ(page.MinY, EmptyBoundsMin);
    EXPECT_EQ(page.MaxX, EmptyBoundsMax);
    EXPECT_EQ(page.MaxY, EmptyBoundsMax);

    changes = Changes;
    // Nothing to undo: no change and no notification, both with an empty page and with no current
    // page at all.
    Model->UndoLastOp(); // nothing left: nothing happens
    EXPECT_EQ(Changes, changes);
    Model->ClearAllPages();
    Model->UndoLastOp(); // no current page
    EXPECT_EQ(Changes, changes);
    EXPECT_EQ(Model->CurrentPage(), nullptr);
}

// ClearAllPages drops every page and empties the board folder, subfolders included, without
// deleting the folder, the source file or the current bitmap, and without notifying.
TEST_F(BoardModelTest, ClearAllPagesEmptiesTheBoardFolderButKeepsIt) {
    const QString snap = WriteImage(QStringLiteral("snap.png"), 120, 80);
    Model->OpenBoard(snap, mdImage);
    AddStroke(*Model->Pages[0]);
    Model->OpenBoard(snap, mdImage);
    ASSERT_TRUE(QDir(BoardDir).mkpath(QStringLiteral("left/over")));
    WriteBytes(QStringLiteral("Board/left/over/old.jpg"), "x");
    // Two copies, one per page, plus the leftover "left" folder as the third entry.
    ASSERT_EQ(BoardFiles().size(), 3u);
    const qint64 bitmap = Model->BkgBitmap.cacheKey();
    const int changes = Changes;

    Model->ClearAllPages();
    EXPECT_TRUE(Model->Pages.empty());
    EXPECT_EQ(Model->CurPageIndex, -1);
    EXPECT_TRUE(QFileInfo(BoardDir).isDir());
    EXPECT_TRUE(BoardFiles().isEmpty());
    EXPECT_TRUE(QFile::exists(snap)); // the source is not ours to delete
    EXPECT_EQ(Model->BkgBitmap.cacheKey(), bitmap);
    EXPECT_EQ(Changes, changes);

    // The next open starts a fresh first page.
    Model->OpenBoard(snap, mdImage);
    EXPECT_EQ(Model->Pages.size(), 1u);
    EXPECT_EQ(Model->CurPageIndex, 0);
}

// SaveLastPage hands the last page and the given name to PageSaver, whatever page is current, and
// calls it not at all while there are no pages.
TEST_F(BoardModelTest, SaveLastPageWritesTheLastPageAndNothingWithoutPages) {
    std::vector<std::pair<const TPage*, QString>> saved;
    Model->PageSaver = [&](const TPage& page, const QString& fileName) {
        saved.emplace_back(&page, fileName);
    };

    // No pages yet: the saver is never called, so the unwritable path is never tried.
    Model->SaveLastPage(QStringLiteral("/nowhere/tmp.jpg"));
    EXPECT_TRUE(saved.empty());

    Model->OpenBoard(WriteImage(QStringLiteral("shot.png"), 80, 60), mdImage);
    AddStroke(*Model->Pages[0]);
    Model->GoToNewPage();
    Model->ShowPage(0);
    const QString target = Root.filePath(QStringLiteral("tmp.jpg"));
    Model->SaveLastPage(target);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].first, Model->Pages[1].get()); // the blank last page, not the current one
    EXPECT_EQ(saved[0].second, target);
}

// IndexOfPage searches by id, so a page is found at its new place after earlier pages are removed
// and gives -1 once it is gone.
TEST_F(BoardModelTest, PagesAreFoundAgainByTheirIdNotByTheirPlace) {
    Model->GoToNewPage();
    AddStroke(*Model->Pages[0]);
    Model->GoToNewPage();
    const std::uint64_t first = Model->Pages[0]->Id;
    const std::uint64_t second = Model->Pages[1]->Id;
    EXPECT_NE(first, second);
    EXPECT_EQ(Model->IndexOfPage(second), 1);
    Model->Pages.erase(Model->Pages.begin());
    EXPECT_EQ(Model->IndexOfPage(second), 0);
    EXPECT_EQ(Model->IndexOfPage(first), -1);
    // A page made after all are dropped is another page, wherever it was allocated.
    Model->ClearAllPages();
    Model->GoToNewPage();
    // After ClearAllPages a new page gets a new id, so an old id never matches it even if its
    // memory is reused.
    EXPECT_EQ(Model->IndexOfPage(second), -1);
    EXPECT_EQ(Model->IndexOfPage(Model->Pages[0]->Id), 0);
}

TEST_F(BoardModelTest, ClearOpsEmptiesThePageAndItsBounds) {
    TPage page(QString(), bsXiao, btNone, bmGreen);
    AddStroke(page);
    page.RecomputeBounds();
    // 20 is the largest x of the stroke AddStroke adds.
    ASSERT_EQ(page.MaxX, 20);
    // ClearOps resets the bounds to the empty values as well as removing the ops.
    page.ClearOps();
    EXPECT_TRUE(page.Ops.empty());
    EXPECT_EQ(page.MinX, EmptyBoundsMin);
    EXPECT_EQ(page.MinY, EmptyBoundsMin);
    EXPECT_EQ(page.MaxX, EmptyBoundsMax);
    EXPECT_EQ(page.MaxY, EmptyBoundsMax);
}

} // namespace
