/*
 * Lays out the screen-mode dialog and keeps it in step with the mode the teacher is editing. Every
 * control is placed through SetLogicalGeometry, which stores its logical rectangle as a property,
 * so later relayouts start from logical units rather than from rounded physical pixels. Mode and
 * screen buttons change only the Local copies and then call RefreshView, which rebuilds
 * visibility, sizes, checked states and whether OK is enabled by comparing against ReadScreenMode.
 * OK writes the copies with WriteScreenMode and then runs the network actions; Cancel either
 * reverts the copies or closes the dialog.
 */
#include "net/ui/ScreenForm.h"

#include "core/Suite.h"
#include "core/SuiteWindows.h"
#include "core/ZoDisplay.h"
#include "net/CtrlDm.h"
#include "net/TeamDm.h"
#include "net/ui/ScreenFormTexts.h"
#include "platform/Guard.h"
#include "platform/Scale.h"
#include "platform/WindowBus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <exception>
#include <set>

TScreenForm* ScreenForm = nullptr;

namespace {

// Designed places (logical units of the dialog).
constexpr QRect GroupRectDesign(12, 8, 588, 156);
// The four mode buttons sit in one row inside the group frame, each 140 x 40.
constexpr QRect AloneBtnDesign(10, 17, 140, 40);
constexpr QRect OnlyBtnDesign(152, 17, 140, 40);
constexpr QRect SyncBtnDesign(295, 17, 140, 40);
constexpr QRect CompareBtnDesign(438, 17, 140, 40);
// Only the box's position and width are kept; RefreshView replaces its height to fit the visible
// team buttons.
constexpr QRect SubScreenBoxDesign(8, 65, 572, 86);
constexpr int ScreenButtonWidthLogical = 160;
constexpr int ScreenButtonHeightLogical = 40;
// Design tops for OK and Cancel; RefreshView moves both to ClientHeight minus 46 (222 - 176),
// which is 176 again at the design height.
constexpr QRect OkBtnDesign(187, 176, 100, 32);
constexpr QRect CancelBtnDesign(329, 176, 100, 32);
// OK and Cancel keep their distance to the bottom edge.
constexpr int BottomButtonsFromBottomLogical = ScreenFormDesignHeightLogical - 176;
// Font sizes in logical pixels, turned into physical ones with ToPhysical at the display's scale.
constexpr int ModeFontPixels = 16;
constexpr int ScreenMainFontPixels = 18;
// Property names: the stored logical rectangle read back by LogicalGeometry, and the team number
// of a screen button read by SubScreenBtnClick.
constexpr const char* LogicalGeometryProperty = "logicalGeometry";
constexpr const char* TagProperty = "tag";

} // namespace

// Fills the grid row by row, three per row; for example, k = 4 is column 1, row 1, at (1 x 180 +
// 26, 1 x 60 + 32) = (206, 92).
QPoint SubScreenCellLogical(int k) {
    return {(k % SubScreenColumns) * SubScreenStepXLogical + SubScreenOriginXLogical,
            (k / SubScreenColumns) * SubScreenStepYLogical + SubScreenOriginYLogical};
}

// The main-screen button takes cell 0, so v team buttons fill v + 1 cells; (v + 3) / 3 rows gives
// v = 0 → 96, v = 2 → 96 and v = 3 → 156.
int SubScreenBoxHeightLogical(int visibleTeams) {
    return ((visibleTeams + SubScreenColumns) / SubScreenColumns) * SubScreenStepYLogical +
           SubScreenBoxExtraLogical;
}

// Each network action does nothing while TeamDm is null.
TScreenFormActions DefaultScreenFormActions() {
    TScreenFormActions actions;
    actions.BroadcastScreenStatus = [] {
        if (TeamDm) TeamDm->BroadcastScreenStatus();
    };
    actions.SendStreamList = [] {
        if (TeamDm) TeamDm->SendStreamList();
    };
    actions.SendState = [] { ReportStateToController(); };
    actions.PlayerWindowShown = [] {
        const HWND player =
            FindWindowRetry(QString::fromUtf8(PlayerWindowClass), QString::fromUtf8(PlayerWindowCaption));
        // True only when the window is found, is still a window and is visible.
        return player && IsWindow(player) && IsWindowVisible(player);
    };
    return actions;
}

