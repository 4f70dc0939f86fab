#pragma once
// The names of windows on the bus, org.rudsuite.W.c<class>.t<caption>.p<pid>n<serial>: made,
// read back, and the registered message numbers every program of the suite computes alike.
// Below the public WindowBus.h, which offers all of it.
#include "platform/WindowBusTypes.h"

#include <QString>

// ASCII letters and digits stay; every other UTF-8 byte becomes "_xx".
QString EscapeBusPart(const QString& text);
// The bus name a window of this class and caption gets in process pid with the serial n.
QString WindowBusName(const QString& cls, const QString& caption, qint64 pid, int serial);
// Class and caption decoded from the handle's bus name.
QString WindowClassOf(const HWND& wnd);
QString WindowCaptionOf(const HWND& wnd);
// 0xC000 + FNV-1a-32(UTF-8 name) mod 0x4000: the same number in every program.
UINT RegisterWindowMessage(const QString& name);

// The escaped parts of a window's bus name (internal to the window bus).
struct TNameParts {
    QString ClassEscaped;
    QString CaptionEscaped;
};

// False when name is no window's name; parts may be null.
bool ParseWindowName(const QString& name, TNameParts* parts);
