#pragma once
// Reading the window bus names org.rudsuite.W.c<class>.t<caption>.p<pid>n<serial> (internal to
// the window bus; the public side is in WindowBus.h).
#include <QString>

struct TNameParts {
    QString ClassEscaped;
    QString CaptionEscaped;
};

// False when name is no window's name; parts may be null.
bool ParseWindowName(const QString& name, TNameParts* parts);
