/*
 * Builds and reads back the bus names of windows. EscapeBusPart reduces class and caption to
 * letters, digits and "_xx" hex escapes. WindowBusName joins them with the pid and serial behind
 * WindowBusPrefix. ParseWindowName and Unescape recover the class and caption from such a name.
 * RegisterWindowMessage derives a message number from the name's bytes alone, so programs agree on
 * it without any shared table.
 */
#include "platform/WindowNames.h"

#include <QByteArray>
#include <QRegularExpression>
#include <cstdint>

namespace {

QString Unescape(QStringView part) {
    QByteArray bytes;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part[i];
        // An underscore starts an escape only when two more characters follow and both are hex
        // digits; otherwise it is kept as a plain byte. Example: "a_41b" gives the bytes 'a',
        // 0x41, 'b'.
        if (c == '_' && i + 2 < part.size()) {
            bool ok = false;
            const int value = part.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(char(value));
                i += 2;
                continue;
            }
        }
        // Captured parts hold only ASCII letters, digits and '_', so taking each character as one
        // byte loses nothing.
        bytes.append(char(c.unicode()));
    }
    // Decoding as UTF-8 only at the end lets a character escaped as several "_xx" groups come back
    // whole.
    return QString::fromUtf8(bytes);
}

} // namespace

// org.rudsuite.W.c<class>.t<caption>.p<pid>n<serial>; escaped parts hold no '.', so the
// dots split it unambiguously.
bool ParseWindowName(const QString& name, TNameParts* parts) {
    // Compiled once; the pid and serial are checked for digits but not captured.
    static const QRegularExpression Pattern(
        QString("^%1c([A-Za-z0-9_]*)\\.t([A-Za-z0-9_]*)\\.p[0-9]+n[0-9]+$")
            .arg(QRegularExpression::escape(WindowBusPrefix)));
    const QRegularExpressionMatch m = Pattern.match(name);
    if (!m.hasMatch()) return false;
    if (parts) {
        parts->ClassEscaped = m.captured(1);
        parts->CaptionEscaped = m.captured(2);
    }
    return true;
}

QString EscapeBusPart(const QString& text) {
    static const char Hex[] = "0123456789abcdef";
    QString out;
    // Works per UTF-8 byte, so a non-ASCII character becomes several escapes, and '_' itself is
    // escaped, which keeps unescaping unambiguous. Example: "a b" becomes "a_20b".
    for (const char ch : text.toUtf8()) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
            out += QChar(b);
        } else {
            out += '_';
            out += QChar(Hex[b >> 4]);
            out += QChar(Hex[b & 15]);
        }
    }
    return out;
}

QString WindowBusName(const QString& cls, const QString& caption, qint64 pid, int serial) {
    return QString("%1c%2.t%3.p%4n%5")
        .arg(WindowBusPrefix, EscapeBusPart(cls), EscapeBusPart(caption))
        .arg(pid)
        .arg(serial);
}

QString WindowClassOf(const HWND& wnd) {
    TNameParts parts;
    return ParseWindowName(wnd.Name, &parts) ? Unescape(parts.ClassEscaped) : QString();
}

QString WindowCaptionOf(const HWND& wnd) {
    TNameParts parts;
    return ParseWindowName(wnd.Name, &parts) ? Unescape(parts.CaptionEscaped) : QString();
}

UINT RegisterWindowMessage(const QString& name) {
    constexpr std::uint32_t FnvOffsetBasis = 2166136261u;
    constexpr std::uint32_t FnvPrime = 16777619u;
    constexpr UINT FirstRegisteredMessage = 0xC000;
    constexpr std::uint32_t RegisteredMessageRange = 0x4000;
    std::uint32_t hash = FnvOffsetBasis;
    for (const char ch : name.toUtf8()) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= FnvPrime;
    }
    // The modulo keeps results in 0xC000..0xFFFF; different names may share a number.
    return FirstRegisteredMessage + hash % RegisteredMessageRange;
}
