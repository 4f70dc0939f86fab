#include "board/model/BoardModel.h"

#include "board/model/BoardTexts.h"
#include "board/model/ViewMath.h"
#include "core/Files.h"
#include "core/Geometry.h"
#include "core/Text.h"
#include "platform/Guard.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

namespace {

// The extension of a file name with its dot ("" when the last path element has none).
QString ExtensionOf(const QString& fileName) {
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > slash ? fileName.mid(dot) : QString();
}

// Copies fileName into boardDir under a new GUID name with the source's extension.
// Throws when the copy cannot be made, so no page ever points at a missing copy.
QString CopyIntoBoardDir(const QString& fileName, const QString& boardDir) {
    if (boardDir.isEmpty()) throw AppException(QString::fromUtf8(BackgroundFileMissingText));
    const QString copy = boardDir + NewGuidString() + ExtensionOf(fileName);
    QFile::remove(copy); // an existing target is overwritten
    if (!QFile::copy(fileName, copy)) {
        QFile::remove(copy);
        throw AppException(QString::fromUtf8(BackgroundFileMissingText));
    }
    return copy;
}

} // namespace

TBoardModel::TBoardModel(TDisplayPtr display, QString boardDir)
    : Display(std::move(display)), BoardDir(std::move(boardDir)) {
    // Copies an earlier run left (it was killed, or the folder outlived it in memory) belong
    // to no page of this one. An empty name would mean the working folder: never empty that.
    if (!BoardDir.isEmpty()) EmptyDirectory(BoardDir);
}

TPage* TBoardModel::CurrentPage() {
    return CurPageIndex >= 0 && CurPageIndex < int(Pages.size()) ? Pages[CurPageIndex].get() : nullptr;
}

const TPage* TBoardModel::CurrentPage() const {
    return const_cast<TBoardModel*>(this)->CurrentPage();
}

int TBoardModel::IndexOfPage(std::uint64_t id) const {
    for (std::size_t i = 0; i < Pages.size(); ++i)
        if (Pages[i]->Id == id) return int(i);
    return -1;
}

void TBoardModel::OpenBoard(const QString& fileName, TBoardMode mode) {
    if (!fileName.isEmpty() && !QFileInfo(fileName).isFile())
        throw AppException(QString::fromUtf8(BackgroundMissingText));
    // Decode and copy before touching any page, so a bad image leaves the board as it was.
    QImage background;
    QString copy;
    if (!IsZeroOrBlank(fileName)) {
        background = LoadImageFile(fileName);
        copy = CopyIntoBoardDir(fileName, BoardDir);
    }

    BoardMode = mode;
    int index = CurPageIndex;
    TPage* current = CurrentPage();
    if (current && current->Ops.empty()) {
        // An untouched current page takes the new background; its grid stays.
        const QString previous = std::exchange(current->BkgFile, copy);
        current->BkgKind = copy.isEmpty() ? BkgKind : bmScreen;
        DropUnusedCopy(previous);
    } else {
        Pages.push_back(std::make_unique<TPage>(copy, GridSize, GridType, BkgKind));
        index = int(Pages.size()) - 1;
    }
    ApplyPage(index, std::move(background));
}

void TBoardModel::ShowPage(int index) {
    if (index < 0 || index >= int(Pages.size())) throw AppException(QString::fromUtf8(PageMissingText));
    ApplyPage(index, LoadBackground(*Pages[index]));
}

void TBoardModel::GoToNewPage() {
    if (Pages.empty() || !Pages.back()->Ops.empty())
        Pages.push_back(std::make_unique<TPage>(QString(), GridSize, GridType, BkgKind));
    ShowPage(int(Pages.size()) - 1);
}

void TBoardModel::UndoLastOp() {
    TPage* page = CurrentPage();
    if (!page || page->Ops.empty()) return;
    Stroke.RemoveLastOp(*page);
    page->RecomputeBounds();
    NotifyChanged();
}

void TBoardModel::ClearAllPages() {
    Stroke.Forget();
    Pages.clear();
    CurPageIndex = -1;
    // An empty name would mean the working folder: never empty that.
    if (!BoardDir.isEmpty()) EmptyDirectory(BoardDir);
}

void TBoardModel::SaveLastPage(const QString& fileName) {
    if (Pages.empty() || !PageSaver) return;
    PageSaver(*Pages.back(), fileName);
}

void TBoardModel::DropUnusedCopy(const QString& copy) {
    // Only our own copies: a page never points elsewhere, but the folder is the limit.
    if (copy.isEmpty() || BoardDir.isEmpty() || !copy.startsWith(BoardDir)) return;
    for (const auto& page : Pages)
        if (page->BkgFile == copy) return;
    QFile::remove(copy);
}

QImage TBoardModel::LoadBackground(const TPage& page) {
    return page.BkgKind == bmScreen && !page.BkgFile.isEmpty() ? LoadImageFile(page.BkgFile) : QImage();
}

QImage TBoardModel::LoadImageFile(const QString& fileName) {
    if (!QFileInfo(fileName).isFile()) throw AppException(QString::fromUtf8(BackgroundFileMissingText));
    QImage image(fileName);
    // A picture without pixels could not be fitted or painted: treat it as unreadable.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        throw AppException(QString::fromUtf8(BackgroundUnreadableText).arg(fileName));
    return image;
}

void TBoardModel::ApplyPage(int index, QImage background) {
    // The view is about to change: a pending stroke ends in the view it was drawn in.
    Stroke.Finish();
    const TPage& page = *Pages[index];
    BkgBitmap = std::move(background);
    // Every page switch resets the pen to the colour that reads on its background.
    PenColor = page.BkgKind == bmWhite || page.BkgKind == bmScreen ? pcRed : pcWhite;
    GridType = page.GridType;
    GridSize = page.GridSize;
    CurPageIndex = index;
    View = TView{};
    if (!BkgBitmap.isNull() && Display) {
        // Fit the image into the display and centre it; the offsets come out zero or negative.
        const int w = Display->MonitorRect.width();
        const int h = Display->MonitorRect.height();
        TSizePair fitted{BkgBitmap.width(), BkgBitmap.height()};
        FitSize(fitted, TSizePair{w, h});
        // The fit leaves a very thin picture one pixel wide, so the zoom is never 0 and the
        // offsets stay finite; they saturate rather than overflow.
        View.Zoom = double(float(fitted.Width)) / BkgBitmap.width();
        View.OffsetX = TruncToInt(((fitted.Width - w) / 2) / View.Zoom);
        View.OffsetY = TruncToInt(((fitted.Height - h) / 2) / View.Zoom);
    }
    NotifyChanged();
}

void TBoardModel::NotifyChanged() {
    if (OnChanged) OnChanged();
}
