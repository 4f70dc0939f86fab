#include "shell/bar/BtnForm.h"

#include "board/ui/BoardForm.h"
#include "core/Files.h"
#include "core/Resources.h"
#include "core/Suite.h"
#include "core/SuiteWindows.h"
#include "core/SysConfig.h"
#include "core/ZoDisplay.h"
#include "net/ClassroomState.h"
#include "net/ui/ScreenForm.h"
#include "platform/DesktopWindows.h"
#include "platform/Guard.h"
#include "platform/WindowBus.h"
#include "res/ImageNames.h"
#include "shell/bar/BarImage.h"
#include "shell/bar/MainBtnBmps.h"
#include "shell/siblings/Siblings.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QRegion>
#include <QTimer>
#include <QWindow>

TBtnForm* BtnForm = nullptr;

namespace {

// Designed places in the form (logical units).
constexpr QRect QuadrixImageRect(416, 393, 70, 70);
constexpr QRect MainImageRect(486, 393, 70, 70);
constexpr QRect PptUpImageRect(12, 393, 70, 70);
constexpr QRect CheckinImageRect(346, 393, 70, 70);
constexpr QRect TeamImageRect(276, 393, 70, 70);
constexpr QRect HideImageRect(530, 381, 30, 30);

// The designed bitmaps of the bar's buttons: a name and the suffix of the scale item.
QImage DesignedBitmap(std::string_view name, int scalePercent) {
    const double item = MainImageScale(scalePercent);
    const char* suffix = item >= 3.0 ? "_30" : item >= 2.0 ? "_20" : item >= 1.5 ? "_15" : "_10";
    return LoadResBitmap(QString::fromUtf8(name.data(), qsizetype(name.size())) + QString::fromUtf8(suffix));
}

bool AnyExists(const char* const* names, int count) {
    return !FirstExistingExe(GetAppPath(), names, count).isEmpty();
}

} // namespace

TBarVisibility HideBarVisibility(LPARAM hidden, bool collapsed) {
    return {hidden == 0 && !collapsed, hidden == 0};
}

TBtnForm::TBtnForm() {
    setWindowTitle(QString::fromUtf8(BarWindowCaption));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    CursorPos = [] { return QCursor::pos(); };
    CompositorCheck = [] { return CompositorRunning(); };
    Composited = CompositorCheck();

    HasQuadrix = AnyExists(QuadrixExeNames, QuadrixExeCount);
    HasRoom = AnyExists(RoomExeNames, RoomExeCount);

    const TDisplayPtr primary = GetPrimaryDisplay();
    const int scale = primary->ScalePercent;
    PosLogical = BarHomeLogical(GetDisplayWorkRect(*primary), SysConfig ? SysConfig->marginRight : 0,
                                SysConfig ? SysConfig->marginBottom : 0, primary->MonitorRect, scale);
    Origin = primary->WorkRect.topLeft();

    BtnLayout = new QWidget(this);
    BtnLayout->setGeometry(BarPhysicalRect({0, 0}, {0, 0}, scale));
    QuadrixImage = new TBarImage(BtnLayout, QuadrixImageRect, scale);
    MainImage = new TBarImage(BtnLayout, MainImageRect, scale);
    PptUpImage = new TBarImage(BtnLayout, PptUpImageRect, scale);
    CheckinImage = new TBarImage(BtnLayout, CheckinImageRect, scale);
    TeamImage = new TBarImage(BtnLayout, TeamImageRect, scale);
    HideImage = new TBarImage(this, HideImageRect, scale);
    PptUpImage->SetOpacity(Composited ? PptUpOpacity : 1.0);
    QuadrixImage->SetBitmap(DesignedBitmap(BarQuadrixImageName, scale));
    PptUpImage->SetBitmap(DesignedBitmap(BarPptUpImageName, scale));
    CheckinImage->SetBitmap(DesignedBitmap(BarCheckinImageName, scale));
    TeamImage->SetBitmap(DesignedBitmap(BarTeamImageName, scale));
    HideImage->SetBitmap(MainBtnBmps[MainBtnMin][0]);

    MainImage->OnClick = [this] { MainImageClick(); };
    MainImage->OnMouseDown = [this](const QPointF& p) { MainImageMouseDown(p); };
    MainImage->OnMouseMove = [this](const QPointF& p, Qt::MouseButtons b) { MainImageMouseMove(p, b); };
    MainImage->OnMouseUp = [this] { EndDrag(); };
    MainImage->OnContextMenu = [this](const QPoint& at) {
        if (OnMainContextMenu) OnMainContextMenu(at);
    };
    QuadrixImage->OnClick = [this] { QuadrixImageClick(); };
    CheckinImage->OnClick = [this] { CheckinImageClick(); };
    TeamImage->OnClick = [this] { TeamImageClick(); };
    PptUpImage->OnClick = [this] { PptUpImageClick(); };
    HideImage->OnClick = [this] { HideImageClick(); };

    Place();
    Buttons = {MainImage, QuadrixImage, CheckinImage, TeamImage};

    const HWND console =
        FindWindowRetry(QString::fromUtf8(ConsoleWindowClass), QString::fromUtf8(ConsoleWindowCaption));
    const bool consoleShown = console && IsWindowVisible(console);
    QuadrixImage->setVisible(HasQuadrix);
    CheckinImage->setVisible(HasRoom);
    TeamImage->setVisible(!TeamScreenMapEmpty());
    LayoutRow();
    SetMainBitmap(consoleShown);
    Poll.RoomAlive = false;
    Collapsed = false;
    UpdateMask();

    HideTimer = new QTimer(this);
    HideTimer->setInterval(TimerIntervalMs);
    connect(HideTimer, &QTimer::timeout, this, [this] { GuardEvent([this] { HideTimerTimer(); }); });
    HideTimer->start();

    // Other programs and the desktop snapshot hide and show the bar through its window: the
    // widget itself must follow, not only the Visible property.
    TWindowHandlers handlers;
    handlers.OnShow = [this](int cmd) { setVisible(cmd != SW_HIDE); };
    setProperty(BusClassProperty, QString::fromUtf8(BarWindowClass));
    Window = std::make_unique<TBusWindow>(QString::fromUtf8(BarWindowClass),
                                          QString::fromUtf8(BarWindowCaption), false, std::move(handlers));
}

