#include "core/Text.h"

#include <QLocale>
#include <QStringDecoder>

namespace {
constexpr const char* DateFormat = "yyyy-MM-dd";
constexpr const char* TimeFormat = "hh:mm:ss";
} // namespace

bool IsZeroOrBlank(const QString& text) {
    if (text == QLatin1String("0")) return true;
    // Blanks are the characters up to the space, control characters included; other white
    // space (the ideographic space among them) counts as text.
    for (QChar ch : text)
        if (ch.unicode() > u' ') return false;
    return true;
}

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

QString DecodeAnsiText(const QByteArray& bytes) {
    QStringDecoder decoder(AnsiCodePage);
    if (!decoder.isValid()) return QString::fromLocal8Bit(bytes);
    return decoder.decode(bytes);
}
