#include "core/Text.h"

#include <QLocale>
#include <QStringDecoder>

// Warnings and above only: the trace's debug lines stay off until a logging rule asks for them.
Q_LOGGING_CATEGORY(RudTrace, "rudshell.trace", QtWarningMsg)

void Trace(const QString& text) {
    QString line = text;
    if (line.endsWith(u'\n')) line.chop(1);
    qCDebug(RudTrace).noquote() << line;
}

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

QByteArray Utf16LeBytes(const QString& text) {
    QByteArray bytes(text.size() * qsizetype(sizeof(char16_t)), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        bytes[2 * i] = static_cast<char>(unit & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(unit >> 8);
    }
    return bytes;
}