TBtnForm::~TBtnForm() {
    // The dialog the team button made goes with the bar (it unregisters itself first).
    delete ScreenForm;
    if (BtnForm == this) BtnForm = nullptr;
}

int TBtnForm::Scale() const {
    return GetPrimaryDisplay()->ScalePercent;
}

void TBtnForm::Place() {
    Placing = true;
    setGeometry(BarPhysicalRect(PosLogical, Origin, Scale()));
    Placing = false;
}

void TBtnForm::SetBottomLine(int y, int originY) {
    // The left keeps its physical column; only the top is measured anew.
    Origin.setY(originY);
    PosLogical.setY(y - Height());
    Place();
}

void TBtnForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The place is the bar's own: only a drag changes it. Other moves (a window manager
    // settling the window after a show, a place Qt reports relative to a frame) leave it.
    if (Placing || !Dragging) return;
    ReadPlaceBack();
}

void TBtnForm::ReadPlaceBack() {
    // Where the window really is, with the same mapping as the place itself.
    const QPoint at = WindowScreenPosition(windowHandle()).value_or(geometry().topLeft());
    const int scale = Scale();
    PosLogical = {PhysicalToLogicalAt(at.x(), Origin.x(), scale),
                  PhysicalToLogicalAt(at.y(), Origin.y(), scale)};
}

void TBtnForm::EndDrag() {
    if (!Dragging) return;
    ReadPlaceBack();
    Dragging = false;
}

void TBtnForm::ApplyHideCommand(LPARAM hidden) {
    const TBarVisibility visible = HideBarVisibility(hidden, Collapsed);
    BtnLayout->setVisible(visible.BtnLayout);
    HideImage->setVisible(visible.HideImage);
    UpdateMask();
}

void TBtnForm::LayoutRow() {
    const TRowSlots row = RowLayout(MainImage->LogicalRect().x(), !QuadrixImage->isHidden(),
                                    !CheckinImage->isHidden(), !TeamImage->isHidden());
    if (row.Quadrix) QuadrixImage->SetLogicalX(*row.Quadrix);
    if (row.Checkin) CheckinImage->SetLogicalX(*row.Checkin);
    if (row.Team) TeamImage->SetLogicalX(*row.Team);
    UpdateMask();
}

