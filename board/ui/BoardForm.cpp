#include "board/ui/BoardForm.h"

#include "board/model/BoardTexts.h"
#include "board/render/BoardResources.h"
#include "platform/Guard.h"

#include <QFileInfo>

TBoardForm* BoardForm = nullptr;

TBoardForm::TBoardForm(QObject* /*owner*/, TDisplayPtr display) : Display(std::move(display)) {
    setWindowTitle(QStringLiteral("黑板"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    if (Display) setGeometry(Display->MonitorRect);
}

TBoardForm::~TBoardForm() {
    // The shared drawing resources go with the board (the main form deletes it at shutdown).
    FreeBoardResources();
    if (BoardForm == this) BoardForm = nullptr;
}

void TBoardForm::OpenBoard(const QString& fileName, TBoardMode mode) {
    if (!fileName.isEmpty() && !QFileInfo(fileName).isFile())
        throw AppException(QString::fromUtf8(BackgroundMissingText));
    BoardMode = mode;
    BkgFile = fileName;
    if (Display) setGeometry(Display->MonitorRect);
    show();
}

void TBoardForm::ClearAllPages() {
    BkgFile.clear();
}

void TBoardForm::SaveLastPage(const QString& /*fileName*/) {}
