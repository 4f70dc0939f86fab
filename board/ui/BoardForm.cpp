#include "board/ui/BoardForm.h"

#include "board/render/BoardResources.h"
#include "board/render/ExportPlan.h"
#include "board/render/PageExport.h"
#include "board/render/PageLayerCache.h"
#include "board/render/PagePainter.h"
#include "board/ui/BoardDisplayForm.h"
#include "board/ui/BoardUiTexts.h"
#include "board/ui/BoardWidgets.h"
#include "core/Resources.h"
#include "core/Suite.h"
#include "core/SuiteWindows.h"
#include "core/SysConfig.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "platform/WindowBus.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

TBoardForm* BoardForm = nullptr;

namespace {

// The window as designed, before the first show lays it over the display.
constexpr int DesignClientWidth = 1280;
constexpr int DesignClientHeight = 720;
// The bar's glow.
constexpr QRgb GlowArgb = 0xFF0F275B;
constexpr double GlowOpacity = 0.5;
constexpr double GlowBlurRadiusPx = 8.0;

} // namespace

TBoardForm::TBoardForm(TDisplayPtr display) : Model(std::move(display), BoardDir) {
    setWindowTitle(QString::fromUtf8(BoardFormCaption));
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    // The back buffer covers every pixel: nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(DesignClientWidth, DesignClientHeight);
    // Hover moves keep the wheel's anchor under the pointer and move the eraser's square.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    SnapBackTimer = new QTimer(this);
    SnapBackTimer->setInterval(TSnapBack::SnapBackTickMs);
    connect(SnapBackTimer, &QTimer::timeout, this, [this] { GuardEvent([this] { TickSnapBack(); }); });

    // The model starts in mdBoard with grid 0, size 0 and pen colour 0.
    LoadGridTiles();
    if (Model.Display) EraserHalfSize = Model.Display->ScalePercent / 2;

    BuildToolbar();
    BuildPopups();
    BarRect->hide();

    if (SysConfig) {
        MaxExportWidth = SysConfig->maxWidth;
        MaxExportHeight = SysConfig->maxHeight;
        Model.PenColor = TPenColorIndex(SysConfig->penColor);
        PenWidth = SysConfig->penWidth;
        PenModel = TPenModel(SysConfig->penModel);
        Model.BkgKind = TBkgKind(SysConfig->bkg);
        Model.GridType = TGridType(SysConfig->gridType);
        Model.GridSize = TGridSize(SysConfig->gridSize);
    }
    // Closing the board writes its last page back over the snapshot through the export.
    Model.PageSaver = SavePageToFile;
    Model.OnChanged = [this] {
        UpdateToolbar();
        Invalidate();
    };

    TWindowHandlers handlers;
    // Another program hiding or showing the board by its window moves the widget too.
    handlers.OnShow = [this](int cmd) { setVisible(cmd != SW_HIDE); };
    setProperty(BusClassProperty, QString::fromUtf8(BoardFormClass));
    Window = std::make_unique<TBusWindow>(QString::fromUtf8(BoardFormClass),
                                          QString::fromUtf8(BoardFormCaption), false, std::move(handlers));

    CreateImgClick();
    if (SysConfig && SysConfig->autoEnter) show();
}

TBoardForm::~TBoardForm() {
    // No sharp frame is drawn (nor calls back) past here, nor reads the resources freed next.
    BoardLayerCache.Invalidate();
    // The shared drawing resources go with the board (the main form deletes it at shutdown).
    FreeBoardResources();
    // The companion lives as long as the board it accompanies.
    delete BoardDisplayForm;
    if (BoardForm == this) BoardForm = nullptr;
}