TScreenForm::TScreenForm(TScreenFormActions actions) : Actions(std::move(actions)) {
    setWindowTitle(QString::fromUtf8(ScreenFormCaption));
    // A single border with only the system menu, above other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // Freed when closed.
    setAttribute(Qt::WA_DeleteOnClose);

    const TDisplayPtr primary = GetPrimaryDisplay();
    // The scale is read once; every later ToPhysical uses this value.
    Scale = primary->ScalePercent;
    // Centred in the work area's size, measured from the display's own origin.
    const QRect work = primary->WorkRect;
    const QPoint origin = primary->MonitorRect.topLeft();
    // For example, a 1920-wide work area at scale 100 puts the dialog (1920 - 612) / 2 = 654 to
    // the right of the monitor's left edge.
    move(origin.x() + (work.width() - ToPhysical(ScreenFormWidthLogical, Scale)) / 2,
         origin.y() + (work.height() - ToPhysical(ScreenFormDesignHeightLogical, Scale)) / 2);
    // Design height for now; RefreshView sets the real height.
    setFixedSize(ToPhysical(ScreenFormWidthLogical, Scale), ToPhysical(ScreenFormDesignHeightLogical, Scale));

    const TScreenModeState applied = ReadScreenMode();
    // Contrast, and sharing a team screen (Sync not 0), are the modes that need the player window;
    // sharing the main screen does not.
    if (applied.Mode == smContrast || (applied.Mode == smShare && applied.Sync != 0)) {
        if (!Actions.PlayerWindowShown || !Actions.PlayerWindowShown()) {
            // Unlike the watchdog's fall-back: no state to the controller, no stream list.
            WriteScreenMode({smIdle, 0, {}});
            if (Actions.BroadcastScreenStatus) Actions.BroadcastScreenStatus();
        }
    }

    QFont modeFont = font();
    modeFont.setPixelSize(ToPhysical(ModeFontPixels, Scale));
    GroupRect = new QFrame(this);
    GroupRect->setObjectName("GroupRect");
    // The ID selector limits the white background and border to the frame itself, not to the
    // buttons inside it.
    GroupRect->setStyleSheet("#GroupRect { background: white; border: 1px solid #DDDDDD; }");
    SetLogicalGeometry(GroupRect, GroupRectDesign);
    // Each mode button is checkable and belongs to the group frame; a click runs its member
    // handler inside GuardEvent.
    const auto modeButton = [&](const char* text, const QRect& place, void (TScreenForm::*handler)()) {
        auto* button = new QPushButton(QString::fromUtf8(text), GroupRect);
        button->setCheckable(true);
        button->setFont(modeFont);
        SetLogicalGeometry(button, place);
        connect(button, &QPushButton::clicked, this,
                [this, handler] { GuardEvent([&] { (this->*handler)(); }); });
        return button;
    };
    AloneBtn = modeButton(AloneBtnText, AloneBtnDesign, &TScreenForm::AloneBtnClick);
    OnlyBtn = modeButton(OnlyBtnText, OnlyBtnDesign, &TScreenForm::OnlyBtnClick);
    // Teach mode cannot be chosen here, but RefreshView still checks this button when the applied
    // mode is teach.
    OnlyBtn->setEnabled(false);
    SyncBtn = modeButton(SyncBtnText, SyncBtnDesign, &TScreenForm::SyncBtnClick);
    CompareBtn = modeButton(CompareBtnText, CompareBtnDesign, &TScreenForm::CompareBtnClick);
    AloneBtn->setChecked(true);

    SubScreenBox = new QGroupBox(QString::fromUtf8(SubScreenBoxText), GroupRect);
    SubScreenBox->setFont(modeFont);
    SetLogicalGeometry(SubScreenBox, SubScreenBoxDesign);
    QFont screenFont = modeFont;
    screenFont.setPixelSize(ToPhysical(ScreenMainFontPixels, Scale));
    // The tag carries the screen number, 0 for the main screen and n for team n, and
    // SubScreenBtnClick reads it back.
    const auto screenButton = [&](const QString& text, int tag, const QPoint& place) {
        auto* button = new QPushButton(text, SubScreenBox);
        button->setCheckable(true);
        button->setFont(screenFont);
        button->setProperty(TagProperty, tag);
        SetLogicalGeometry(button, QRect(place, QSize(ScreenButtonWidthLogical, ScreenButtonHeightLogical)));
        connect(button, &QPushButton::clicked, this,
                [this, button] { GuardEvent([&] { SubScreenBtnClick(button); }); });
        return button;
    };
    ScreenMainBtn = screenButton(QString::fromUtf8(ScreenMainBtnText), 0, SubScreenCellLogical(0));
    ScreenMainBtn->setChecked(true);

    OkBtn = new QPushButton(QString::fromUtf8(OkBtnText), this);
    SetLogicalGeometry(OkBtn, OkBtnDesign);
    connect(OkBtn, &QPushButton::clicked, this, [this] { GuardEvent([this] { OkBtnClick(); }); });
    CancelBtn = new QPushButton(QString::fromUtf8(CancelBtnText), this);
    SetLogicalGeometry(CancelBtn, CancelBtnDesign);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { GuardEvent([this] { CancelBtnClick(); }); });

    // All twelve team buttons are created up front; RefreshView hides offline teams and packs the
    // others into cells 1, 2 and so on.
    for (int n = 1; n <= SubScreenCount; ++n) {
        SubScreens.push_back(screenButton(QString::fromUtf8(SubScreenBtnTextPrefix) + QString::number(n), n,
                                          SubScreenCellLogical(n)));
        SubScreenGroups.emplace_back();
    }
    // The copies are taken before the first refresh so the buttons show the applied mode, and the
    // dialog registers last, so a refresh from the network side only ever finds a fully built
    // dialog.
    CopyGlobals();
    RefreshView();
    SetScreenFormView(this);
}

