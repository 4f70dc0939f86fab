#pragma once
// The full-screen board window, as far as the hidden main form and the bar use it so far:
// created hidden over the primary display, opened on a picture or blank, its pages
// cleared when the Room program goes away.
#include "board/model/BoardTypes.h"
#include "board/ui/BoardHost.h"
#include "core/ZoDisplay.h"

#include <QString>
#include <QWidget>

class TBoardForm : public QWidget {
    Q_OBJECT
public:
    // owner: the main form, which deletes the board itself (no Qt parent: the board is a
    // top-level window of its own). display: the display the board covers.
    TBoardForm(QObject* owner, TDisplayPtr display);
    ~TBoardForm() override;

    // Opens the board in mode on the picture fileName (empty: a blank board) and shows it
    // over Display. Throws AppException when the picture does not exist; nothing changes then.
    void OpenBoard(const QString& fileName, TBoardMode mode);
    void ClearAllPages();
    // The last OpenBoard was on an annotated snapshot.
    bool IsImageMode() const { return BoardMode == mdImage; }
    // Writes the last page to fileName (the page export).
    void SaveLastPage(const QString& fileName);

    TDisplayPtr Display;
    // The shell that closes the board (the bar); null until the main form sets it.
    IBoardHost* Host = nullptr;
    TBoardMode BoardMode = mdBoard;
    QString BkgFile;
};

extern TBoardForm* BoardForm;
