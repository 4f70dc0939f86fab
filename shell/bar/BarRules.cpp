/*
 * Holds the bar's rules as plain functions that need no window, computing coordinates in 64-bit
 * integers and clamping back to int only at the end. Logical and physical values are mapped about
 * a physical origin, so BarHomeLogical, BarPhysicalRect and LogicalToPhysicalAt all go through
 * ToPhysical, while KeepInside inverts that mapping to hold the bar on its display. The other
 * rules are steps the caller feeds on each tick: the row layout, the drag threshold, the fade step
 * and the Room poll, whose miss counter TRoomPoll keeps between calls.
 */
#include "shell/bar/BarRules.h"

#include "core/Suite.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {
constexpr const char* PowerPointTitlePrefix = "PowerPoint";
constexpr const char* WpsTitlePrefix = "WPS演示 幻灯片放映";

// Coordinates are worked out in 64 bits and only the result is brought back into an int.
int ToInt(std::int64_t value) {
    return int(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
std::int64_t ToPhysical(std::int64_t logical, std::int64_t originPhysical, int scalePercent) {
    // Example: logical 300 about origin 100 at 150 percent gives 100 + 200 * 150 / 100 = 400.
    if (scalePercent < 1) scalePercent = 100;
    return originPhysical + (logical - originPhysical) * scalePercent / 100;
}
// Division rounded down and up (the divisor is positive).
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    // C++ division truncates toward zero, so a negative remainder means the quotient was rounded
    // up and one is taken off: FloorDiv(-7, 2) is -3 - 1 = -4.
    return a / b - (a % b < 0 ? 1 : 0);
}
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
    // The mirror case: CeilDiv(7, 2) is 3 + 1 = 4, while CeilDiv(-7, 2) stays -3.
    return a / b + (a % b > 0 ? 1 : 0);
}
// start, or the nearest value that keeps [start, start + length) inside the logical span
// whose physical pixels are [low, high) when mapped about origin. A span too short for the
// length keeps the start at its low end.
std::int64_t KeepInside(std::int64_t start, std::int64_t length, std::int64_t low, std::int64_t high,
                        std::int64_t origin, int scalePercent) {
    // Logical values whose physical image (truncated toward zero about origin) stays inside.
    const std::int64_t first = origin + CeilDiv((low - origin) * 100, scalePercent);
    // first is the least start whose physical image reaches low, last the greatest start whose end
    // stays within high. Taking the max last lets first win when the span is too short. Example:
    // origin 0, scale 150, pixels [0, 1920), length 560 gives first 0, last 1280 - 560 = 720, so a
    // start of 900 becomes 720.
    const std::int64_t last = origin + FloorDiv((high - origin) * 100, scalePercent) - length;
    return std::max(first, std::min(start, last));
}
} // namespace

int LogicalToPhysicalAt(int logical, int originPhysical, int scalePercent) {
    return ToInt(ToPhysical(logical, originPhysical, scalePercent));
}

int PhysicalToLogicalAt(int physical, int originPhysical, int scalePercent) {
    if (scalePercent < 1) scalePercent = 100;
    return ToInt(originPhysical + (std::int64_t(physical) - originPhysical) * 100 / scalePercent);
}

QPoint BarHomeLogical(const QRect& workLogical, int marginRight, int marginBottom,
                      const QRect& displayPhysical, int scalePercent) {
    if (scalePercent < 1) scalePercent = 100;
    const std::int64_t right = std::int64_t(workLogical.x()) + workLogical.width();
    const std::int64_t bottom = std::int64_t(workLogical.y()) + workLogical.height();
    // The margins are added, so positive values push the bar right and down, and the clamp below
    // pulls it back to the display edge.
    const std::int64_t x = right - BarDesignWidthLogical + marginRight;
    const std::int64_t y = bottom - BarDesignHeightLogical + marginBottom;
    const std::int64_t displayRight = std::int64_t(displayPhysical.x()) + displayPhysical.width();
    const std::int64_t displayBottom = std::int64_t(displayPhysical.y()) + displayPhysical.height();
    // The work area's x and y serve as the mapping origin, while the display rectangle supplies
    // the physical bounds.
    return {ToInt(KeepInside(x, BarDesignWidthLogical, displayPhysical.x(), displayRight, workLogical.x(),
                             scalePercent)),
            ToInt(KeepInside(y, BarHeightLogical, displayPhysical.y(), displayBottom, workLogical.y(),
                             scalePercent))};
}

