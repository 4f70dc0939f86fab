#include "shell/main/NavMainForm.h"

#include "board/render/BoardResources.h"
#include "board/ui/BoardForm.h"
#include "core/Resources.h"
#include "core/Suite.h"
#include "core/SuiteWindows.h"
#include "core/ZoDisplay.h"
#include "platform/Guard.h"
#include "platform/MainThread.h"
#include "platform/Scale.h"
#include "platform/WindowBus.h"
#include "platform/Worker.h"
#include "res/ImageNames.h"
#include "res/ResImages.h"
#include "shell/bar/BtnForm.h"
#include "shell/bar/MainBtnBmps.h"
#include "shell/main/AboutForm.h"
#include "shell/siblings/Siblings.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPixmap>

TNavMainForm* NavMainForm = nullptr;

namespace {

// The form as designed; it never shows, but keeps its size and place like any form.
constexpr int FormWidthLogical = 640;
constexpr int FormHeightLogical = 480;

// The id the tray callback carries as wParam (one icon per window).
constexpr WPARAM TrayIconId = 1;

} // namespace

QPoint TrayPopupLogicalPos(const QPoint& physicalCursor, int scalePercent) {
    return {ToLogical(physicalCursor.x(), scalePercent),
            ToLogical(physicalCursor.y(), scalePercent) - TrayMenuAbovePointerLogical};
}

std::optional<int> PlaceBarLine(LPARAM where, const QRect& displayRect, const QRect& workRect) {
    // Bottom edges are exclusive (top + height), as the bar's own top + height is.
    const int workBottom = workRect.y() + workRect.height();
    switch (where) {
    case BAR_AT_MONITOR_BOTTOM:
        return displayRect.y() + displayRect.height();
    case BAR_ABOVE_CONSOLE:
        return workBottom - BarAboveConsoleLogical;
    case BAR_AT_WORK_BOTTOM:
        return workBottom;
    default:
        return std::nullopt;
    }
}

TNavMainForm::TNavMainForm() {
    NavMainForm = this;
    try {
        // The images live in a static library: make sure they are registered.
        InitResImages();
        // The shell lives in the tray: closing its last window does not end it, the exit
        // item does.
        QApplication::setQuitOnLastWindowClosed(false);
        setWindowTitle(QString::fromUtf8(NavMainFormCaption));
        setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
        setAttribute(Qt::WA_TranslucentBackground);

        TrayMenu = new QMenu(this);
        AboutMi = TrayMenu->addAction(QString::fromUtf8(AboutMiText));
        ExitMi = TrayMenu->addAction(QString::fromUtf8(ExitMiText));
        connect(AboutMi, &QAction::triggered, this, [this] { GuardEvent([this] { AboutMiClick(); }); });
        connect(ExitMi, &QAction::triggered, this, [this] { GuardEvent([this] { ExitMiClick(); }); });
        UpgradeHttp = new QNetworkAccessManager(this);
        connect(UpgradeHttp, &QNetworkAccessManager::finished, this, [this](QNetworkReply* reply) {
            GuardEvent([&] { UpgradeHttpRequestCompleted(reply); });
            reply->deleteLater();
        });
        CreateHandle();

        const TDisplayPtr primary = GetPrimaryDisplay();
        LoadMainBtnBmps(primary->ScalePercent);
        setGeometry(primary->MonitorRect.x(), primary->MonitorRect.y(),
                    ToPhysical(FormWidthLogical, primary->ScalePercent),
                    ToPhysical(FormHeightLogical, primary->ScalePercent));
        InitBoardResources();
        BoardForm = new TBoardForm(primary);
        BtnForm = new TBtnForm();
        BtnForm->OnMainContextMenu = [this](const QPoint& at) { BarContextMenu(at); };
        BoardForm->Host = BtnForm;

        // The worker hands its work over through the main thread's queue: let that queue be
        // made here, on the main thread, rather than first touched from the worker.
        QueueOnMainThread([] {});
        StartupWorker = std::jthread([](std::stop_token stop) {
            if (!SleepFor(stop, StartupDelayMs)) return;
            RunOnMainThread(
                [] {
                    GuardEvent([] {
                        LaunchSiblings([] {
                            if (BtnForm) BtnForm->show();
                        });
                    });
                },
                stop);
        });
    } catch (...) {
        delete BtnForm;
        BtnForm = nullptr;
        delete BoardForm;
        BoardForm = nullptr;
        NavMainForm = nullptr;
        throw;
    }
}

TNavMainForm::~TNavMainForm() {
    // The start-up worker may wait for the main thread, which is here: stop it first.
    StartupWorker.request_stop();
    if (StartupWorker.joinable()) StartupWorker.join();
    delete BoardForm;
    BoardForm = nullptr;
    delete BtnForm;
    BtnForm = nullptr;
    delete TrayIcon;
    TrayIcon = nullptr;
    if (NavMainForm == this) NavMainForm = nullptr;
    // The window's bus name goes with the members; until then commands find no bar and
    // are ignored.
}

void TNavMainForm::setVisible(bool visible) {
    if (!visible) QWidget::setVisible(false);
}

