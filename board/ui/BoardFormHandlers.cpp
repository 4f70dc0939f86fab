// The board window's popups and its toolbar and popup handlers.
#include "board/render/BoardResources.h"
#include "board/ui/BoardForm.h"
#include "board/ui/BoardUiTexts.h"
#include "board/ui/BoardWidgets.h"
#include "core/Resources.h"
#include "core/Text.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"

#include <QCoreApplication>

namespace {

// Popups in designed units.
constexpr QSizeF PenRectDesign(449, 82);
constexpr QSizeF EraserRectDesign(125, 82);
constexpr QSizeF BoardRectDesign(408, 82);
constexpr QSizeF SaveRectDesign(125, 82);
// Captions sit in a strip 17 units high from y 9. Choices are 26-unit squares from y 41, and a
// frame is a 30-unit square from y 39, so it rims its choice by 2 units on every side (39 + 30 =
// 41 + 26 + 2).
constexpr double CaptionTop = 9;
constexpr double CaptionHeight = 17;
// A narrow caption is 6 units wider than a choice, and it is moved left by (32 - 26) / 2 = 3 so
// that it centres over the choice.
constexpr double WideCaptionWidth = 60;
constexpr double NarrowCaptionWidth = 32;
constexpr double LocalCaptionWidth = 67;
constexpr double ChoiceTop = 41;
constexpr double ChoiceSide = 26;
constexpr double FrameTop = 39;
constexpr double FrameSide = 30;
// A frame sits this far left of its choice: it shows as a border around it.
constexpr double FrameInset = 2;

// The swatches' named colours (the green swatch is darker than the green pen).
constexpr std::array<QRgb, PenColorCount> SwatchColors = {0xFFFF0000, 0xFF0000FF, 0xFF008000,
                                                          0xFFFFFF00, 0xFFFFFFFF, 0xFFFF00FF};
// Choices on one row step 36 units apart, which is a 26-unit square plus a 10-unit gap: 9, 45, 81
// and so on.
constexpr std::array<double, PenColorCount> SwatchX = {9, 45, 81, 117, 153, 189};
constexpr std::array<double, PenWidthCount> WidthX = {247, 283, 319};
constexpr std::array<double, PenWidthCount> WidthCircleDiameter = {12, 16, 20};
constexpr std::array<double, PenModelCount> ModelX = {377, 413};
// The third eraser entry is the clean choice, set 8 units further right than the 36-unit step
// would put it (45 + 36 = 81, but it sits at 89).
constexpr std::array<double, 3> EraserX = {9, 45, 89};
constexpr std::array<double, BkgKindCount> BkgX = {9, 45, 81, 117};
constexpr std::array<double, GridTypeCount> GridTypeX = {173, 209, 245};
constexpr std::array<double, GridSizeCount> GridSizeX = {301, 337, 373};
constexpr double LocalX = 29;
constexpr double NetX = 89;
// This indexes EraserX, EraserNames and EraserImages for the clean choice. That choice has tag 0
// and its own handler, unlike the two eraser tools.
constexpr int EraserCleanIndex = 2;

// A caption has no OnClick, so ChoiceAt skips it and clicks on it select nothing. The centred flag
// picks horizontal centring inside the given width when the popup paints.
TPopupItem Caption(double x, double width, const char* text, bool centred) {
    TPopupItem item;
    item.Kind = TPopupItem::Caption;
    item.Rect = QRectF(x, CaptionTop, width, CaptionHeight);
    item.Text = QString::fromUtf8(text);
    item.Centred = centred;
    return item;
}

// A frame has no handler either. It is added before the choices so that they paint over it, and
// only its left edge is moved later by UpdateSelectionMarkers.
TPopupItem Frame(double x) {
    TPopupItem item;
    item.Kind = TPopupItem::Frame;
    item.Rect = QRectF(x, FrameTop, FrameSide, FrameSide);
    return item;
}

// The tag is handed back to onClick by TBoardPopup::mouseReleaseEvent. This lets one handler serve
// a whole row of choices.
TPopupItem Choice(TPopupItem::TKind kind, double x, int tag, std::function<void(int)> onClick) {
    TPopupItem item;
    item.Kind = kind;
    item.Rect = QRectF(x, ChoiceTop, ChoiceSide, ChoiceSide);
    item.Tag = tag;
    item.OnClick = std::move(onClick);
    return item;
}

// If the bitmap fails to load, the image is null: nothing is painted, but the item still takes
// clicks because it has a handler.
TPopupItem Picture(double x, int tag, const char* imageName, std::function<void(int)> onClick) {
    TPopupItem item = Choice(TPopupItem::Picture, x, tag, std::move(onClick));
    item.Image = LoadResBitmap(QString::fromLatin1(imageName));
    return item;
}

} // namespace

