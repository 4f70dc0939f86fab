/*
 * Walks a top-down stacking list past the bar's own entry and returns the first viewable, unowned
 * window whose title names a slide-show kind.
 */
#include "shell/bar/SlideShow.h"

TXWindow FindSlideShowIn(const std::vector<TStackEntry>& topDown, TXWindow bar, TSlideShowKind* kind) {
    bool below = false;
    for (const TStackEntry& entry : topDown) {
        if (!below) {
            // Every entry above the bar, and the bar itself, is skipped.
            below = entry.Window == bar;
            continue;
        }
        if (!entry.Viewable || entry.Owned) continue;
        if (entry.Title.isEmpty()) continue;
        if (const auto found = SlideShowKindOfTitle(entry.Title)) {
            if (kind) *kind = *found;
            return entry.Window;
        }
    }
    return 0;
}
