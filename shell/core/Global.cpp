#include "shell/core/Global.h"

#include <QLocale>

UINT WM_ZELMO_RUD = 0;

namespace {
constexpr const char* DateFormat = "yyyy-MM-dd";
constexpr const char* TimeFormat = "hh:mm:ss";
} // namespace

// The C locale: ASCII digits and the given separators, never the user's.
QString FormatDate(const QDate& date) {
    return QLocale::c().toString(date, DateFormat);
}
QString FormatTime(const QTime& time) {
    return QLocale::c().toString(time, TimeFormat);
}
QString FormatDateTime(const QDateTime& dateTime) {
    return FormatDate(dateTime.date()) + ' ' + FormatTime(dateTime.time());
}