QRect BarPhysicalRect(const QPoint& topLeftLogical, const QPoint& originPhysical, int scalePercent) {
    const std::int64_t left = ToPhysical(topLeftLogical.x(), originPhysical.x(), scalePercent);
    const std::int64_t top = ToPhysical(topLeftLogical.y(), originPhysical.y(), scalePercent);
    // The right and bottom edges are mapped on their own and the size is taken as the difference,
    // so the edges are exactly the mapped logical edges under truncation.
    const std::int64_t right = ToPhysical(std::int64_t(topLeftLogical.x()) + BarDesignWidthLogical,
                                          originPhysical.x(), scalePercent);
    const std::int64_t bottom =
        ToPhysical(std::int64_t(topLeftLogical.y()) + BarHeightLogical, originPhysical.y(), scalePercent);
    return {ToInt(left), ToInt(top), ToInt(right - left), ToInt(bottom - top)};
}

TRowSlots RowLayout(double mainX, bool quadrix, bool checkin, bool team) {
    // Each visible button takes the current x and moves the next slot 70 units left. Example:
    // mainX 486 with only check-in and team visible gives Checkin 416 and Team 346.
    int x = int(std::trunc(mainX - BarButtonSideLogical));
    TRowSlots row;
    const auto place = [&x](bool visible, std::optional<int>& slot) {
        if (!visible) return;
        slot = x;
        x -= BarButtonSideLogical;
    };
    place(quadrix, row.Quadrix);
    place(checkin, row.Checkin);
    place(team, row.Team);
    return row;
}

double MainImageScale(int scalePercent) {
    // 300 and above gives 3.0, 200 to 299 gives 2.0, 150 to 199 gives 1.5, and anything lower,
    // zero or negative included, gives 1.0.
    if (scalePercent > 299) return 3.0;
    if (scalePercent > 199) return 2.0;
    if (scalePercent > 149) return 1.5;
    return 1.0;
}

bool DragStarts(double x, double y, int startX, int startY) {
    // Each axis is tested alone and strictly: 6 units on x with none on y starts a drag, exactly 5
    // does not.
    return std::abs(x - startX) > DragThresholdLogical || std::abs(y - startY) > DragThresholdLogical;
}

TFadeStep FadeStep(int idleTicks, bool pointerOver) {
    // Hovering resets the idle count to zero and shows the buttons fully opaque.
    if (pointerOver) return {0, 1.0};
    const int e = idleTicks;
    double opacity;
    if (e < FadeOpaqueTicks)
        opacity = 1.0;
    else if (e > FadeLastTick)
        opacity = FadedOpacity;
    else
        opacity = (FadeLastTick + 1 - e) / 10.0 + FadedOpacity;
    return {e + 1, opacity};
}

bool TRoomPoll::Tick(bool windowFound, bool delivered, LRESULT answer) {
    // A missing window marks the program not running at once and leaves the miss count as it was.
    if (!windowFound) return Set(false);
    // Only a delivered answer other than ROOM_STATUS_NONE resets the misses and refreshes
    // RoomWantsCheckin; anything else adds one miss.
    if (delivered && answer != ROOM_STATUS_NONE) {
        RoomMisses = 0;
        RoomWantsCheckin = answer == ROOM_STATUS_CHECKIN;
    } else {
        ++RoomMisses;
    }
    // Running means fewer than 10 misses in a row; the starting count of 100 keeps it not running
    // until the first real answer.
    return Set(RoomMisses < RoomMissesForGone);
}

bool TRoomPoll::Set(bool alive) {
    // Only the change from running to not running returns true; an unchanged state and the change
    // to running both return false.
    if (alive == RoomAlive) return false;
    RoomAlive = alive;
    return !alive;
}

bool CheckinVisible(bool hasRoom, const TRoomPoll& poll) {
    // The check-in button shows while the program counts as not running, or when its last answer
    // asked for check-in.
    return hasRoom && (!poll.RoomAlive || poll.RoomWantsCheckin);
}

std::optional<TSlideShowKind> SlideShowKindOfTitle(const QString& title) {
    // The title as the buffer holds it: at most 255 characters.
    const QString read = title.left(SlideTitleBufferChars - 1);
    // Both prefixes must match case-sensitively from the title's first character; the PowerPoint
    // prefix is tried first.
    if (read.startsWith(QString::fromUtf8(PowerPointTitlePrefix), Qt::CaseSensitive)) return skPowerPoint;
    if (read.startsWith(QString::fromUtf8(WpsTitlePrefix), Qt::CaseSensitive)) return skWps;
    return std::nullopt;
}
