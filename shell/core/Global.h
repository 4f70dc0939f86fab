#pragma once
// The program-wide registered message and the one date/time text form of the program.
#include "platform/WinTypes.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// Identifier of the message registered as "WM_ZELMO_RUD": set once at start-up, before
// anything else runs; a second copy of the program broadcasts it.
extern UINT WM_ZELMO_RUD;
inline constexpr const char* ZelmoRudName = "WM_ZELMO_RUD";
// The single-instance marker carries the same name as the message.
inline constexpr const char* SingleInstanceMutexName = "WM_ZELMO_RUD";
// The notice a second copy shows before it ends.
inline constexpr const char* SecondInstanceText = "您已经起动了本程序!";
inline constexpr const char* SecondInstanceCaption = "提醒：禁止多次运行。";

// Dates and times as text, whatever the user's regional settings: "yyyy-MM-dd",
// "hh:mm:ss" (24-hour clock), and both joined by one blank.
QString FormatDate(const QDate& date);
QString FormatTime(const QTime& time);
QString FormatDateTime(const QDateTime& dateTime);
