// The screen-mode dialog: its layout for the online teams, the mode and screen buttons on the
// local copies, OK and Cancel, the player-window fall-back, and refreshes from the network
// side that never reach a dialog that has gone.
#include "core/ZoDisplay.h"
#include "net/ScreenFormView.h"
#include "net/ui/ScreenForm.h"
#include "net/ui/ScreenFormTexts.h"
#include "platform/Dialogs.h"
#include "platform/Displays.h"
#include "tests/common/Fakewin.h"
#include "tests/common/ServiceFixture.h"
#include "tests/common/TestDisplays.h"
#include "tests/common/TestUtil.h"

#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace testutil;

namespace {

// Records errors instead of showing them.
class TErrorLog final : public IDialogService {
public:
    void ShowMessage(const QString&, const QString&, TDialogIcon) override {}
    void ShowError(const QString& text) override { Errors << text; }
    bool AskYesNo(const QString&, const QString&, TDialogIcon) override { return true; }
    QString ChooseFolder(const QString&, const QString&) override { return {}; }
    QStringList Errors;
};

class ScreenFormTest : public TServiceFixture {
protected:
    void SetUp() override {
        TServiceFixture::SetUp();
        // A logical DPI of 96 is the 100 % scale, so logical and physical pixels match in the
        // layout checks below; the 1040-high work area leaves 40 pixels of the 1080-high display
        // outside it.
        UsePrimaryDisplay(96, QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040));
        Errors = std::make_shared<TErrorLog>();
        // SetDialogService hands back the service it replaces, which TearDown puts back; until
        // then every ShowError lands in Errors instead of a box.
        PreviousDialogs = SetDialogService(Errors);
    }
    void TearDown() override {
        // ScreenForm is the global dialog pointer, which goes back to null when the dialog is
        // deleted (the OK and Cancel tests check this), so this frees whatever a test left open
        // and does nothing when the dialog has already closed.
        delete ScreenForm;
        SetDialogService(PreviousDialogs);
        // Drops the injected monitor source and re-reads the displays, so the display set up for
        // this test does not reach the next one.
        SetMonitorSource({});
        RefreshDisplays();
        TServiceFixture::TearDown();
    }
    // Each action adds a tag to Calls, so a test can check both which actions ran and their order;
    // PlayerWindowShown answers with PlayerShown, so a test decides whether the player window
    // counts as present.
    TScreenFormActions Recording() {
        TScreenFormActions a;
        a.BroadcastScreenStatus = [this] { Calls << "status"; };
        a.SendStreamList = [this] { Calls << "streams"; };
        a.SendState = [this] { Calls << "state"; };
        a.PlayerWindowShown = [this] {
            Calls << "player?";
            return PlayerShown;
        };
        return a;
    }
    // The dialog is also stored in ScreenForm so TearDown frees it; WA_DontShowOnScreen lets
    // show() lay it out and make it visible without a window on the display.
    TScreenForm* Open() {
        ScreenForm = new TScreenForm(Recording());
        ScreenForm->setAttribute(Qt::WA_DontShowOnScreen);
        ScreenForm->show();
        return ScreenForm;
    }
    // Teams online over real connections; the dialog (if any) refreshed by the logins.
    void Online(std::initializer_list<int> nums) {
        for (int n : nums)
            Devices.push_back(LoginTeam(n, QString("127.0.0.%1").arg(n + 20).toLatin1().constData()));
        // Devices holds every device logged in so far, so a second call waits for the total:
        // Online({1}) then Online({7}) waits for 2 logins.
        ASSERT_TRUE(WaitPostLogins(Devices.size()));
    }
    // Positions are read in logical pixels, so the expected points hold at any scale.
    static QPoint At(const TScreenForm* f, const QWidget* w) { return f->LogicalGeometry(w).topLeft(); }

    QStringList Calls;
    bool PlayerShown = false;
    std::shared_ptr<TErrorLog> Errors;
    std::shared_ptr<IDialogService> PreviousDialogs;
    std::vector<std::unique_ptr<TDeviceClient>> Devices;
};

