#pragma once
// The board's pages and the page operations behind the board window: opening an image or a
// blank board, switching pages, new page, undo, discarding everything and saving the last
// page. It holds the window state these operations read and write (mode, background and grid
// for new pages, pen colour, view, background image) and the stroke being drawn (its
// TStrokeBuilder, which the pointer input drives), and needs no window: the display and the
// board folder are given to it, and the window hears about changes through OnChanged.
#include "board/model/BoardPage.h"
#include "board/model/InkStroke.h"
#include "board/model/ViewMath.h"
#include "core/ZoDisplay.h"

#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TBoardModel {
public:
    // Writes one page to a file (the page export); used by SaveLastPage.
    using TPageSaver = std::function<void(const TPage& page, const QString& fileName)>;

    // display: the display the board covers (its monitor rectangle bounds the image fit).
    // boardDir: folder for the copies of opened images, ending in '/'; what an earlier run
    // left there is deleted.
    TBoardModel(TDisplayPtr display, QString boardDir);

    // All pages in toolbar order; the current one is Pages[CurPageIndex], -1 when empty.
    std::vector<std::unique_ptr<TPage>> Pages;
    int CurPageIndex = -1;

    TBoardMode BoardMode = mdBoard; // mode of the last OpenBoard
    TBkgKind BkgKind = bmGreen;     // background given to new pages
    TGridType GridType = btNone;    // grid of the current page, given to new pages
    TGridSize GridSize = bsXiao;    // grid size of the current page, given to new pages
    TPenColorIndex PenColor = pcRed;
    // The view, screen = (page - offset) x zoom: the one the pointer input changes, the
    // window paints with and a running stroke is captured in.
    TView View;
    QImage BkgBitmap; // the current image page's picture; null on board pages
    // The stroke being drawn. Every removal of ops goes through it, and a page switch ends
    // a pending stroke, so it never holds a deleted op or mixes two pages.
    TStrokeBuilder Stroke;
    TDisplayPtr Display;
    QString BoardDir;

    // Called after a page was shown or changed: the window refreshes its toolbar and repaints.
    std::function<void()> OnChanged;
    TPageSaver PageSaver;

    // The current page, or null when there is none.
    TPage* CurrentPage();
    const TPage* CurrentPage() const;
    // Where the page with this Id stands in Pages now; -1 when it is gone.
    int IndexOfPage(std::uint64_t id) const;

    // Opens the board on a copy of fileName (empty: a blank board) in mode. An empty current
    // page takes it (and its previous copy is deleted); otherwise a page is appended. Throws AppException and
    // changes nothing when the file is missing, cannot be copied into the board folder or cannot be decoded.
    // Showing the window is the caller's part.
    void OpenBoard(const QString& fileName, TBoardMode mode);
    // Makes page index current: background image, pen colour, grid, view. Throws AppException
    // and changes nothing when the index is outside the list or the page's image cannot be loaded.
    void ShowPage(int index);
    // Shows the last page, appending a blank one first unless the last page is still empty.
    void GoToNewPage();
    // Drops the current page's last operation.
    void UndoLastOp();
    // Drops every page and empties the board folder (keeping it). The view is left alone.
    void ClearAllPages();
    // Writes the last page (not necessarily the current one) through PageSaver; nothing
    // happens without pages.
    void SaveLastPage(const QString& fileName);
    bool IsImageMode() const { return BoardMode == mdImage; }

    // A page's picture file, decoded. Throws AppException when the file is missing or
    // decodes to nothing; the page export reads image pages through it too.
    static QImage LoadImageFile(const QString& fileName);

private:
    // The page's background picture: null for board pages, throws when an image page's file
    // is missing or does not decode.
    static QImage LoadBackground(const TPage& page);
    // Deletes a picture copy of the board folder that no page uses any more.
    void DropUnusedCopy(const QString& copy);
    // Makes index current with an already loaded background; cannot fail.
    void ApplyPage(int index, QImage background);
    void NotifyChanged();
};