QRegion TBtnForm::ControlsRegion() const {
    const auto shape = [this](const TBarImage* image) {
        return Composited ? QRegion(image->geometry())
                          : image->DrawnRegion().translated(image->geometry().topLeft());
    };
    QRegion region;
    if (!HideImage->isHidden()) region += shape(HideImage);
    if (!BtnLayout->isHidden())
        for (TBarImage* image : {MainImage, QuadrixImage, CheckinImage, TeamImage, PptUpImage})
            if (!image->isHidden()) region += shape(image).translated(BtnLayout->pos());
    return region;
}

void TBtnForm::SetComposited(bool composited) {
    if (Composited == composited) return;
    Composited = composited;
    PptUpImage->SetOpacity(Composited ? PptUpOpacity : 1.0);
    UpdateMask();
    ApplyFadeOpacity();
}

void TBtnForm::ApplyFadeOpacity() {
    for (TBarImage* image : {MainImage, HideImage, QuadrixImage, CheckinImage, TeamImage})
        image->SetOpacity(Composited ? FadeOpacity : 1.0);
}

void TBtnForm::UpdateMask() {
    QRegion region = ControlsRegion();
    // An empty mask would be no mask at all (the whole window): keep one pixel instead.
    if (region.isEmpty()) region = QRegion(HideImage->geometry().x(), HideImage->geometry().y(), 1, 1);
    if (mask() != region) setMask(region);
}

bool TBtnForm::PointerOverButtons(const QPoint& physical) const {
    const int scale = Scale();
    const QPointF p(PhysicalToLogicalAt(physical.x(), Origin.x(), scale) - PosLogical.x(),
                    PhysicalToLogicalAt(physical.y(), Origin.y(), scale) - PosLogical.y());
    if (Buttons.Main->Contains(p) || HideImage->Contains(p)) return true;
    for (TBarImage* image : {Buttons.Checkin, Buttons.Quadrix, Buttons.Team})
        if (!image->isHidden() && image->Contains(p)) return true;
    return false;
}

void TBtnForm::Fade() {
    const TFadeStep step = FadeStep(IdleTicks, PointerOverButtons(CursorPos()));
    IdleTicks = step.IdleTicks;
    FadeOpacity = step.Opacity;
    ApplyFadeOpacity();
}

void TBtnForm::HideImageClick() {
    Collapsed = !Collapsed;
    BtnLayout->setVisible(!Collapsed);
    HideImage->SetBitmap(MainBtnBmps[MainBtnMin][BtnLayout->isHidden() ? 1 : 0]);
    UpdateMask();
}

void TBtnForm::MainImageMouseDown(const QPointF& logical) {
    DragStartX = int(logical.x());
    DragStartY = int(logical.y());
}

void TBtnForm::MainImageMouseMove(const QPointF& logical, Qt::MouseButtons buttons) {
    if (!(buttons & Qt::LeftButton)) {
        EndDrag();
        return;
    }
    if (Dragging) {
        // The window's own place, not its frame's: under a window manager Qt may count a
        // frame offset that is not there.
        setGeometry(QRect(CursorPos() - DragGrabOffset, size()));
        return;
    }
    if (DragStarts(logical.x(), logical.y(), DragStartX, DragStartY)) StartDrag();
}

void TBtnForm::StartDrag() {
    // A press that became a drag does not also click.
    MainImage->CancelClick();
    Dragging = true;
    // The bar follows the pointer itself until the button is released (the press holds the
    // pointer for it). A move by the window manager would start from the pointer's place as
    // Qt maps it, and Qt's idea of where a window in a window manager's frame stands can be
    // the frame's corner: the bar then jumps by its own place. So everything is measured
    // from where the window really is.
    DragGrabOffset = CursorPos() - WindowScreenPosition(windowHandle()).value_or(pos());
}

void TBtnForm::closeEvent(QCloseEvent* event) {
    // Refused while the board exists (the whole normal run).
    if (BoardForm) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TBtnForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown again (after the snapshot hid it, say): a window manager places a window it maps
    // anew where Qt last believed it was, which need not be the bar's place.
    Place();
    if (Window) Window->SetVisible(true);
}

void TBtnForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (Window) Window->SetVisible(false);
}

void TBtnForm::SetMainBitmap(bool consoleShown) {
    MainImage->SetBitmap(MainBtnBmps[consoleShown ? MainBtnBoard : MainBtnAnnotate][0]);
    // Without a compositor the window's shape follows the bitmap's pixels.
    UpdateMask();
}

void TBtnForm::CloseBoardFromBoard() {
    MainImageClick();
}