TEST_F(ScreenFormTest, TeamsFillTheGridAfterTheMainScreenAndSizeTheBox) {
    Online({2, 5, 9});
    TScreenForm* f = Open();
    EXPECT_EQ(f->ClientHeightLogical(), 136); // smIdle: no box
    EXPECT_FALSE(f->SubScreenBox->isVisibleTo(f));
    // Share and contrast both show the sub-screen box, so the same layout is checked after each
    // click.
    for (auto click : {&TScreenForm::SyncBtnClick, &TScreenForm::CompareBtnClick}) {
        (f->*click)();
        // Online teams fill slots in number order after the main screen, not at their own numbers:
        // team 2 takes the second slot at x 206, team 5 the third at x 386 (a 180 step), and team
        // 9 wraps to the next row, 60 lower, back at x 26.
        EXPECT_EQ(At(f, f->SubScreens[1]), QPoint(206, 32));
        EXPECT_EQ(At(f, f->SubScreens[4]), QPoint(386, 32));
        EXPECT_EQ(At(f, f->SubScreens[8]), QPoint(26, 92));
        // Two rows make a box of 156, 60 more than the one-row box of 96; the client height is the
        // idle 136 plus the box (136 + 156 = 292), and OK is anchored 46 above the bottom.
        EXPECT_EQ(f->LogicalGeometry(f->SubScreenBox).height(), 156);
        EXPECT_EQ(f->LogicalGeometry(f->GroupRect).height(), 226);
        EXPECT_EQ(f->ClientHeightLogical(), 292);
        EXPECT_EQ(f->height(), 292); // 100 %
        EXPECT_EQ(At(f, f->OkBtn).y(), 292 - 46);
        // SubScreens is indexed by team number minus one, and only the buttons of online teams are
        // visible.
        for (int n = 1; n <= SubScreenCount; ++n)
            EXPECT_EQ(f->SubScreens[size_t(n - 1)]->isVisibleTo(f), n == 2 || n == 5 || n == 9) << n;
    }
}

TEST_F(ScreenFormTest, NoTeamOnlineLeavesOnlyTheMainScreen) {
    TScreenForm* f = Open();
    f->SyncBtnClick();
    EXPECT_TRUE(f->ScreenMainBtn->isVisibleTo(f));
    // With no team online only the main-screen row is left: a box of 96 and a client height of 136
    // + 96 = 232.
    EXPECT_EQ(f->LogicalGeometry(f->SubScreenBox).height(), 96);
    EXPECT_EQ(f->ClientHeightLogical(), 232);
    EXPECT_TRUE(f->ScreenMainBtn->isEnabled());
    // Share with no team chosen selects the main screen, so its button starts checked.
    EXPECT_TRUE(f->ScreenMainBtn->isChecked());
}

TEST_F(ScreenFormTest, ScaledLayoutAndPlaceFromTheDisplaysOwnOrigin) {
    // A 150 % primary below another display: centred in its own work area.
    UsePrimaryDisplay(144, QRect(0, 1080, 2880, 1620), QRect(0, 1080, 2880, 1560));
    TScreenForm* f = Open();
    // 144 DPI is 150 %: the width is 918 = 612 logical × 1.5.
    EXPECT_EQ(f->width(), 918);
    EXPECT_EQ(f->height(), 204); // 136 x 1.5
    ScreenForm->hide();
    // The x centres the dialog in the work area, (2880 − 918) / 2 = 981; the y is counted from the
    // work area's own top at 1080, not from 0.
    const QPoint expected(0 + (2880 - 918) / 2, 1080 + (1560 - 333) / 2);
    EXPECT_EQ(f->pos(), expected);
}

// Applied is the state stored before the dialog opens, Edit the clicks made in it, and OkEnabled
// whether those clicks count as a change.
struct TOkCase {
    const char* Name;
    TScreenModeState Applied;
    std::function<void(TScreenForm*)> Edit;
    bool OkEnabled;
};

