#pragma once
// Text rules of the whole program: blank tests, the one date/time text form, the system's
// code page, the UTF-16 bytes of data-copy messages, and the program's trace.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QTime>

#include <string>
#include <tuple>
#include <type_traits>

// The program's trace: what the network did with over-cap connections, failed accepts and
// controller texts, the displays found at start. It is off unless asked for, through Qt's
// logging rules: QT_LOGGING_RULES="rudshell.trace.debug=true" prints it on standard error.
Q_DECLARE_LOGGING_CATEGORY(RudTrace)

// Writes one trace line (a trailing line break of the text is dropped: every line gets one).
void Trace(const QString& text);

namespace tracedetail {
// printf arguments: texts are held as UTF-8 while the line is formatted, numbers pass as they are.
inline QByteArray Hold(const QString& text) {
    return text.toUtf8();
}
inline QByteArray Hold(const std::string& text) {
    return QByteArray::fromStdString(text);
}
inline QByteArray Hold(const QByteArray& text) {
    return text;
}
inline QByteArray Hold(const char* text) {
    return QByteArray(text ? text : "(null)");
}
template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>> T Hold(T value) {
    return value;
}
inline const char* Raw(const QByteArray& held) {
    return held.constData();
}
template <class T> T Raw(T value) {
    return value;
}
} // namespace tracedetail

// A trace line from a printf format; formatted only while the trace is on.
template <class... Args> void TraceFmt(const char* format, const Args&... args) {
    if (!RudTrace().isDebugEnabled()) return;
    if constexpr (sizeof...(Args) == 0) {
        Trace(QString::fromUtf8(format));
    } else {
        const auto held = std::make_tuple(tracedetail::Hold(args)...);
        std::apply([format](const auto&... h) { Trace(QString::asprintf(format, tracedetail::Raw(h)...)); },
                   held);
    }
}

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