// Builds the four popups in designed units and keeps the item pointers that Add returns.
// UpdateSelectionMarkers needs the frames and the choices to move a frame onto the current choice.
void TBoardForm::BuildPopups() {
    // Every choice runs inside the event guard: a page that cannot be shown is reported.
    const auto guarded = [this](void (TBoardForm::*handler)(int)) {
        // The handler is captured by value, so each item keeps its own member pointer after
        // guarded has returned.
        return [this, handler](int tag) { GuardEvent([&] { (this->*handler)(tag); }); };
    };

    PenRect = new TBoardPopup(this, PenRectDesign);
    // Each frame starts at its row's first choice minus FrameInset (9 - 2 = 7, 247 - 2 = 245, 377
    // - 2 = 375). UpdateToolbar then slides it onto the current choice.
    ColorSelectRect = PenRect->Add(Frame(7));
    ThicknessSelectRect = PenRect->Add(Frame(245));
    ModelSelectRect = PenRect->Add(Frame(375));
    PenRect->Add(Caption(8, WideCaptionWidth, PenColorCaption, false));
    PenRect->Add(Caption(244, WideCaptionWidth, PenWidthCaption, false));
    PenRect->Add(Caption(376, WideCaptionWidth, PenModelCaption, false));
    // Every swatch shares ColorRedRectClick, which reads the colour from the tag c.
    for (int c = 0; c < PenColorCount; ++c) {
        TPopupItem swatch =
            Choice(TPopupItem::Swatch, SwatchX[c], c, guarded(&TBoardForm::ColorRedRectClick));
        swatch.Fill = QColor::fromRgba(SwatchColors[c]);
        ColorRects[c] = PenRect->Add(std::move(swatch));
    }
    // The circle diameters of 12, 16 and 20 show the width. The tag is the index that Style uses
    // into PenWidths.
    for (int w = 0; w < PenWidthCount; ++w) {
        TPopupItem width =
            Choice(TPopupItem::WidthChoice, WidthX[w], w, guarded(&TBoardForm::Width1RectClick));
        width.CircleDiameter = WidthCircleDiameter[w];
        WidthRects[w] = PenRect->Add(std::move(width));
    }
    // The tag m is cast straight to TPenModel by ModelSoftImgClick.
    for (int m = 0; m < PenModelCount; ++m)
        ModelImages[m] =
            PenRect->Add(Picture(ModelX[m], m, PenModelNames[m], guarded(&TBoardForm::ModelSoftImgClick)));

    EraserrRect = new TBoardPopup(this, EraserRectDesign);
    EraserSelectRect = EraserrRect->Add(Frame(7));
    const char* eraserCaptions[] = {EraserRectCaption, EraserTrapCaption, EraserCleanCaption};
    // Each caption goes 3 units left of its choice, for example 9 - 3 = 6, so a 32-unit caption
    // centres over a 26-unit picture.
    for (int e = 0; e < 3; ++e)
        EraserrRect->Add(Caption(EraserX[e] - (NarrowCaptionWidth - ChoiceSide) / 2, NarrowCaptionWidth,
                                 eraserCaptions[e], true));
    // The tags are the tool values themselves, so EraserRectImgClick can cast them directly to
    // TBoardTool.
    EraserImages[0] = EraserrRect->Add(
        Picture(EraserX[0], tlRectEraser, EraserNames[0], guarded(&TBoardForm::EraserRectImgClick)));
    EraserImages[1] = EraserrRect->Add(
        Picture(EraserX[1], tlTrapEraser, EraserNames[1], guarded(&TBoardForm::EraserRectImgClick)));
    // The clean choice ignores its tag and calls EraserCleanImgClick, which asks before clearing
    // anything.
    EraserImages[EraserCleanIndex] =
        EraserrRect->Add(Picture(EraserX[EraserCleanIndex], 0, EraserNames[EraserCleanIndex],
                                 [this](int) { GuardEvent([this] { EraserCleanImgClick(); }); }));

    // The tags of the three rows index TBkgKind, TGridType and TGridSize in turn. Each row's
    // handler writes both the page and the model.
    BoardRect = new TBoardPopup(this, BoardRectDesign);
    BkgSelectRect = BoardRect->Add(Frame(7));
    TypeSelectRect = BoardRect->Add(Frame(171));
    SizeSelectRect = BoardRect->Add(Frame(299));
    BoardRect->Add(Caption(8, WideCaptionWidth, BkgCaption, false));
    BoardRect->Add(Caption(172, WideCaptionWidth, GridTypeCaption, false));
    BoardRect->Add(Caption(300, WideCaptionWidth, GridSizeCaption, false));
    for (int k = 0; k < BkgKindCount; ++k)
        BkgImages[k] =
            BoardRect->Add(Picture(BkgX[k], k, BkgNames[k], guarded(&TBoardForm::BoardGreenImgClick)));
    for (int t = 0; t < GridTypeCount; ++t)
        GridTypeImages[t] = BoardRect->Add(
            Picture(GridTypeX[t], t, GridTypeNames[t], guarded(&TBoardForm::TypeNoneImgClick)));
    for (int z = 0; z < GridSizeCount; ++z)
        GridSizeImages[z] = BoardRect->Add(
            Picture(GridSizeX[z], z, GridSizeNames[z], guarded(&TBoardForm::SizeXiaoImgClick)));

    // The tags 1 and 0 on the two save pictures are ignored by their lambdas.
    SaveRect = new TBoardPopup(this, SaveRectDesign);
    SaveRect->Add(Caption(6, LocalCaptionWidth, SaveLocalCaption, true));
    SaveRect->Add(
        Caption(NetX - (NarrowCaptionWidth - ChoiceSide) / 2, NarrowCaptionWidth, SaveNetCaption, true));
    LocalImg = SaveRect->Add(
        Picture(LocalX, 1, SaveLocalImageName, [this](int) { GuardEvent([this] { LocalImgClick(); }); }));
    NetImg = SaveRect->Add(
        Picture(NetX, 0, SaveNetImageName, [this](int) { GuardEvent([this] { NetImgClick(); }); }));

    // Popups begin hidden; only PopupRule shows one.
    HidePopups();
}