TEST_F(ScreenFormTest, OkIsEnabledOnlyForAChangeAndCancelSaysSo) {
    Online({1, 2, 3, 4});
    // With the player window reported as shown, applied contrast and team-share states are kept on
    // open instead of falling back to idle.
    PlayerShown = true;
    // team(n) builds an edit that clicks the button of team n, at index n − 1.
    const auto team = [](int n) {
        return [n](TScreenForm* f) { f->SubScreenBtnClick(f->SubScreens[size_t(n - 1)]); };
    };
    const TOkCase cases[] = {
        {"idle untouched", {smIdle, 0, {}}, [](TScreenForm*) {}, false},
        {"idle to share", {smIdle, 0, {}}, [](TScreenForm* f) { f->SyncBtnClick(); }, true},
        {"idle to contrast, none chosen",
         {smIdle, 0, {}},
         [](TScreenForm* f) { f->CompareBtnClick(); },
         true},
        {"share main to team 3", {smShare, 0, {}}, team(3), true},
        {"share 3 to 3", {smShare, 3, {}}, team(3), false},
        {"contrast {1,2} emptied",
         {smContrast, 0, {1, 2}},
         [&](TScreenForm* f) {
             team(1)(f);
             team(2)(f);
         },
         false},
        {"contrast {1,2} emptied and chosen again",
         {smContrast, 0, {1, 2}},
         [&](TScreenForm* f) {
             // Team clicks toggle membership of the contrast set, so clicking 1 and 2 twice
             // restores {1,2}, the applied state, and OK stays disabled.
             team(1)(f);
             team(2)(f);
             team(1)(f);
             team(2)(f);
         },
         false},
        {"contrast {1,2} to {1}", {smContrast, 0, {1, 2}}, team(2), true},
        {"teach untouched", {smTeach, 0, {}}, [](TScreenForm*) {}, false},
    };
    for (const TOkCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The dialog reads the stored state when it is constructed, so each case writes it before
        // Open.
        WriteScreenMode(c.Applied);
        TScreenForm* f = Open();
        c.Edit(f);
        EXPECT_EQ(f->OkBtn->isEnabled(), c.OkEnabled);
        // The Cancel button's label follows OK: the cancel text while a change is pending, the
        // close text otherwise.
        EXPECT_EQ(f->CancelBtn->text(), QString::fromUtf8(c.OkEnabled ? CancelBtnText : CloseBtnText));
        delete f;
        // Deleting the dialog resets ScreenForm, so each case opens a fresh one.
        EXPECT_EQ(ScreenForm, nullptr);
    }
}

TEST_F(ScreenFormTest, OkAppliesAllThreeCopiesPushesStreamsReportsAndCloses) {
    Online({4});
    PlayerShown = true;
    WriteScreenMode({smContrast, 0, {1}});
    QPointer<TScreenForm> f = Open();
    // Drops the player-window check made on open, so only the calls made by OK are compared.
    Calls.clear();
    f->SyncBtnClick();
    f->SubScreenBtnClick(f->SubScreens[3]);
    f->AloneBtnClick();
    f->OkBtnClick();
    // Mode, share target and contrast set are kept as three separate local copies: the share
    // choice of team 4 is stored even though idle was chosen last.
    const TScreenModeState applied = ReadScreenMode();
    EXPECT_EQ(applied.Mode, smIdle);
    EXPECT_EQ(applied.Sync, 4);
    EXPECT_EQ(applied.Compare, TCompareSet{1}); // the local copy, untouched
    // OK reports in this order: status, then streams, then state.
    EXPECT_EQ(Calls, QStringList({"status", "streams", "state"}));
    // The dialog goes away only after OkBtnClick returns, so the test waits for the guarded
    // pointer to clear.
    ASSERT_TRUE(WaitFor([&] { return f.isNull(); }));
    EXPECT_EQ(ScreenForm, nullptr);
    EXPECT_FALSE(ScreenFormExists());
}

