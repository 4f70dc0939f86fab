#pragma once
// The private per-user temporary root: $XDG_RUNTIME_DIR/rudshell/ when set, else
// <tmp>/rudshell-<uid>/. Created with mode 0700; refused (empty result) when it exists
// but is a link, not a folder, or not owned by the user. Ends in '/'.
#include <QString>

QString PrivateTempRoot();
