#pragma once
// The hidden main form: never shown. It owns the board and the bar, has the bar's button
// bitmaps and the board's drawing resources loaded before it builds them, puts up the tray
// icon with its menu, starts the sibling programs shortly after start-up (a worker waits,
// the main thread starts them), and is the window through which the sibling programs command
// the shell (class "FMTNavMainForm", caption "NavMainForm" on the window bus).
#include "platform/WinTypes.h"
#include "shell/main/ShellTexts.h"
#include "shell/main/UpgradeCheck.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>
#include <memory>
#include <optional>
#include <thread>

class QAction;
class QMenu;
class QNetworkAccessManager;
class QNetworkReply;
class TBusWindow;

// Where the tray menu opens, in logical units: the physical pointer converted with the
// primary display's scale (truncating), 60 units higher.
QPoint TrayPopupLogicalPos(const QPoint& physicalCursor, int scalePercent);

// SHELL_PLACE_BAR: the line the bar's bottom edge goes to, from the primary display's
// monitor and work rectangles (logical sizes); none for an unknown lParam.
std::optional<int> PlaceBarLine(LPARAM where, const QRect& displayRect, const QRect& workRect);
class TNavMainForm : public QWidget {
    Q_OBJECT
public:
    // Builds bitmaps, board and bar, registers the window, puts up the tray icon and starts
    // the start-up worker. Sets the global NavMainForm at once (a message handled during
    // construction already finds it).
    TNavMainForm();
    ~TNavMainForm() override;

    // The window procedure: WM_ZELMO_RUD, WM_TRAY_NOTIFY and WM_SHELL_COMMAND. Messages from
    // the bus reach it through a guard, so an exception is shown and goes no further.
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);

    // The tray menu's items.
    void AboutMiClick();
    // Asks the Room program to quit, stops the siblings the shell started and ends the
    // application; the shell stays when the Room does not answer in time.
    void ExitMiClick();

    // A right click on the bar's main button: without a tray host the tray icon shows
    // nowhere, and its menu opens at the pointer instead. With one nothing happens.
    void BarContextMenu(const QPoint& screen);

    HWND Wnd() const;
    // This form never shows (also not when asked to).
    void setVisible(bool visible) override;

    // The update service's replies: whoever asks for the version list asks through
    // UpgradeHttp, and every reply it delivers (on the main thread) comes here.
    void UpgradeHttpRequestCompleted(QNetworkReply* reply);

    QMenu* TrayMenu = nullptr;
    QAction* AboutMi = nullptr;
    QAction* ExitMi = nullptr;
    QNetworkAccessManager* UpgradeHttp = nullptr;
    // Where the update check works: this program, its folder, ending the application.
    TUpgradeSite UpgradeSite = OwnUpgradeSite();

private:
    void CreateHandle();
    void AddTrayIcon();
    void TrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void ShellCommand(WPARAM code, LPARAM lParam);

    std::unique_ptr<TBusWindow> Window;
    QSystemTrayIcon* TrayIcon = nullptr;
    std::jthread StartupWorker;
};

extern TNavMainForm* NavMainForm;