TEST_F(ScreenFormTest, CompareWithoutAChoiceOnlyDisablesOkUntilATeamIsChosen) {
    Online({3});
    TScreenForm* f = Open();
    f->CompareBtnClick();
    EXPECT_TRUE(f->OkBtn->isEnabled());
    Calls.clear();
    // OK in contrast with no team chosen stores nothing, sends nothing and keeps the dialog open;
    // it only disables OK.
    f->OkBtnClick();
    EXPECT_FALSE(f->OkBtn->isEnabled());
    EXPECT_EQ(ReadScreenMode().Mode, smIdle);
    EXPECT_TRUE(Calls.isEmpty());
    EXPECT_TRUE(f->isVisible());
    // Choosing team 3 (index 2) enables OK again, and the next OK applies the contrast set {3}.
    f->SubScreenBtnClick(f->SubScreens[2]);
    EXPECT_TRUE(f->OkBtn->isEnabled());
    f->OkBtnClick();
    EXPECT_EQ(ReadScreenMode().Mode, smContrast);
    EXPECT_EQ(ReadScreenMode().Compare, TCompareSet{3});
}

TEST_F(ScreenFormTest, CancelRevertsPendingChangesThenCloses) {
    QPointer<TScreenForm> f = Open();
    f->SyncBtnClick();
    ASSERT_TRUE(f->OkBtn->isEnabled());
    // The first Cancel, with a change pending, only reverts to the applied state and keeps the
    // dialog open; the second, with nothing pending, closes it.
    f->CancelBtnClick();
    EXPECT_EQ(f->LocalMode, smIdle);
    EXPECT_TRUE(f->AloneBtn->isChecked());
    EXPECT_EQ(f->CancelBtn->text(), QString::fromUtf8(CloseBtnText));
    EXPECT_TRUE(f->isVisible());
    f->CancelBtnClick();
    ASSERT_TRUE(WaitFor([&] { return f.isNull(); }));
    EXPECT_EQ(ScreenForm, nullptr);
}

TEST_F(ScreenFormTest, FailingReportStillAppliesClosesAndShowsTheError) {
    TScreenFormActions actions = Recording();
    // The state is sent last, after status and streams, so the throw comes after the new mode has
    // been stored.
    actions.SendState = [] { throw AppException("controller gone"); };
    // Stored in ScreenForm too, so TearDown frees the dialog if it never closes.
    QPointer<TScreenForm> f = ScreenForm = new TScreenForm(actions);
    f->setAttribute(Qt::WA_DontShowOnScreen);
    f->show();
    f->SyncBtnClick();
    QTest::mouseClick(f->OkBtn, Qt::LeftButton); // through the button's guard
    EXPECT_EQ(ReadScreenMode().Mode, smShare);
    ASSERT_TRUE(WaitFor([&] { return f.isNull(); }));
    // The guard catches the throw and passes its message to ShowError, which TErrorLog records.
    EXPECT_EQ(Errors->Errors, QStringList{"controller gone"});
}

TEST_F(ScreenFormTest, ClosedWhileOkProcessesPendingWorkAppliesNothing) {
    QPointer<TScreenForm> f = Open();
    f->SyncBtnClick();
    // Pending when OK starts: the teacher's close box.
    QTimer::singleShot(0, f, [&] { f->close(); });
    // The posted close runs inside OkBtnClick; finding the dialog closing, OK stores no mode and
    // broadcasts no status.
    f->OkBtnClick();
    EXPECT_EQ(ReadScreenMode().Mode, smIdle);
    EXPECT_TRUE(Calls.filter("status").isEmpty());
    ASSERT_TRUE(WaitFor([&] { return f.isNull(); }));
}

struct TFallbackCase {
    const char* Name;
    TScreenModeState Applied;
    bool PlayerShown;
    // Looks: the player window was asked about; FallsBack: on open the dialog reset the mode to
    // idle and broadcast only the status.
    bool Looks;
    bool FallsBack;
};

