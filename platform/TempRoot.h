#pragma once
// The private per-user temporary root: $XDG_RUNTIME_DIR/rudshell/ when that variable names
// a usable folder, else <tmp>/rudshell-<uid>/ (<tmp> is /tmp unless TMPDIR says otherwise).
// A runtime folder that is missing or cannot take our folder (not writable, not a folder)
// sends us to the second place. The folder is created with mode 0700; one that exists but
// is a link, not a folder, or not owned by the user is refused (empty result) and never
// replaced by the other place: someone put it there. Ends in '/'.
#include <QString>

QString PrivateTempRoot();