void TBoardForm::HidePopups() {
    for (TBoardPopup* popup : {PenRect, EraserrRect, BoardRect, SaveRect})
        popup->hide();
}

// Toggles a popup: the others are hidden, this one is placed above its button, and then its
// visibility flips. A second click on the same button therefore closes it. It is placed before
// showing, so a popup reopened after a resize or scale change lands above the button's current
// geometry.
void TBoardForm::PopupRule(TBoardPopup* popup, TBoardButton* button) {
    for (TBoardPopup* other : {PenRect, EraserrRect, BoardRect, SaveRect})
        if (other != popup) other->hide();
    popup->SetPos(PopupPlace(BarRect->geometry(), button->geometry(), popup->DesignSize, popup->Scale()));
    popup->setVisible(popup->isHidden());
    // raise puts the popup above its sibling widgets in the window.
    if (!popup->isHidden()) popup->raise();
}

// Face 1 lights a button. Board and save are lit while their popup is open, pen while the tool is
// the pen, and eraser for any other tool, which covers both erasers. Every other button rests at
// face 0.
int TBoardForm::RestingFace(const TBoardButton* button) const {
    switch (button->Tag) {
    case tbBoard:
        return BoardRect->isHidden() ? 0 : 1;
    case tbPen:
        return Tool == tlPen ? 1 : 0;
    case tbEraser:
        return Tool != tlPen ? 1 : 0;
    case tbSave:
        return SaveRect->isHidden() ? 0 : 1;
    default:
        return 0;
    }
}