void TBoardForm::BuildToolbar() {
    BarRect = new TBoardBar(this);
    auto* glow = new QGraphicsDropShadowEffect(BarRect);
    QColor glowColor = QColor::fromRgba(GlowArgb);
    glowColor.setAlphaF(GlowOpacity);
    glow->setColor(glowColor);
    glow->setOffset(0, 0);
    glow->setBlurRadius(GlowBlurRadiusPx);
    BarRect->setGraphicsEffect(glow);

    PageLabel = new QLabel(QStringLiteral("1/1"), BarRect);
    PageLabel->setAlignment(Qt::AlignCenter);
    PageLabel->setWordWrap(false);
    QPalette labelPalette = PageLabel->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::white);
    PageLabel->setPalette(labelPalette);

    const std::array<void (TBoardForm::*)(), ToolbarButtonTotal> clicks = {
        &TBoardForm::PriorImgClick, &TBoardForm::NextImgClick, &TBoardForm::CreateImgClick,
        &TBoardForm::BoardImgClick, &TBoardForm::PenImgClick,  &TBoardForm::EraserImgClick,
        &TBoardForm::UndoImgClick,  &TBoardForm::SaveImgClick, &TBoardForm::CloseImgClick};
    for (int tag = 0; tag < ToolbarButtonTotal; ++tag) {
        auto* button = new TBoardButton(BarRect, tag);
        const auto click = clicks[tag];
        button->OnClick = [this, click] { GuardEvent([&] { (this->*click)(); }); };
        button->OnEnter = [this, button] { PriorImgMouseEnter(button); };
        button->OnLeave = [this, button] { PriorImgMouseLeave(button); };
        Buttons[tag] = button;
    }
    PriorImg = Buttons[tbPrior];
    NextImg = Buttons[tbNext];
    CreateImg = Buttons[tbCreate];
    BoardImg = Buttons[tbBoard];
    PenImg = Buttons[tbPen];
    EraserImg = Buttons[tbEraser];
    UndoImg = Buttons[tbUndo];
    SaveImg = Buttons[tbSave];
    CloseImg = Buttons[tbClose];
    // Laid out at the designed size until the first show scales it.
    const TToolbarLayout layout = ToolbarLayout(size(), 100);
    BarRect->setGeometry(layout.Bar);
    for (int tag = 0; tag < ToolbarButtonTotal; ++tag)
        Buttons[tag]->setGeometry(layout.Buttons[tag]);
    PageLabel->setGeometry(layout.PageLabel);
}

void TBoardForm::OpenBoard(const QString& fileName, TBoardMode mode) {
    Model.OpenBoard(fileName, mode);
    ++OpenCount;
    show();
}

void TBoardForm::ShowPage(int index) {
    Model.ShowPage(index);
}

void TBoardForm::ClearAllPages() {
    StopSnapBack();
    Model.ClearAllPages();
    // A board left open shows that no page is there.
    UpdateToolbar();
    Invalidate();
}

void TBoardForm::SaveLastPage(const QString& fileName) {
    Model.SaveLastPage(fileName);
}

void TBoardForm::FormShow() {
    // The board takes the primary display as it is now: its place and scale may have changed
    // since the last show.
    Model.Display = GetPrimaryDisplay();
    const int scale = Model.Display->ScalePercent;
    setGeometry(Model.Display->MonitorRect);

    const TToolbarLayout layout = ToolbarLayout(Model.Display->MonitorRect.size(), scale);
    BarRect->setGeometry(layout.Bar);
    for (int tag = 0; tag < ToolbarButtonTotal; ++tag)
        Buttons[tag]->setGeometry(layout.Buttons[tag]);
    PageLabel->setGeometry(layout.PageLabel);
    QFont font = PageLabel->font();
    font.setPixelSize(std::max(1, layout.PageLabelFontPx));
    PageLabel->setFont(font);
    BarRect->show();
    for (TBoardPopup* popup : {PenRect, EraserrRect, BoardRect, SaveRect})
        popup->SetScale(layout.PopupScale);

    try {
        const HWND console =
            FindWindowRetry(QString::fromUtf8(ConsoleWindowClass), QString::fromUtf8(ConsoleWindowCaption));
        if (console && IsWindowVisible(console) && ShowCompanion) ShowCompanion();
    } catch (...) {
        // Without a second display the board still opens; the teacher is told why the
        // companion is missing.
        Dialogs().ShowMessage(QString::fromUtf8(NoSecondDisplayText), QCoreApplication::applicationName());
    }
}

