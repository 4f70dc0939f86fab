// The board's save commands: the save button's choice, every page written as a JPEG named by
// its position into the chosen folder or into the "Save" folder handed to the Room program,
// and what the teacher sees when a save cannot be done.
#include "board/model/BoardTexts.h"
#include "board/ui/BoardUiTexts.h"
#include "core/Files.h"
#include "core/Suite.h"
#include "core/Text.h"
#include "tests/board/ui/BoardFormFixture.h"
#include "tests/common/Fakewin.h"
#include "tests/common/LockedFolder.h"

#include <QDir>
#include <QFile>
#include <QImageReader>

using namespace boardui;
using testutil::TFakewin;

namespace {

constexpr UINT CopyDataMessage = 0x4A;

// A board page with one stroke drawn by AddStroke: (10, 10) .. (20, 20) plus the margin.
constexpr QSize StrokePageSize(50, 50);
// A board page without any pen stroke: the margin alone.
constexpr QSize MarginPageSize(40, 40);
// Differs from both board page sizes, so ExpectPages can tell from each written file's size which
// page went into it.
constexpr QSize PicturePageSize(320, 180);

// The shared Form, Show, AddStroke and dialog recorder come from BoardFormTest; these helpers add
// a known set of pages and check the files a save leaves behind.
class BoardSaveTest : public BoardFormTest {
protected:
    // Three pages, the second one current: a board page with a stroke, a blank board page and
    // a picture page with a stroke, each of a size of its own.
    void ThreePages() {
        Show();
        AddStroke(Current());
        // The second board page appears only because the current page already holds ink; a second
        // click on a page without ink adds nothing. It stays blank, so it is written at
        // MarginPageSize.
        Form->CreateImgClick();
        // The picture page goes straight into the model rather than through a button, so its image
        // and its stroke are exactly those of this helper.
        Form->Model.Pages.push_back(std::make_unique<TPage>(
            MakeImage(PicturePageSize.width(), PicturePageSize.height()), bsXiao, btNone, bmScreen));
        AddStroke(*Form->Model.Pages[2]);
        // Leaves the blank middle page current, so the tests can check that a save writes every
        // page and not just the one on screen, and that it does not move the current page.
        Form->ShowPage(1);
        ASSERT_EQ(Form->Model.CurPageIndex, 1);
        Form->UpdateToolbar();
        // A disabled save button gets no click, so without this check a later Click could silently
        // do nothing.
        ASSERT_TRUE(Form->SaveImg->isEnabled());
    }

    // The pages written into folder as JPEG files of their sizes, and nothing else of the save.
    static void ExpectPages(const QString& folder, const std::vector<QSize>& sizes) {
        // Files are named by zero-based page position: for "/tmp/x/" and three sizes it reads
        // /tmp/x/0.jpg, 1.jpg and 2.jpg. The format is decided from the content, so a file with a
        // .jpg name but other bytes fails.
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const QString file = folder + QString::number(i) + ".jpg";
            SCOPED_TRACE(file.toStdString());
            QImageReader reader(file);
            reader.setDecideFormatFromContent(true);
            EXPECT_EQ(reader.format(), "jpeg");
            EXPECT_EQ(reader.read().size(), sizes[i]);
        }
        // One index past the last page must not exist: for three sizes 3.jpg must be absent, so a
        // save that writes an extra page fails here. The folder must end in '/' for these names to
        // join correctly.
        EXPECT_FALSE(QFile::exists(folder + QString::number(sizes.size()) + ".jpg"));
    }

    // The recorder keeps every entry since the fixture started, across loop iterations too, so
    // callers compare counts taken before and after an action.
    std::vector<testutil::TRecordingDialogs::TEntry> DialogsShown(const char* kind) {
        std::vector<testutil::TRecordingDialogs::TEntry> out;
        for (const auto& e : Dialogs.Recorder->Entries())
            if (e.Kind == QLatin1String(kind)) out.push_back(e);
        return out;
    }

    // The temporary folder that a net save fills and hands to the Room program.
    static QString SaveFolder() { return GetTempDir(QString::fromUtf8(SaveDirName)); }