// This must run after PopupRule, because RestingFace reads the popups' visibility. Calling it
// before would leave the board and save faces showing the old state.
void TBoardForm::UpdateToolbar() {
    const TPage* page = Model.CurrentPage();
    const int count = int(Model.Pages.size());
    // For example, CurPageIndex 2 of 5 pages shows "3/5"; with no current page the label reads
    // "0/0".
    PageLabel->setText(page ? QStringLiteral("%1/%2").arg(Model.CurPageIndex + 1).arg(count)
                            : QStringLiteral("0/0"));
    const bool board = Model.BoardMode == mdBoard;
    // Paging works only in board mode. At index 0 Prior is off; with a single page Next is off
    // too, since 0 < 0 is false.
    PriorImg->setEnabled(board && page && Model.CurPageIndex > 0);
    NextImg->setEnabled(board && page && Model.CurPageIndex < count - 1);
    BoardImg->setEnabled(board);
    UndoImg->setEnabled(page && !page->Ops.empty());
    // Saving writes every page, so Save is enabled when any page has an op, not just the current
    // one.
    bool anyInk = false;
    for (const auto& p : Model.Pages)
        anyInk = anyInk || !p->Ops.empty();
    SaveImg->setEnabled(anyInk);
    for (TBoardButton* button : Buttons)
        button->SetFace(RestingFace(button));
    UpdateSelectionMarkers();
}

// Moves each frame so its left edge is FrameInset left of the chosen item. Out-of-range values are
// clamped to the nearest end of the row; for example, PenWidth 5 marks the last width.
void TBoardForm::UpdateSelectionMarkers() {
    const auto moveTo = [](TPopupItem* frame, const TPopupItem* chosen) {
        frame->Rect.moveLeft(chosen->Rect.x() - FrameInset);
    };
    moveTo(ColorSelectRect, ColorRects[std::clamp(int(Model.PenColor), 0, PenColorCount - 1)]);
    moveTo(ThicknessSelectRect, WidthRects[std::clamp(PenWidth, 0, PenWidthCount - 1)]);
    moveTo(ModelSelectRect, ModelImages[std::clamp(int(PenModel), 0, PenModelCount - 1)]);
    // The trap eraser marks the second picture; any other tool, the pen included, marks the block
    // eraser.
    moveTo(EraserSelectRect, EraserImages[Tool == tlTrapEraser ? 1 : 0]);
    // The background and grid frames follow the page; without one they stay.
    if (const TPage* page = Model.CurrentPage()) {
        moveTo(BkgSelectRect, BkgImages[std::clamp(int(page->BkgKind), 0, BkgKindCount - 1)]);
        moveTo(TypeSelectRect, GridTypeImages[std::clamp(int(page->GridType), 0, GridTypeCount - 1)]);
        moveTo(SizeSelectRect, GridSizeImages[std::clamp(int(page->GridSize), 0, GridSizeCount - 1)]);
    }
    // The frames moved inside the popups' item lists, so each popup is repainted.
    for (TBoardPopup* popup : {PenRect, EraserrRect, BoardRect, SaveRect})
        popup->update();
}

void TBoardForm::PriorImgMouseEnter(TBoardButton* button) {
    button->SetFace(1);
}

void TBoardForm::PriorImgMouseLeave(TBoardButton* button) {
    button->SetFace(RestingFace(button));
}

// Popups are hidden and the toolbar refreshed even when there is no earlier page.
void TBoardForm::PriorImgClick() {
    if (Model.CurrentPage() && Model.CurPageIndex > 0) Model.ShowPage(Model.CurPageIndex - 1);
    HidePopups();
    UpdateToolbar();
}

void TBoardForm::NextImgClick() {
    if (Model.CurrentPage() && Model.CurPageIndex < int(Model.Pages.size()) - 1)
        Model.ShowPage(Model.CurPageIndex + 1);
    HidePopups();
    UpdateToolbar();
}

void TBoardForm::CreateImgClick() {
    Model.GoToNewPage();
    HidePopups();
    UpdateToolbar();
}

// Without a current page nothing happens, and the board popup is not even toggled.
void TBoardForm::BoardImgClick() {
    const TPage* page = Model.CurrentPage();
    if (!page) return;
    PopupRule(BoardRect, BoardImg);
    // An image page opens the background choice as a green board at once; its file stays,
    // so the screen background brings the image back.
    if (page->BkgKind == bmScreen)
        BoardGreenImgClick(bmGreen);
    else
        UpdateToolbar();
}

// Tool is set before PopupRule and UpdateToolbar, so the pen button lights in the same step.
void TBoardForm::PenImgClick() {
    // A stroke goes by the tool it began with: it ends before the tool changes.
    EndPendingStroke();
    Tool = tlPen;
    PopupRule(PenRect, PenImg);
    UpdateToolbar();
}

void TBoardForm::EraserImgClick() {
    // The button always starts with the block eraser, also after the lasso was chosen.
    EndPendingStroke();
    Tool = tlRectEraser;
    PopupRule(EraserrRect, EraserImg);
    UpdateToolbar();
}

