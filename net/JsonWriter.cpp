/*
 * Builds compact JSON text by appending to strings. JsonQuote escapes a text and wraps it in
 * quotation marks. TJsonObject adds quoted name and value pairs in call order, and TJsonArray adds
 * quoted strings or the finished text of an object. Each puts commas only between entries, and its
 * ToString adds the braces or brackets around what has been collected.
 */
#include "net/JsonWriter.h"

namespace {

constexpr char16_t FirstPrintable = 0x20;
constexpr char HexDigits[] = "0123456789ABCDEF";

void AppendEscaped(QString& out, const QString& text) {
    // Only a lower bound: escapes may make the text grow beyond it.
    out.reserve(out.size() + text.size() + 2);
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'/':
            out += QLatin1String("\\/");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        default:
            if (u < FirstPrintable) {
                out += QLatin1String("\\u00");
                out += QLatin1Char(HexDigits[(u >> 4) & 0xF]);
                out += QLatin1Char(HexDigits[u & 0xF]);
            } else {
                out += ch;
            }
        }
    }
}

} // namespace

QString JsonQuote(const QString& text) {
    QString out;
    out += QLatin1Char('"');
    AppendEscaped(out, text);
    out += QLatin1Char('"');
    return out;
}

TJsonObject& TJsonObject::AddPair(const QString& name, const QString& value) {
    // A comma goes before every pair except the first, judged by whether any pair was written
    // before.
    if (!Members.isEmpty()) Members += QLatin1Char(',');
    Members += JsonQuote(name);
    Members += QLatin1Char(':');
    Members += JsonQuote(value);
    return *this;
}

QString TJsonObject::ToString() const {
    return QLatin1Char('{') + Members + QLatin1Char('}');
}

void TJsonArray::Append(const QString& element) {
    // Items counts the elements already written, so a comma precedes each element after the first.
    if (Items > 0) Elements += QLatin1Char(',');
    Elements += element;
    ++Items;
}

TJsonArray& TJsonArray::Add(const QString& value) {
    Append(JsonQuote(value));
    return *this;
}

TJsonArray& TJsonArray::Add(const TJsonObject& object) {
    Append(object.ToString());
    return *this;
}

QString TJsonArray::ToString() const {
    return QLatin1Char('[') + Elements + QLatin1Char(']');
}
