#pragma once
// The screen-mode dialog: the teacher chooses the classroom screen mode (each screen
// independent, main screen only, one screen broadcast, team screens side by side) and, for
// the last two, the screens. It edits local copies of the mode, the shared screen and the
// compared set; only OK applies them, pushes the status to the teams, tells the streaming
// module what to show and reports the state to the controller.
//
// The dialog is known in two places, each for its own side:
//  - ScreenForm (below), the global the bar's team button opens: the bar makes the dialog
//    when there is none, shows it again when there is one, and deletes it with itself;
//  - the registration of net/ScreenFormView.h, which every TScreenForm makes for itself when
//    it is built: the network side tests it (the watchdog) and refreshes the dialog through it.
// Both are cleared when the dialog is freed (it frees itself when it closes), the
// registration first.
//
// Main thread only.
#include "net/ClassroomState.h"
#include "net/ScreenFormView.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QAbstractButton;
class QFrame;
class QGroupBox;
class QPushButton;

// What OK and the player-window fall-back reach on the network side. The defaults use the
// device service (TeamDm) and the controller link (CtrlDm); tests replace them.
struct TScreenFormActions {
    std::function<void()> BroadcastScreenStatus;
    std::function<void()> SendStreamList;
    std::function<void()> SendState;
    // Whether the player window exists and is visible.
    std::function<bool()> PlayerWindowShown;
};
TScreenFormActions DefaultScreenFormActions();

// The dialog's layout in its own logical units.
constexpr int ScreenFormWidthLogical = 612;
constexpr int ScreenFormDesignHeightLogical = 222;
constexpr int SubScreenCount = 12;
constexpr int SubScreenColumns = 3;
constexpr int SubScreenStepXLogical = 180;
constexpr int SubScreenStepYLogical = 60;
constexpr int SubScreenOriginXLogical = 26;
constexpr int SubScreenOriginYLogical = 32;
constexpr int SubScreenBoxExtraLogical = 36; // box height = rows x 60 + 36
constexpr int GroupRectBaseLogical = 70;     // without the box
constexpr int FormBelowGroupLogical = 66;    // client height = group height + 66
// Place of the k-th button of the grid (0: the main screen's cell).
QPoint SubScreenCellLogical(int k);
// Box height for v visible team buttons (rows for v + 1 buttons).
int SubScreenBoxHeightLogical(int visibleTeams);

class TScreenForm : public QWidget, public IScreenFormView {
    Q_OBJECT
public:
    // A top-level window of its own, deleted when it closes. Falls back to the idle mode when
    // a team's screen is shown but the player window is not; copies the globals; refreshes.
    explicit TScreenForm(TScreenFormActions actions = DefaultScreenFormActions());
    ~TScreenForm() override;

    // IScreenFormView.
    bool IsShown() const override { return isVisible(); }
    void RefreshView() override;

    void AloneBtnClick();
    void OnlyBtnClick();
    void SyncBtnClick();
    void CompareBtnClick();
    void SubScreenBtnClick(QAbstractButton* sender);
    // Exceptions of the network side reach the caller after the dialog closed.
    void OkBtnClick();
    void CancelBtnClick();

    QPushButton* AloneBtn = nullptr;
    QPushButton* SyncBtn = nullptr;
    QPushButton* CompareBtn = nullptr;
    QGroupBox* SubScreenBox = nullptr;
    QPushButton* ScreenMainBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QFrame* GroupRect = nullptr;
    QPushButton* OnlyBtn = nullptr;

    std::int32_t LocalMode = smIdle;
    std::int32_t LocalSyncScreen = 0;
    TCompareSet LocalCompareSet;
    // Button i - 1 stands for team i.
    std::vector<QPushButton*> SubScreens;
    // Group name of each team button ("" at first).
    std::vector<QString> SubScreenGroups;

    // Logical place of a control (as laid out; physical = logical x scale / 100).
    QRect LogicalGeometry(const QWidget* control) const;
    // Client height in logical units.
    int ClientHeightLogical() const { return ClientHeight; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SetLogicalGeometry(QWidget* control, const QRect& logical);
    void CopyGlobals();
    bool OkWouldChange(const TScreenModeState& applied) const;

    TScreenFormActions Actions;
    int Scale = 100;
    int ClientHeight = ScreenFormDesignHeightLogical;
    bool Closed = false;
};

// The dialog the bar opens, while it exists, else null: set by its maker (the bar), cleared
// by the dialog when it is freed. Main thread only.
extern TScreenForm* ScreenForm;
