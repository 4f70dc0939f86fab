/*
 * Companion window that stays transparent and takes no input. The constructor chooses the target
 * display once and stores FittedRect. Each show applies that rectangle again and lowers the
 * window. The destructor clears the global pointer only when it still points here.
 */
#include "board/ui/BoardDisplayForm.h"

#include "board/ui/BoardUiTexts.h"
#include "core/Geometry.h"
#include "core/Suite.h"
#include "core/ZoDisplay.h"
#include "platform/Guard.h"

TBoardDisplayForm* BoardDisplayForm = nullptr;

namespace {

TRectL ToRectL(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Only each list's front is checked, so a null front falls through to the next list.
TDisplayPtr ChooseTarget() {
    for (const TDisplayList* list : {&HugeDisplays(), &CombDisplays(), &AloneDisplays()})
        if (!list->empty() && list->front()) return list->front();
    return nullptr;
}

} // namespace

TBoardDisplayForm::TBoardDisplayForm(QObject* /*owner*/)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::Tool) {
    RefreshDisplays();
    const TDisplayPtr primary = GetPrimaryDisplay();
    const TDisplayPtr target = ChooseTarget();
    // Thrown before any window attributes or geometry are set.
    if (!target) throw AppException(QString::fromUtf8(NoSecondDisplayText));
    TRectL fitted = ToRectL(GetDisplayRect(*primary));
    FitRect(fitted, ToRectL(GetDisplayRect(*target)));
    FittedRect = QRect(QPoint(fitted.Left, fitted.Top), QPoint(fitted.Right - 1, fitted.Bottom - 1));
    // The same caption as the board.
    setWindowTitle(QString::fromUtf8(BoardFormCaption));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The rectangle is taken as pixels, as the window system places it.
    setGeometry(FittedRect);
}

TBoardDisplayForm::~TBoardDisplayForm() {
    if (BoardDisplayForm == this) BoardDisplayForm = nullptr;
}

void TBoardDisplayForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Applied again on every show, after Qt has shown the window.
    setGeometry(FittedRect);
    lower();
}

void TBoardDisplayForm::paintEvent(QPaintEvent* /*event*/) {
    // Nothing: the window stays fully transparent.
}
