#include "shell/bar/BarRules.h"

#include "core/Suite.h"

#include <cmath>
#include <cstdlib>

namespace {
constexpr const char* PowerPointTitlePrefix = "PowerPoint";
constexpr const char* WpsTitlePrefix = "WPS演示 幻灯片放映";
} // namespace

int LogicalToPhysicalAt(int logical, int originPhysical, int scalePercent) {
    if (scalePercent < 1) scalePercent = 100;
    return originPhysical + int(std::int64_t(logical - originPhysical) * scalePercent / 100);
}

int PhysicalToLogicalAt(int physical, int originPhysical, int scalePercent) {
    if (scalePercent < 1) scalePercent = 100;
    return originPhysical + int(std::int64_t(physical - originPhysical) * 100 / scalePercent);
}

QPoint BarHomeLogical(const QRect& workLogical, int marginRight, int marginBottom) {
    const int right = workLogical.x() + workLogical.width();
    const int bottom = workLogical.y() + workLogical.height();
    return {right - BarDesignWidthLogical + marginRight, bottom - BarDesignHeightLogical + marginBottom};
}

QRect BarPhysicalRect(const QPoint& topLeftLogical, const QPoint& originPhysical, int scalePercent) {
    const int left = LogicalToPhysicalAt(topLeftLogical.x(), originPhysical.x(), scalePercent);
    const int top = LogicalToPhysicalAt(topLeftLogical.y(), originPhysical.y(), scalePercent);
    const int right =
        LogicalToPhysicalAt(topLeftLogical.x() + BarDesignWidthLogical, originPhysical.x(), scalePercent);
    const int bottom =
        LogicalToPhysicalAt(topLeftLogical.y() + BarHeightLogical, originPhysical.y(), scalePercent);
    return {left, top, right - left, bottom - top};
}

TRowSlots RowLayout(double mainX, bool quadrix, bool checkin, bool team) {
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
    if (scalePercent > 299) return 3.0;
    if (scalePercent > 199) return 2.0;
    if (scalePercent > 149) return 1.5;
    return 1.0;
}

bool DragStarts(double x, double y, int startX, int startY) {
    return std::abs(x - startX) > DragThresholdLogical || std::abs(y - startY) > DragThresholdLogical;
}

TFadeStep FadeStep(int idleTicks, bool pointerOver) {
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
    if (!windowFound) return Set(false);
    if (delivered && answer != ROOM_STATUS_NONE) {
        RoomMisses = 0;
        RoomWantsCheckin = answer == ROOM_STATUS_CHECKIN;
    } else {
        ++RoomMisses;
    }
    return Set(RoomMisses < RoomMissesForGone);
}

bool TRoomPoll::Set(bool alive) {
    if (alive == RoomAlive) return false;
    RoomAlive = alive;
    return !alive;
}

bool CheckinVisible(bool hasRoom, const TRoomPoll& poll) {
    return hasRoom && (!poll.RoomAlive || poll.RoomWantsCheckin);
}

std::optional<TSlideShowKind> SlideShowKindOfTitle(const QString& title) {
    // The title as the buffer holds it: at most 255 characters.
    const QString read = title.left(SlideTitleBufferChars - 1);
    if (read.startsWith(QString::fromUtf8(PowerPointTitlePrefix), Qt::CaseSensitive)) return skPowerPoint;
    if (read.startsWith(QString::fromUtf8(WpsTitlePrefix), Qt::CaseSensitive)) return skWps;
    return std::nullopt;
}
