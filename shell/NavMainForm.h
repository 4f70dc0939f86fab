#pragma once
// The hidden main form: never shown. It owns the board and the bar, loads the bar's button
// bitmaps, puts up the tray icon with its menu, starts the sibling programs shortly after
// start-up, and is the window through which the sibling programs command the shell
// (class "FMTNavMainForm", caption "NavMainForm" on the window bus).
#include "platform/WinTypes.h"
#include "shell/ShellMessages.h"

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
class TBusWindow;

// The bar's button bitmaps: rows in button order, column 0 normal, 1 hover ("_OVER").
enum TMainBtn : int { MainBtnRud = 0, MainBtnQx, MainBtnAnnotate, MainBtnBoard, MainBtnMin, MainBtnTeam };
constexpr int MainBtnCount = 6;
constexpr int MainBtnStateCount = 2;
constexpr const char* MainBtnNames[MainBtnCount] = {"MB_RUD",   "MB_QX",  "MB_ANNOTATE",
                                                    "MB_BOARD", "MB_MIN", "MB_TEAM"};
constexpr const char* MainBtnStateNames[MainBtnStateCount] = {"_NORMAL", "_OVER"};
// Loaded for the primary display by the main form; they live until the process ends.
extern QImage MainBtnBmps[MainBtnCount][MainBtnStateCount];

// The bar's asset set for a scale in percent: "_30" from 300, "_20" from 200, "_15" from
// 150, "_10" below (the board's toolbar steps to "_15" earlier).
QString BarAssetSuffix(int scalePercent);
// Resource name of one button bitmap, e.g. "MB_MIN" + "_15" + "_OVER".
QString MainBtnResName(int button, int state, const QString& suffix);
// Fills MainBtnBmps from the resources of the set for scalePercent; throws AppException
// naming the first missing resource.
void LoadMainBtnBmps(int scalePercent);

// Where the tray menu opens, in logical units: the physical pointer converted with the
// primary display's scale (truncating), 60 units higher.
QPoint TrayPopupLogicalPos(const QPoint& physicalCursor, int scalePercent);

// SHELL_PLACE_BAR: the line the bar's bottom edge goes to, from the primary display's
// monitor and work rectangles (logical sizes); none for an unknown lParam.
std::optional<int> PlaceBarLine(LPARAM where, const QRect& displayRect, const QRect& workRect);
// SHELL_HIDE_BAR: which of the bar's parts are visible afterwards.
struct TBarVisibility {
    bool BtnLayout = false;
    bool HideImage = false;
    friend bool operator==(const TBarVisibility&, const TBarVisibility&) = default;
};
TBarVisibility HideBarVisibility(LPARAM hidden, bool collapsed);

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

    HWND Wnd() const;
    // This form never shows (also not when asked to).
    void setVisible(bool visible) override;

    QMenu* TrayMenu = nullptr;
    QAction* AboutMi = nullptr;
    QAction* ExitMi = nullptr;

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