TEST_F(ScreenFormTest, PlayerWindowFallBackSendsOnlyTheStatus) {
    const TFallbackCase cases[] = {
        {"contrast, no player", {smContrast, 0, {1}}, false, true, true},
        {"contrast, player shown", {smContrast, 0, {1}}, true, true, false},
        {"share of a team, no player", {smShare, 3, {}}, false, true, true},
        {"share of the main screen", {smShare, 0, {}}, false, false, false},
        {"idle", {smIdle, 0, {}}, false, false, false},
    };
    for (const TFallbackCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteScreenMode(c.Applied);
        PlayerShown = c.PlayerShown;
        Calls.clear();
        TScreenForm* f = Open();
        // Only contrast and a share of a team (Sync not 0) depend on the player window; sharing
        // the main screen or idle never asks.
        EXPECT_EQ(Calls.contains("player?"), c.Looks);
        EXPECT_EQ(Calls.contains("status"), c.FallsBack);
        EXPECT_FALSE(Calls.contains("streams"));
        EXPECT_FALSE(Calls.contains("state"));
        // A fall-back leaves nothing pending, so OK is disabled and Cancel reads as close.
        EXPECT_EQ(ReadScreenMode().Mode, c.FallsBack ? smIdle : c.Applied.Mode);
        if (c.FallsBack) {
            EXPECT_TRUE(f->AloneBtn->isChecked());
            EXPECT_FALSE(f->OkBtn->isEnabled());
            EXPECT_EQ(f->CancelBtn->text(), QString::fromUtf8(CloseBtnText));
        }
        delete f;
    }
}

TEST_F(ScreenFormTest, HiddenPlayerWindowCountsAsMissing) {
    // The real look-up: a player window that exists but is hidden.
    TFakewin player(
        {"--class", PlayerWindowClass, "--caption", QString::fromUtf8(PlayerWindowCaption), "--hidden"});
    ASSERT_TRUE(player.WaitWindow(PlayerWindowClass, QString::fromUtf8(PlayerWindowCaption)));
    WriteScreenMode({smContrast, 0, {2}});
    // The default actions use the real window look-up; only the status broadcast is replaced, so
    // it can be recorded.
    TScreenFormActions actions = DefaultScreenFormActions();
    actions.BroadcastScreenStatus = [this] { Calls << "status"; };
    ScreenForm = new TScreenForm(actions);
    // Construction alone does the fall-back: the hidden window counts as not shown, the mode
    // returns to idle and the status is broadcast once.
    EXPECT_EQ(ReadScreenMode().Mode, smIdle);
    EXPECT_EQ(Calls, QStringList{"status"});
}

TEST_F(ScreenFormTest, LoginsRefreshTheShownDialogAndKeepTheLocalChoice) {
    Online({1});
    TScreenForm* f = Open();
    f->CompareBtnClick();
    f->SubScreenBtnClick(f->SubScreens[0]);
    // Team 7's login refreshes the open dialog; its button takes the third slot at (386, 32),
    // after the main screen and team 1.
    Online({7});
    EXPECT_TRUE(f->SubScreens[6]->isVisibleTo(f));
    EXPECT_EQ(At(f, f->SubScreens[6]), QPoint(386, 32));
    // The refresh keeps the unsaved local choice: the contrast set is still {1} and team 1's
    // button stays checked.
    EXPECT_EQ(f->LocalCompareSet, TCompareSet{1});
    EXPECT_TRUE(f->SubScreens[0]->isChecked());
}

TEST_F(ScreenFormTest, ARefreshFromAThreadNeverReachesAFreedDialog) {
    // The network thread's test and the dialog's end race; whichever wins, the refresh is
    // decided on the main thread and finds no dialog once it has gone.
    for (int round = 0; round < 20; ++round) {
        // Twenty rounds let the race end both ways: the thread's refresh before the delete and
        // after it.
        TScreenForm* f = Open();
        std::atomic<bool> done{false};
        std::thread network([&] {
            RefreshScreenFormIfShown({});
            done = true;
        });
        delete f;
        // The dialog stops existing as soon as it is deleted, before the thread's refresh has
        // finished.
        EXPECT_FALSE(ScreenFormExists());
        EXPECT_TRUE(WaitFor([&] { return done.load(); }));
        // The thread is joined only after done is seen, so the refresh has run to its end by then.
        network.join();
    }
}

TEST_F(ScreenFormTest, WatchdogSeesTheDialogOnlyWhileItExists) {
    EXPECT_FALSE(ScreenFormExists());
    QPointer<TScreenForm> f = Open();
    EXPECT_TRUE(ScreenFormExists());
    // Closing deletes the dialog, so ScreenFormExists turns false only once the guarded pointer
    // has cleared.
    f->close();
    ASSERT_TRUE(WaitFor([&] { return f.isNull(); }));
    EXPECT_FALSE(ScreenFormExists());
}

} // namespace
