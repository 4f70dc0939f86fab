#pragma once
// The button bar's rules that need no window: where it stands, how the row of buttons is laid
// out, which bitmap scale the main button takes, when a press becomes a drag, how the bar
// fades, how the Room program's answers make it count as running, and which window titles
// are slide shows. The bar's widgets call these; tests drive them directly.
#include "platform/WinTypes.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>

// ---- Place ----
// Logical units are those of the primary display (physical x 100 / scale). The display
// records give a physical origin with a logical size, so a coordinate is mapped with that
// origin kept: physical = o + (logical - o) x s / 100, o being the physical origin of the
// rectangle the value was measured in. Truncated toward zero.
int LogicalToPhysicalAt(int logical, int originPhysical, int scalePercent);
int PhysicalToLogicalAt(int physical, int originPhysical, int scalePercent);

// The bar's designed size (logical) and the height it is given (one less than designed).
constexpr int BarDesignWidthLogical = 560;
constexpr int BarDesignHeightLogical = 473;
constexpr int BarHeightLogical = 472;

// The bar's top-left corner (logical) at the bottom right of the work area (logical rectangle:
// physical origin, logical size), moved by the settings' margins, and kept inside the
// display (its physical rectangle at scalePercent). The margins are read from a file and may
// be anything an int holds: a bar they would push off the display stands at its edge instead.
QPoint BarHomeLogical(const QRect& workLogical, int marginRight, int marginBottom,
                      const QRect& displayPhysical, int scalePercent);
// The bar's physical rectangle for a logical top-left corner, with origin (physical) kept.
QRect BarPhysicalRect(const QPoint& topLeftLogical, const QPoint& originPhysical, int scalePercent);

// ---- Buttons ----
constexpr int BarButtonSideLogical = 70;
// The x of the three row buttons right to left of the main button; an invisible one takes
// no place (nullopt).
struct TRowSlots {
    std::optional<int> Quadrix, Checkin, Team;
    friend bool operator==(const TRowSlots&, const TRowSlots&) = default;
};
TRowSlots RowLayout(double mainX, bool quadrix, bool checkin, bool team);

// The multi-resolution item (1.0, 1.5, 2.0, 3.0) the main button's bitmap goes to.
double MainImageScale(int scalePercent);

// A press became a drag once the pointer left the press position by more than this, in
// the main button's logical units.
constexpr double DragThresholdLogical = 5.0;
bool DragStarts(double x, double y, int startX, int startY);

// ---- Fade ----
constexpr int FadeOpaqueTicks = 10; // ticks the buttons stay opaque after the pointer left
constexpr int FadeLastTick = 15;    // from the tick after this one the buttons are faded
constexpr double FadedOpacity = 0.3;
constexpr double PptUpOpacity = 0.3;
struct TFadeStep {
    int IdleTicks = 0;
    double Opacity = 1.0;
};
// One tick: the pointer over a button or not, with the idle ticks before the tick.
TFadeStep FadeStep(int idleTicks, bool pointerOver);

// ---- Room program ----
// Queries in a row without an answer after which the Room program counts as gone.
constexpr int RoomMissesForGone = 10;
constexpr int RoomMissesAtStart = 100;
class TRoomPoll {
public:
    int RoomMisses = RoomMissesAtStart;
    bool RoomAlive = false;
    bool RoomWantsCheckin = false;
    // One poll: the Room window found or not, the query answered in time or not, its answer.
    // True when the Room program went from running to not running (the pages are cleared).
    bool Tick(bool windowFound, bool delivered, LRESULT answer);
    // SHELL_ROOM_ALIVE: true when the Room program went from running to not running.
    bool Set(bool alive);
};
bool CheckinVisible(bool hasRoom, const TRoomPoll& poll);

// ---- Slide shows ----
enum TSlideShowKind : std::int32_t { skPowerPoint = 0, skWps = 1 };
// Titles are read into a buffer of this many characters, terminator included.
constexpr int SlideTitleBufferChars = 256;
// The kind of a slide-show window by its title (case-sensitive, at the start only).
std::optional<TSlideShowKind> SlideShowKindOfTitle(const QString& title);
// The slide-show check runs on every this many timer ticks.
constexpr int SlideShowCheckEveryTicks = 10;
// How long paging back waits for the slide show to get the focus it was given; the key is
// typed only once it has it (a window manager acts on an activation in its own time, and a
// key typed before would go to whatever still has the focus).
constexpr int SlideShowFocusWaitMs = 2000;