void TBoardForm::FormHide() {
    // The companion window follows the board.
    if (BoardDisplayForm) BoardDisplayForm->hide();
}

void TBoardForm::ShowBoardDisplayForm() {
    // Made on first need, for good: the target display is not chosen again.
    if (!BoardDisplayForm) BoardDisplayForm = new TBoardDisplayForm(nullptr);
    BoardDisplayForm->show();
}

void TBoardForm::Invalidate() {
    BufferStale = true;
    update();
}

void TBoardForm::BkgRectPaint() {
    TPaintState state;
    state.Page = Model.CurrentPage();
    state.BkgBitmap = Model.BkgBitmap.isNull() ? nullptr : &Model.BkgBitmap;
    state.GridType = Model.GridType;
    state.GridSize = Model.GridSize;
    state.ScalePercent = Model.Display ? Model.Display->ScalePercent : 100;
    state.OffsetX = Model.View.OffsetX;
    state.OffsetY = Model.View.OffsetY;
    state.Zoom = Model.View.Zoom;
    state.EraserSquare = Model.Stroke.EraserSquare();
    // A stroke still being drawn holds screen points: the painter draws it over the page.
    if (Model.Stroke.HoldsScreenPoints() && Model.Stroke.Page() == state.Page)
        state.PendingOp = Model.Stroke.Op();
    // A new zoom shows the page scaled until its sharp frame, drawn meanwhile, is ready.
    state.SharpFrameReady = [this] {
        QMetaObject::invokeMethod(this, "SharpFrameReady", Qt::QueuedConnection);
    };
    PaintBoardFrame(Buffer, size(), state);
    BufferStale = false;
    // The companion repaints after every repaint of the board.
    if (BoardDisplayForm && BoardDisplayForm->isVisible()) BoardDisplayForm->update();
}

void TBoardForm::paintEvent(QPaintEvent* event) {
    if (BufferStale || Buffer.size() != size()) BkgRectPaint();
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawImage(area, Buffer, area);
}

void TBoardForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    BufferStale = true;
}

void TBoardForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    GuardEvent([this] { FormShow(); });
    if (Window) Window->SetVisible(true);
}

void TBoardForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    GuardEvent([this] {
        // Nothing goes on drawing or moving the view on a hidden board.
        EndPendingStroke();
        StopSnapBack();
    });
    GuardEvent([this] { FormHide(); });
    if (Window) Window->SetVisible(false);
}

void TBoardForm::closeEvent(QCloseEvent* event) {
    // The board is never closed (Alt+F4, the window manager, close()): only hidden.
    event->ignore();
}

void TBoardForm::mousePressEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    GuardEvent([&] { FormMouseDown(event->button(), event->modifiers(), float(p.x()), float(p.y())); });
}

void TBoardForm::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    GuardEvent([&] { FormMouseMove(event->buttons(), event->modifiers(), float(p.x()), float(p.y())); });
}

void TBoardForm::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF p = event->position();
    GuardEvent([&] { FormMouseUp(event->button(), event->modifiers(), float(p.x()), float(p.y())); });
}

void TBoardForm::wheelEvent(QWheelEvent* event) {
    // Only the vertical wheel zooms: a sideways scroll (a tilted wheel, a touchpad swipe) is
    // another kind of input and must not count as a zoom-out step.
    if (event->angleDelta().y() == 0) return;
    bool handled = false;
    GuardEvent([&] { FormMouseWheel(event->modifiers(), event->angleDelta().y(), handled); });
}
