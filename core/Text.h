#pragma once
// Text rules of the whole program: blank tests, the one date/time text form, the system's
// code page, the UTF-16 bytes of data-copy messages, trace hooks.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// Diagnostic hooks: they write nothing.
template <class... Args> inline void TraceFmt(const char*, Args&&...) {}
inline void Trace(const QString&) {}

// "0", or nothing but blanks (characters up to the space).
bool IsZeroOrBlank(const QString& text);

// Dates and times as text, whatever the user's regional settings: "yyyy-MM-dd",
// "hh:mm:ss" (24-hour clock), and both joined by one blank.
QString FormatDate(const QDate& date);
QString FormatTime(const QTime& time);
QString FormatDateTime(const QDateTime& dateTime);

// 8-bit text from the suite's Windows side (controller frames, update lists) is in the
// Chinese code page the suite was made for, whatever the locale here.
constexpr const char* AnsiCodePage = "GBK";
// Decodes such text; the locale's 8-bit code page only where no GBK codec exists.
QString DecodeAnsiText(const QByteArray& bytes);

// The text as UTF-16 little-endian code units without a terminator: the payload of a
// data-copy message to a sibling program (2 bytes per code unit, whatever the host's order).
QByteArray Utf16LeBytes(const QString& text);
