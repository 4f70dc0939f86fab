#pragma once
// The floating button bar, as far as the hidden main form uses it so far: its place
// (top and height in logical units), the button row and the collapse button that
// SHELL_HIDE_BAR shows and hides, the collapsed state, the snapshot board and the Room flag.
#include "platform/WinTypes.h"

#include <QObject>
#include <QWidget>
#include <memory>

class TBusWindow;

// SHELL_HIDE_BAR: which of the bar's parts are visible afterwards.
struct TBarVisibility {
    bool BtnLayout = false;
    bool HideImage = false;
    friend bool operator==(const TBarVisibility&, const TBarVisibility&) = default;
};
TBarVisibility HideBarVisibility(LPARAM hidden, bool collapsed);

class TBtnForm : public QWidget {
    Q_OBJECT
public:
    // Designed size in logical units; the bar is one unit lower than designed.
    static constexpr int DesignWidthLogical = 560;
    static constexpr int DesignHeightLogical = 473;
    static constexpr int HeightLogical = 472;

    // owner: the main form, which deletes the bar itself (no Qt parent: the bar is a
    // top-level window of its own). Created hidden at the bottom right of the work area.
    explicit TBtnForm(QObject* owner);
    ~TBtnForm() override;

    // Logical units of the primary display.
    int Top() const { return TopLogical; }
    void SetTop(int top);
    int Height() const { return HeightLogical; }
    // Puts the bar's bottom edge on the line y (logical units): SHELL_PLACE_BAR.
    void SetBottomLine(int y);
    // SHELL_HIDE_BAR: hides the button row and the collapse button (lParam non-zero) or shows
    // them as the collapsed state allows.
    void ApplyHideCommand(LPARAM hidden);

    // Opens the board on the desktop snapshot "tmp.jpg" of the program folder; throws when
    // the board cannot open it.
    void OpenBoardOnSnapshot();
    // The Room program runs or not; going away clears the board's pages.
    void SetRoomAlive(bool alive);

    QWidget* BtnLayout = nullptr;
    QWidget* HideImage = nullptr;
    bool Collapsed = false;
    bool RoomAlive = false;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Place();
    int LeftLogical = 0;
    int TopLogical = 0;
    std::unique_ptr<TBusWindow> Window;
};

extern TBtnForm* BtnForm;
