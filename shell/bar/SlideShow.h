#pragma once
// Slide shows are other vendors' windows, known only by their titles: the bar looks for one
// below itself in the stacking order and pages it back with the Left key (the key both kinds
// of slide show page back with). The desktop itself (stacking, titles, focus, keys) is
// platform/X11Desktop.h; the rules of which window counts are here.
#include "platform/X11Desktop.h"
#include "shell/bar/BarRules.h"

#include <vector>

// The bar's name for a window of the desktop.
using TXWindow = TXWindowId;

// The first slide show below bar in a list ordered from the top down: viewable, without an
// owner, with a slide-show title. 0 when bar is not in the list or none is below it.
TXWindow FindSlideShowIn(const std::vector<TStackEntry>& topDown, TXWindow bar, TSlideShowKind* kind);
