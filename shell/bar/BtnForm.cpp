#include "shell/bar/BtnForm.h"
#include "core/Suite.h"

#include "board/ui/BoardForm.h"
#include "core/CoreTexts.h"
#include "core/Files.h"
#include "core/ZoDisplay.h"
#include "platform/Scale.h"
#include "platform/WindowBus.h"
#include "shell/bar/MainBtnBmps.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>

TBtnForm* BtnForm = nullptr;

namespace {
// The collapse button: its designed place at the top right corner of the main button.
constexpr int HideImageLeftLogical = 530;
constexpr int HideImageTopLogical = 381;
constexpr int HideImageSideLogical = 30;
} // namespace

TBtnForm::TBtnForm(QObject* /*owner*/) {
    setWindowTitle(QString::fromUtf8(BarWindowCaption));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);

    const TDisplayPtr primary = GetPrimaryDisplay();
    const QRect work = GetDisplayWorkRect(*primary);
    LeftLogical = work.x() + work.width() - DesignWidthLogical;
    TopLogical = work.y() + work.height() - DesignHeightLogical;

    const int scale = primary->ScalePercent;
    BtnLayout = new QWidget(this);
    BtnLayout->setGeometry(0, 0, ToPhysical(DesignWidthLogical, scale), ToPhysical(HeightLogical, scale));
    auto* hide = new QLabel(this);
    hide->setGeometry(ToPhysical(HideImageLeftLogical, scale), ToPhysical(HideImageTopLogical, scale),
                      ToPhysical(HideImageSideLogical, scale), ToPhysical(HideImageSideLogical, scale));
    hide->setScaledContents(true);
    if (!MainBtnBmps[MainBtnMin][0].isNull()) hide->setPixmap(QPixmap::fromImage(MainBtnBmps[MainBtnMin][0]));
    HideImage = hide;
    Place();

    // Other programs and the desktop snapshot hide and show the bar through its window: the
    // widget itself must follow, not only the Visible property.
    TWindowHandlers handlers;
    handlers.OnShow = [this](int cmd) { setVisible(cmd != SW_HIDE); };
    Window = std::make_unique<TBusWindow>(QString::fromUtf8(BarWindowClass),
                                          QString::fromUtf8(BarWindowCaption), false, std::move(handlers));
}

TBtnForm::~TBtnForm() {
    if (BtnForm == this) BtnForm = nullptr;
}

void TBtnForm::Place() {
    const int scale = GetPrimaryDisplay()->ScalePercent;
    setGeometry(ToPhysical(LeftLogical, scale), ToPhysical(TopLogical, scale),
                ToPhysical(DesignWidthLogical, scale), ToPhysical(HeightLogical, scale));
}

void TBtnForm::SetTop(int top) {
    TopLogical = top;
    Place();
}

void TBtnForm::SetBottomLine(int y) {
    SetTop(y - Height());
}

TBarVisibility HideBarVisibility(LPARAM hidden, bool collapsed) {
    return {hidden == 0 && !collapsed, hidden == 0};
}

void TBtnForm::ApplyHideCommand(LPARAM hidden) {
    const TBarVisibility visible = HideBarVisibility(hidden, Collapsed);
    BtnLayout->setVisible(visible.BtnLayout);
    HideImage->setVisible(visible.HideImage);
}

void TBtnForm::OpenBoardOnSnapshot() {
    if (!BoardForm) return;
    BoardForm->SetDisplay(GetPrimaryDisplay());
    BoardForm->OpenBoard(GetAppPath() + "tmp.jpg", mdImage);
    QApplication::processEvents();
    BoardForm->raise();
    BoardForm->activateWindow();
}

void TBtnForm::SetRoomAlive(bool alive) {
    if (alive == RoomAlive) return;
    RoomAlive = alive;
    if (!alive && BoardForm) BoardForm->ClearAllPages();
}

void TBtnForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (Window) Window->SetVisible(true);
}

void TBtnForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (Window) Window->SetVisible(false);
}