HWND TNavMainForm::Wnd() const {
    return Window ? Window->Handle() : HWND();
}

void TNavMainForm::CreateHandle() {
    TWindowHandlers handlers;
    handlers.OnMessage = [this](UINT msg, WPARAM wParam, LPARAM lParam) {
        // The bus window runs every message inside its own exception guard.
        return WndProc(msg, wParam, lParam);
    };
    setProperty(BusClassProperty, QString::fromUtf8(NavMainFormClass));
    Window = std::make_unique<TBusWindow>(QString::fromUtf8(NavMainFormClass),
                                          QString::fromUtf8(NavMainFormCaption), false, std::move(handlers));
    AddTrayIcon();
}

void TNavMainForm::AddTrayIcon() {
    // A window made anew never leaves a second icon.
    delete TrayIcon;
    TrayIcon = new QSystemTrayIcon(this);
    QImage icon;
    try {
        icon = LoadResBitmap(QString::fromUtf8(AppIconImageName.data(), qsizetype(AppIconImageName.size())));
    } catch (const AppException&) {
        // A tray icon that cannot be put up is not reported; the shell works without it.
    }
    TrayIcon->setIcon(QIcon(QPixmap::fromImage(icon)));
    TrayIcon->setToolTip(QString::fromUtf8(TrayTipText));
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { TrayIconActivated(reason); });
    if (!icon.isNull()) TrayIcon->show();
}

void TNavMainForm::TrayIconActivated(QSystemTrayIcon::ActivationReason reason) {
    LPARAM mouse = 0;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        mouse = WM_LBUTTONDOWN;
        break;
    case QSystemTrayIcon::DoubleClick:
        mouse = WM_LBUTTONDBLCLK;
        break;
    case QSystemTrayIcon::Context:
        mouse = WM_RBUTTONDOWN;
        break;
    default:
        return;
    }
    GuardEvent([&] { WndProc(WM_TRAY_NOTIFY, TrayIconId, mouse); });
}

LRESULT TNavMainForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // A second start of the program posts this; it changes nothing here.
    if (msg == WM_ZELMO_RUD) return 0;
    if (msg == WM_TRAY_NOTIFY) {
        // The form never shows, so there is nothing to bring forward on a click; the menu
        // takes the input itself when it opens.
        if (lParam == WM_RBUTTONDOWN && TrayMenu) {
            const int scale = GetPrimaryDisplay()->ScalePercent;
            const QPoint logical = TrayPopupLogicalPos(QCursor::pos(), scale);
            TrayMenu->popup(QPoint(ToPhysical(logical.x(), scale), ToPhysical(logical.y(), scale)));
        }
        return 0;
    }
    if (msg == WM_SHELL_COMMAND) {
        ShellCommand(wParam, lParam);
        return 0;
    }
    // No earlier window procedure stands behind this one on the bus.
    return 0;
}

void TNavMainForm::ShellCommand(WPARAM code, LPARAM lParam) {
    // A command can arrive before the bar exists or after it is gone.
    if (!BtnForm) return;
    switch (code) {
    case SHELL_PLACE_BAR: {
        const TDisplayPtr primary = GetPrimaryDisplay();
        // The line is measured from the top of the rectangle it was taken from.
        const int originY =
            lParam == BAR_AT_MONITOR_BOTTOM ? primary->MonitorRect.y() : primary->WorkRect.y();
        if (const auto line = PlaceBarLine(lParam, GetDisplayRect(*primary), GetDisplayWorkRect(*primary)))
            BtnForm->SetBottomLine(*line, originY);
        break;
    }
    case SHELL_OPEN_SNAPSHOT:
        BtnForm->OpenBoardOnSnapshot();
        break;
    case SHELL_ROOM_ALIVE:
        BtnForm->SetRoomAlive(lParam != 0);
        break;
    case SHELL_HIDE_BAR: {
        BtnForm->ApplyHideCommand(lParam);
        if (const HWND room = FindWindowRetry({}, QString::fromUtf8(RoomWindowCaption)))
            PostMessage(room, WM_ROOM_COMMAND, ROOM_BAR_HIDDEN, lParam);
        break;
    }
    default:
        break; // SHELL_SET_FLAG3, SHELL_SET_FLAG5 and unknown codes
    }
}

void TNavMainForm::BarContextMenu(const QPoint& screen) {
    // Asked at every click: a panel with a tray can start or end at any time.
    if (!TrayMenu || QSystemTrayIcon::isSystemTrayAvailable()) return;
    TrayMenu->popup(screen);
}

void TNavMainForm::AboutMiClick() {
    // Every click makes another box; the global names the last one.
    AboutForm = new TAboutForm();
    AboutForm->show();
}

void TNavMainForm::UpgradeHttpRequestCompleted(QNetworkReply* reply) {
    HandleUpgradeReply(*UpgradeHttp, *reply, UpgradeSite);
}

void TNavMainForm::ExitMiClick() {
    if (!StopSiblingsForExit()) return;
    close();
    // Ends the message loop without asking every window to close first, as quit() would:
    // the bar refuses to close while the board exists.
    QCoreApplication::exit(0);
}
