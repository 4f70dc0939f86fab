/*
 * Builds and caches the attached displays from the platform's monitor list, one shared record per
 * monitor. The first reader builds the cache lazily, and RefreshDisplays replaces all four lists
 * together. Each secondary display is sorted by shape and height into the combined, alone or huge
 * list. The rect getters turn a record's physical size into logical units through its scale
 * percent.
 */
#include "core/ZoDisplay.h"

#include "core/Text.h"
#include "platform/Displays.h"
#include "platform/Guard.h"

#include <cmath>
#include <limits>

namespace {

constexpr double BaseDpi = 96.0;
// A secondary display higher than this goes to HugeDisplays.
constexpr int AloneMaxHeightPx = 1200;
// The shape limit between "alone" and "combined" displays: 16:9.
constexpr std::int64_t WideAspectW = 16;
constexpr std::int64_t WideAspectH = 9;

struct TDisplayLists {
    TDisplayList All, Alone, Comb, Huge;
};

// Main thread only, like every reader: no lock.
TDisplayLists& Lists() {
    static TDisplayLists lists;
    return lists;
}
bool& Built() {
    static bool built = false;
    return built;
}

TDisplayLists Enumerate() {
    TDisplayLists lists;
    int index = 0;
    for (const TMonitorFacts& facts : EnumerateMonitors()) {
        auto entry = std::make_shared<TDisplayEntry>();
        entry->Index = ++index;
        entry->DeviceName = facts.DeviceName;
        entry->IsPrimary = facts.IsPrimary;
        entry->ScalePercent = ScalePercentFromDpi(facts.LogicalDpi);
        entry->MonitorRect = facts.Monitor;
        entry->WorkRect = facts.Work;
        TraceFmt("Monitor Device: %s LeftTop:%d,%d \n", entry->DeviceName, facts.Monitor.left(),
                 facts.Monitor.top());
        TDisplayPtr record = std::move(entry);
        lists.All.push_back(record);
        if (record->IsPrimary) continue;
        const std::int64_t width = record->MonitorRect.width(), height = record->MonitorRect.height();
        // Cross-multiplied in 64 bits, so there is no division and no overflow. 2560x1080 gives
        // 23040 > 17280, wider than 16:9, so it is combined. 1920x1080 gives 17280 = 17280, not
        // wider, and 1080 ≤ 1200, so it is alone.
        if (width * WideAspectH > height * WideAspectW)
            lists.Comb.push_back(record);
        else if (height <= AloneMaxHeightPx)
            lists.Alone.push_back(record);
        else
            lists.Huge.push_back(record);
    }
    // A lone secondary display of ordinary shape serves where a large one would.
    if (lists.Alone.size() == 1 && lists.Comb.empty() && lists.Huge.empty()) {
        // A single 1920x1080 secondary display, with no other secondary, ends up in Huge rather
        // than Alone.
        lists.Huge.push_back(lists.Alone.front());
        lists.Alone.clear();
    }
    return lists;
}

const TDisplayLists& EnsureBuilt() {
    if (!Built()) {
        Lists() = Enumerate();
        Built() = true;
    }
    return Lists();
}

QRect ToLogicalRect(const QRect& physical, int scalePercent) {
    // A scale below 1 would divide by zero or flip the sign, so it counts as 100 and the size is
    // kept.
    if (scalePercent < 1) scalePercent = 100;
    // A width of 3840 at 150 percent gives 3840*100/150 = 2560.
    return QRect(physical.left(), physical.top(), int(std::int64_t(physical.width()) * 100 / scalePercent),
                 int(std::int64_t(physical.height()) * 100 / scalePercent));
}

} // namespace

const TDisplayList& Displays() {
    return EnsureBuilt().All;
}
const TDisplayList& AloneDisplays() {
    return EnsureBuilt().Alone;
}
const TDisplayList& CombDisplays() {
    return EnsureBuilt().Comb;
}
const TDisplayList& HugeDisplays() {
    return EnsureBuilt().Huge;
}

void RefreshDisplays() {
    // Records are shared: whoever still holds an old one keeps it alive and unchanged.
    Lists() = Enumerate();
    Built() = true;
}

TDisplayPtr GetPrimaryDisplay() {
    for (const TDisplayPtr& entry : Displays())
        if (entry->IsPrimary) return entry;
    // Reached when the list is empty or no record is marked primary.
    throw AppException(QString());
}

QRect GetDisplayRect(const TDisplayEntry& entry) {
    return ToLogicalRect(entry.MonitorRect, entry.ScalePercent);
}

QRect GetDisplayWorkRect(const TDisplayEntry& entry) {
    return ToLogicalRect(entry.WorkRect, entry.ScalePercent);
}

int ScalePercentFromDpi(double dpi) {
    // 144 dpi gives trunc(144/96*100) = 150.
    const double percent = std::trunc(dpi / BaseDpi * 100.0);
    // Zero, negative or garbage: the DPI could not be read.
    if (!(percent >= 1.0) || percent > double(std::numeric_limits<int>::max())) return 100;
    return int(percent);
}