TScreenForm::~TScreenForm() {
    // Unregistered before anything of the dialog goes: a refresh on its way finds none.
    if (ScreenFormView() == this) SetScreenFormView(nullptr);
    // The global is cleared only while it still points at this dialog.
    if (ScreenForm == this) ScreenForm = nullptr;
}

void TScreenForm::SetLogicalGeometry(QWidget* control, const QRect& logical) {
    control->setProperty(LogicalGeometryProperty, logical);
    control->setGeometry(ToPhysical(logical.x(), Scale), ToPhysical(logical.y(), Scale),
                         ToPhysical(logical.width(), Scale), ToPhysical(logical.height(), Scale));
}

// Gives an empty rectangle for a control never placed through SetLogicalGeometry.
QRect TScreenForm::LogicalGeometry(const QWidget* control) const {
    return control->property(LogicalGeometryProperty).toRect();
}

// Overwrites all three copies, which discards any edits not yet applied.
void TScreenForm::CopyGlobals() {
    const TScreenModeState applied = ReadScreenMode();
    LocalMode = applied.Mode;
    LocalSyncScreen = applied.Sync;
    LocalCompareSet = applied.Compare;
}

// A changed mode always counts. In contrast mode a different set counts only when it is non-empty,
// so for example applied {1,2} against local {} gives false. In idle or teach mode with the same
// mode, nothing counts.
bool TScreenForm::OkWouldChange(const TScreenModeState& applied) const {
    if (LocalMode != applied.Mode) return true;
    if (LocalMode == smContrast) return LocalCompareSet != applied.Compare && !LocalCompareSet.empty();
    if (LocalMode == smShare) return LocalSyncScreen != applied.Sync;
    return false;
}

void TScreenForm::RefreshView() {
    std::set<std::int32_t> online;
    for (const TOnlineTeam& team : OnlineTeams())
        online.insert(team.Num);
    int visible = 0;
    // Team buttons are packed by order, not by number: with teams 2 and 5 online, team 2 goes to
    // cell 1 at (206, 32) and team 5 to cell 2 at (386, 32), each keeping its stored size.
    for (int n = 1; n <= SubScreenCount; ++n) {
        QPushButton* button = SubScreens[size_t(n - 1)];
        if (online.count(n) == 0) {
            button->setVisible(false);
            continue;
        }
        ++visible;
        button->setVisible(true);
        SetLogicalGeometry(button, QRect(SubScreenCellLogical(visible), LogicalGeometry(button).size()));
    }
    AloneBtn->setChecked(LocalMode == smIdle);
    OnlyBtn->setChecked(LocalMode == smTeach);
    SyncBtn->setChecked(LocalMode == smShare);
    CompareBtn->setChecked(LocalMode == smContrast);

    const bool boxShown = LocalMode == smShare || LocalMode == smContrast;
    SubScreenBox->setVisible(boxShown);
    QRect box = LogicalGeometry(SubScreenBox);
    // The box height is computed even while the box is hidden; the group then uses only its base
    // height.
    box.setHeight(SubScreenBoxHeightLogical(visible));
    SetLogicalGeometry(SubScreenBox, box);
    QRect group = LogicalGeometry(GroupRect);
    // For example, sharing with 2 visible teams gives box 96, group 166 and client 232; idle gives
    // group 70 and client 136.
    group.setHeight(boxShown ? box.height() + GroupRectBaseLogical : GroupRectBaseLogical);
    SetLogicalGeometry(GroupRect, group);
    ClientHeight = group.height() + FormBelowGroupLogical;
    setFixedSize(ToPhysical(ScreenFormWidthLogical, Scale), ToPhysical(ClientHeight, Scale));
    for (QPushButton* button : {OkBtn, CancelBtn}) {
        QRect place = LogicalGeometry(button);
        place.moveTop(ClientHeight - BottomButtonsFromBottomLogical);
        SetLogicalGeometry(button, place);
    }

    // The main screen can be picked only when sharing, and is shown pressed when the shared screen
    // is 0.
    ScreenMainBtn->setEnabled(LocalMode == smShare);
    ScreenMainBtn->setChecked(LocalMode == smShare && LocalSyncScreen == 0);
    for (int n = 1; n <= SubScreenCount; ++n) {
        const bool pressed = (LocalMode == smContrast && LocalCompareSet.count(n) > 0) ||
                             (LocalMode == smShare && LocalSyncScreen == n);
        SubScreens[size_t(n - 1)]->setChecked(pressed);
    }
    // Cancel's text and CancelBtnClick both rely on this enabled state: with nothing pending,
    // Cancel reads and acts as Close.
    OkBtn->setEnabled(OkWouldChange(ReadScreenMode()));
    CancelBtn->setText(QString::fromUtf8(OkBtn->isEnabled() ? CancelBtnText : CloseBtnText));
}

