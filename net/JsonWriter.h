#pragma once
// Compact JSON text as the streaming module and the remote controller read it: members in
// the order they were added, no white space between tokens, characters outside ASCII as
// they are, and the quotation mark, the backslash and the solidus escaped with a
// backslash, as are backspace, tab, line feed, form feed and carriage return (b, t, n, f,
// r); other control characters become \u00XX. QJsonDocument sorts the keys of an object
// and leaves the solidus alone, so it cannot write these texts.
#include <QString>

// text as a JSON string, with its quotation marks.
QString JsonQuote(const QString& text);

// An object of string members.
class TJsonObject {
public:
    TJsonObject& AddPair(const QString& name, const QString& value);
    bool IsEmpty() const { return Members.isEmpty(); }
    QString ToString() const;

private:
    QString Members; // "name":"value",... without the braces
};

// An array of strings and objects.
class TJsonArray {
public:
    TJsonArray& Add(const QString& value);
    TJsonArray& Add(const TJsonObject& object);
    int Count() const { return Items; }
    QString ToString() const;

private:
    void Append(const QString& element);
    QString Elements; // without the brackets
    int Items = 0;
};