    // Plants a stale file holding "old". The ASSERT here ends only this helper, not the calling
    // test.
    static void Touch(const QString& file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
};

const std::vector<QSize> ThreePageSizes = {StrokePageSize, MarginPageSize, PicturePageSize};

TEST_F(BoardSaveTest, WithoutTheRoomProgramTheSaveButtonAsksForAFolderAtOnce) {
    // Both with no host at all and with a host that reports the Room program as not running, the
    // first click must go straight to the folder chooser.
    for (bool withHost : {false, true}) {
        SCOPED_TRACE(withHost);
        std::optional<TStandInHost> host;
        if (withHost) host.emplace(Form.get(), false);
        Show();
        AddStroke(Current());
        Form->UpdateToolbar();
        // Counted before the click because the recorder still holds the chooser shown in the
        // previous iteration.
        const std::size_t before = DialogsShown("folder").size();
        Click(Form->SaveImg);
        ASSERT_EQ(DialogsShown("folder").size(), before + 1);
        EXPECT_EQ(DialogsShown("folder").back().Text, QString::fromUtf8(ChooseSaveFolderCaption));
        EXPECT_FALSE(Shown(Form->SaveRect)) << "the choice is never offered";
        EXPECT_TRUE(DialogsShown("error").empty()) << "cancelling the chooser is no error";
        EXPECT_TRUE(Form->isVisible());
    }
}

// The host is built reporting the Room program as running, so each click only opens or closes the
// save choices and never shows the chooser.
TEST_F(BoardSaveTest, WhileTheRoomProgramRunsTheSaveButtonTogglesItsChoice) {
    TStandInHost host(Form.get(), true);
    Show();
    AddStroke(Current());
    Form->UpdateToolbar();
    Click(Form->SaveImg);
    EXPECT_TRUE(Shown(Form->SaveRect));
    Click(Form->SaveImg);
    EXPECT_FALSE(Shown(Form->SaveRect));
    EXPECT_TRUE(DialogsShown("folder").empty());
}

TEST_F(BoardSaveTest, LocalSaveWritesEveryPageByItsPosition) {
    const struct {
        const char* Name;
        bool TrailingSlash;
    } cases[] = {{"folder as chosen", false}, {"folder ending in '/'", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(1920, 1080, 96.0);
        ThreePages();
        QTemporaryDir target;
        const QString folder = target.path() + "/";
        // The planted 0.jpg must be replaced by the first page, and ExpectPages reads it as a JPEG
        // of StrokePageSize; notes.txt must survive, so the folder ends with 4 files: 3 pages plus
        // the note.
        Touch(folder + "0.jpg");
        Touch(folder + "notes.txt");
        Dialogs.Recorder->FolderAnswer = c.TrailingSlash ? folder : target.path();
        Click(Form->SaveImg);
        ExpectPages(folder, ThreePageSizes);
        EXPECT_TRUE(QFile::exists(folder + "notes.txt")) << "other files stay";
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
        EXPECT_TRUE(DialogsShown("error").empty());
        EXPECT_EQ(Form->Model.CurPageIndex, 1);
        EXPECT_TRUE(Form->isVisible());
    }
}

TEST_F(BoardSaveTest, AFolderThatCannotBeWrittenEndsTheSaveWithTheErrorShown) {
    ThreePages();
    QTemporaryDir target;
    const QString plain = target.filePath("plain");
    // A plain file stands where a folder is needed, so plain/sub cannot be made; the error must
    // name the first file the save tried, plain/sub/0.jpg.
    Touch(plain);
    Dialogs.Recorder->FolderAnswer = plain + "/sub";
    Click(Form->SaveImg);
    const auto errors = DialogsShown("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].Text.contains(plain + "/sub/0.jpg")) << errors[0].Text.toStdString();
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(BoardSaveTest, AFolderThatTakesNoNewFileIsAFailedSaveShownToTheTeacher) {
    // A board page alone: a picture page would need files the unprivileged user cannot read.
    Show();
    AddStroke(Current());
    Form->UpdateToolbar();
    QTemporaryDir target;
    // The folder already holds 0.jpg with "old"; after the failed save it must still read "old",
    // so the failure replaced nothing, not even in part.
    testutil::TLockedFolder folder(target.path(), "0.jpg", "old");
    Dialogs.Recorder->FolderAnswer = folder.Path();
    {
        // Root could write into the folder anyway; the scope drops that override only for the
        // click and restores it before the checks.
        testutil::TWithoutRootOverride unprivileged;
        ASSERT_TRUE(unprivileged.Active());
        Click(Form->SaveImg);
    }
    const auto errors = DialogsShown("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].Text.contains(folder.FilePath())) << errors[0].Text.toStdString();
    EXPECT_EQ(folder.FileContent(), "old");
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(BoardSaveTest, NetSaveHandsTheFolderToTheRoomProgramAfterTheBoardClosed) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    TFakewin room(testutil::FakewinWindow(RoomWindowClass, RoomWindowCaption, {"--reply", "1"}));
    ASSERT_TRUE(room.WaitWindow(RoomWindowClass, RoomWindowCaption));
    TStandInHost host(Form.get(), true);
    // Start values that the checks reject, so the test also fails if OnClose never runs.
    std::size_t copiesAtClose = 99;
    bool barShownAtClose = true;
    // Runs when the host closes the board. It records how many folder messages the Room window has
    // by then and whether the toolbar still shows, proving the board closes first and the message
    // follows.
    host.OnClose = [&] {
        copiesAtClose = room.CopyData(ROOM_SAVE_FOLDER).size();
        barShownAtClose = Shown(Form->BarRect);
    };
    ThreePages();
    const QString folder = SaveFolder();
    Touch(folder + "7.jpg"); // left by an earlier save

    Click(Form->SaveImg);
    ASSERT_TRUE(Shown(Form->SaveRect));
    ClickItem(Form->SaveRect, Form->NetImg);

    EXPECT_TRUE(DialogsShown("error").empty());
    EXPECT_EQ(host.Closes, 1);
    EXPECT_EQ(copiesAtClose, 0u) << "the board closes before the Room program is told";
    EXPECT_FALSE(barShownAtClose);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_FALSE(Shown(Form->SaveRect));
    // Delivery to the Room window is asynchronous after the close, so the test waits for one
    // message before reading it.
    ASSERT_TRUE(room.WaitMessages(CopyDataMessage, 1));
    const auto copies = room.CopyData(ROOM_SAVE_FOLDER);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].first, qint64(ROOM_COPYDATA_ID));
    ASSERT_TRUE(folder.endsWith('/'));
    // The payload is UTF-16LE with no terminator: a folder of 20 code units gives 40 bytes.
    EXPECT_EQ(copies[0].second.size(), 2 * folder.size()) << "cbData: two bytes a code unit, no terminator";
    EXPECT_EQ(copies[0].second, Utf16LeBytes(folder));
    EXPECT_EQ(testutil::Utf16Text(copies[0].second), folder);
    ExpectPages(folder, ThreePageSizes);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3) << "the folder holds this save alone";
}

TEST_F(BoardSaveTest, NetSaveWithoutTheRoomProgramLeavesTheBoardOpenAndTheImagesInTheFolder) {
    TStandInHost host(Form.get(), true);
    ThreePages();
    Form->NetImgClick();
    EXPECT_EQ(host.Closes, 0);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Shown(Form->BarRect));
    ExpectPages(SaveFolder(), ThreePageSizes);
}

TEST_F(BoardSaveTest, APictureGoneFromTheDiskEndsTheNetSaveBeforeTheBoardCloses) {
    if (!testutil::HaveSessionBus()) GTEST_SKIP() << "no session bus";
    TFakewin room(testutil::FakewinWindow(RoomWindowClass, RoomWindowCaption, {"--reply", "1"}));
    ASSERT_TRUE(room.WaitWindow(RoomWindowClass, RoomWindowCaption));
    TStandInHost host(Form.get(), true);
    ThreePages();
    // The second picture page lies between two board pages.
    std::swap(Form->Model.Pages[1], Form->Model.Pages[2]);
    ASSERT_TRUE(QFile::remove(Form->Model.Pages[1]->BkgFile));
    // The save writes 0.jpg, meets the missing file at page 1 and stops. It shows
    // BackgroundFileMissingText exactly, writes neither 1.jpg nor 2.jpg, never closes the board
    // and sends no folder to the Room program.
    Click(Form->SaveImg);
    ClickItem(Form->SaveRect, Form->NetImg);

    const auto errors = DialogsShown("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Text, QString::fromUtf8(BackgroundFileMissingText));
    EXPECT_TRUE(QFile::exists(SaveFolder() + "0.jpg"));
    EXPECT_FALSE(QFile::exists(SaveFolder() + "1.jpg"));
    EXPECT_FALSE(QFile::exists(SaveFolder() + "2.jpg")) << "later pages are not written";
    EXPECT_EQ(host.Closes, 0);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(room.CopyData(ROOM_SAVE_FOLDER).empty());
}

TEST_F(BoardSaveTest, ClosingTheBoardWritesTheLastPageThroughTheExport) {
    ThreePages();
    QTemporaryDir target;
    const QString file = target.filePath("tmp.jpg");
    // The current page is the blank middle one, yet the file has PicturePageSize, so SaveLastPage
    // writes the last page rather than the one on screen.
    Form->SaveLastPage(file);
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.read().size(), PicturePageSize);
}

} // namespace