void TScreenForm::AloneBtnClick() {
    LocalMode = smIdle;
    RefreshView();
}

void TScreenForm::OnlyBtnClick() {
    LocalMode = smTeach;
    RefreshView();
}

void TScreenForm::SyncBtnClick() {
    LocalMode = smShare;
    // Sharing starts on the main screen, and all buttons get one group name.
    LocalSyncScreen = 0;
    for (QString& group : SubScreenGroups)
        group = QString::fromUtf8(SingleChoiceGroup);
    RefreshView();
}

void TScreenForm::CompareBtnClick() {
    LocalMode = smContrast;
    // Contrast starts with an empty set, and each button gets its own group name, X1 to X12.
    LocalCompareSet.clear();
    for (size_t i = 0; i < SubScreenGroups.size(); ++i)
        SubScreenGroups[i] = QString::fromUtf8(SingleChoiceGroup) + QString::number(i + 1);
    RefreshView();
}

void TScreenForm::SubScreenBtnClick(QAbstractButton* sender) {
    const int tag = sender->property(TagProperty).toInt();
    if (LocalMode == smContrast) {
        // In contrast mode the main screen (tag 0) is ignored; a team is removed if present, and
        // otherwise erase returns 0 and the team is inserted, so each click toggles it.
        if (tag > 0 && LocalCompareSet.erase(tag) == 0) LocalCompareSet.insert(tag);
    } else if (LocalMode == smShare) {
        LocalSyncScreen = tag;
    }
    RefreshView();
}

void TScreenForm::OkBtnClick() {
    // Disabled first, so a second click during processEvents cannot start another apply.
    OkBtn->setEnabled(false);
    // Pending work runs first; it may close (and free) the dialog, which then applies nothing.
    QPointer<TScreenForm> self(this);
    QApplication::processEvents();
    // Closed covers a close that is still pending while the object is alive.
    if (!self || Closed) return;
    if (LocalMode == smContrast && LocalCompareSet.empty()) return;
    WriteScreenMode({LocalMode, LocalSyncScreen, LocalCompareSet});
    // After the write the copies match the applied state, so this refresh disables OK.
    RefreshView();
    // The choice is applied: the dialog closes whatever the network side makes of it, and a
    // failure there is shown after that.
    std::exception_ptr failure;
    try {
        if (Actions.BroadcastScreenStatus) Actions.BroadcastScreenStatus();
        if (Actions.SendStreamList) Actions.SendStreamList();
        if (Actions.SendState) Actions.SendState();
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked again so that close is not called on a dialog that no longer exists.
    if (self) close();
    if (failure) std::rethrow_exception(failure);
}

void TScreenForm::CancelBtnClick() {
    // With pending edits Cancel only reverts them and the dialog stays open.
    if (OkBtn->isEnabled()) {
        CopyGlobals();
        RefreshView();
        return;
    }
    close();
}

void TScreenForm::showEvent(QShowEvent* event) {
    // A dialog without a parent has its own task-bar entry here already.
    QWidget::showEvent(event);
}

void TScreenForm::closeEvent(QCloseEvent* event) {
    // Set before the base handler so that OkBtnClick's check after processEvents sees the close.
    Closed = true;
    QWidget::closeEvent(event);
}