void TBoardForm::UndoImgClick() {
    Model.UndoLastOp();
}

// The popups and the bar are hidden first, whichever path closes the board.
void TBoardForm::CloseImgClick() {
    HidePopups();
    BarRect->hide();
    if (Host)
        Host->CloseBoardFromBoard();
    else
        hide();
}

// Only the markers refresh; the popup stays open for further choices.
void TBoardForm::ColorRedRectClick(int tag) {
    Model.PenColor = TPenColorIndex(tag);
    UpdateSelectionMarkers();
}

void TBoardForm::Width1RectClick(int tag) {
    PenWidth = tag;
    UpdateSelectionMarkers();
}

void TBoardForm::ModelSoftImgClick(int tag) {
    PenModel = TPenModel(tag);
    UpdateSelectionMarkers();
}

// As with the toolbar buttons, any running stroke ends before the tool changes. The popup stays
// open.
void TBoardForm::EraserRectImgClick(int tag) {
    EndPendingStroke();
    Tool = TBoardTool(tag);
    UpdateSelectionMarkers();
}

// Applies a change to the current page and shows it again. Because apply may write both the page's
// and the model's background and grid settings, both are saved first. If ShowPage throws, both are
// restored and the exception is rethrown, so GuardEvent reports it and the page keeps its previous
// look. Without a current page nothing changes.
void TBoardForm::ChangeCurrentPage(const std::function<void(TPage&)>& apply) {
    TPage* page = Model.CurrentPage();
    if (!page) return;
    const TBkgKind pageKind = page->BkgKind, formKind = Model.BkgKind;
    const TGridType pageType = page->GridType, formType = Model.GridType;
    const TGridSize pageSize = page->GridSize, formSize = Model.GridSize;
    apply(*page);
    try {
        Model.ShowPage(Model.CurPageIndex);
    } catch (...) {
        // The page could not be shown with its new background: it keeps the old one.
        page->BkgKind = pageKind;
        page->GridType = pageType;
        page->GridSize = pageSize;
        Model.BkgKind = formKind;
        Model.GridType = formType;
        Model.GridSize = formSize;
        throw;
    }
}

void TBoardForm::BoardGreenImgClick(int tag) {
    const TPage* page = Model.CurrentPage();
    // The screen background needs the page's own picture.
    if (!page || (tag == bmScreen && IsZeroOrBlank(page->BkgFile))) return;
    // A single chained assignment sets the page's and the model's kind together, and
    // ChangeCurrentPage undoes both if showing fails.
    ChangeCurrentPage([&](TPage& p) { p.BkgKind = Model.BkgKind = TBkgKind(tag); });
}

// The grid type is written to both the page and the model, under the same rollback as the
// background.
void TBoardForm::TypeNoneImgClick(int tag) {
    ChangeCurrentPage([&](TPage& p) { p.GridType = Model.GridType = TGridType(tag); });
}

void TBoardForm::SizeXiaoImgClick(int tag) {
    ChangeCurrentPage([&](TPage& p) { p.GridSize = Model.GridSize = TGridSize(tag); });
}

// A page with no ops asks nothing. The page is identified by its Id rather than by a pointer,
// because the pointer may no longer be valid once the modal question returns.
void TBoardForm::EraserCleanImgClick() {
    const TPage* page = Model.CurrentPage();
    if (!page || page->Ops.empty()) return;
    const std::uint64_t asked = page->Id;
    // Nothing brings the page back after Yes: the question carries the warning icon.
    if (!Dialogs().AskYesNo(QString::fromUtf8(ClearPageQuestionText), QCoreApplication::applicationName(),
                            TDialogIcon::Warning))
        return;
    // The question is modal, but the bar's timer or a snapshot may have cleared or replaced
    // the pages meanwhile: clear the page that was asked about, if it is still there.
    const int index = Model.IndexOfPage(asked);
    if (index < 0) return;
    // Through the stroke, so a stroke drawing on that page never touches its deleted op.
    Model.Stroke.ClearOps(*Model.Pages[index]);
    // Only the current page needs showing again. For another page the toolbar is refreshed, since
    // Undo and Save enablement depend on ops.
    if (index == Model.CurPageIndex)
        Model.ShowPage(index);
    else
        UpdateToolbar();
}
