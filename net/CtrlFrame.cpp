/*
 * Turns controller frames into checked commands, and builds the state frames sent back.
 * ReadCtrlCommand reads the length through the caller's readExact and refuses bad lengths. It then
 * takes in the text chunk by chunk and hands it to ParseCtrlCommand. That function decodes the
 * code page, parses the JSON and, for share and contrast only, reads "screens" through
 * WholeNumber, ParseTeamNumber and SplitScreensText. Going the other way, BuildCtrlStateText makes
 * the state text and MakeCtrlFrame puts its length in front.
 */
#include "net/CtrlFrame.h"

#include "core/Text.h"
#include "net/ClassroomState.h"
#include "net/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The text of a frame is read in pieces of this size.
constexpr qsizetype CtrlReadChunkBytes = 64 * 1024;

bool Fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

// A JSON number that is a whole 32-bit value (3 and 3.0 alike).
bool WholeNumber(double value, std::int32_t& out) {
    // NaN, infinities and fractions fail, as does anything beyond the 32-bit range: 3.5 and
    // 2147483648.0 are refused, while -2147483648.0 passes.
    if (!std::isfinite(value) || std::trunc(value) != value ||
        value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

bool IsSeparatorBlank(QChar ch) {
    // NUL is not a blank, so it is left to the item loop, which stops on it.
    return ch.unicode() >= 1 && ch.unicode() <= u' ';
}

} // namespace

// Any other word gives 0, which ParseCtrlCommand treats as a command that changes nothing.
std::int32_t CtrlModeOfWord(const QString& word) {
    if (word == QLatin1String(CtrlWordIdle)) return smIdle;
    if (word == QLatin1String(CtrlWordTeach)) return smTeach;
    if (word == QLatin1String(CtrlWordShare)) return smShare;
    if (word == QLatin1String(CtrlWordContrast)) return smContrast;
    return 0;
}

QString CtrlWordOfMode(std::int32_t mode) {
    switch (mode) {
    case smIdle:
        return QLatin1String(CtrlWordIdle);
    case smTeach:
        return QLatin1String(CtrlWordTeach);
    case smShare:
        return QLatin1String(CtrlWordShare);
    case smContrast:
        return QLatin1String(CtrlWordContrast);
    default:
        return QString();
    }
}

// The magnitude is built in 64 bits and checked after each digit, so it never passes 10*Limit+9
// and cannot overflow. On failure, value is left untouched.
bool ParseTeamNumber(const QString& text, std::int32_t& value) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // An empty text or a bare sign is no number.
    if (i == text.size()) return false;
    std::int64_t magnitude = 0;
    constexpr std::int64_t Limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9') return false;
        magnitude = magnitude * 10 + (u - u'0');
        if (magnitude > Limit) return false;
    }
    // Limit is accepted only when negative: "-2147483648" passes and "2147483648" fails.
    if (!negative && magnitude == Limit) return false;
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

QStringList SplitScreensText(const QString& text) {
    // The comma-text rule of the controller's list: leading blanks skipped, an item runs up
    // to a blank or a comma, a quoted item up to its closing quote (a doubled quote is one
    // quote), blanks after an item skipped, a comma followed by the end adds an empty item.
    QStringList items;
    const qsizetype n = text.size();
    // Reading past the end gives NUL, so looking ahead at p+1 needs no bounds check.
    auto at = [&](qsizetype i) -> char16_t { return i < n ? text[i].unicode() : u'\0'; };
    qsizetype p = 0;
    while (p < n && IsSeparatorBlank(text[p]))
        ++p;
    while (p < n && at(p) != u'\0') {
        QString item;
        // A quoted item that never closes takes the rest of the text. For example, "a""b", 3 gives
        // the items a"b and 3.
        if (at(p) == u'"') {
            ++p;
            while (p < n) {
                if (at(p) == u'"') {
                    if (at(p + 1) == u'"') {
                        item += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p];
                ++p;
            }
        } else {
            const qsizetype start = p;
            // An unquoted item stops at any character up to space (NUL included) or at a comma. In
            // "1,,2", the second item stops at once and comes out empty.
            while (p < n && at(p) > u' ' && at(p) != u',')
                ++p;
            item = text.mid(start, p - start);
        }
        items << item;
        while (p < n && IsSeparatorBlank(text[p]))
            ++p;
        // "1," gives "1" and "". Blanks after the comma are skipped before the next item.
        if (at(p) == u',') {
            if (p + 1 >= n || at(p + 1) == u'\0') items << QString();
            do
                ++p;
            while (p < n && IsSeparatorBlank(text[p]));
        }
    }
    return items;
}

bool ParseCtrlCommand(const QByteArray& frameText, TCtrlCommand& command, QString* error) {
    // The command is reset first and filled only once every check has passed, so a failed parse
    // leaves it at its defaults.
    command = TCtrlCommand{};
    QJsonParseError parseError;
    // The GBK bytes are decoded and then re-encoded as UTF-8, since that is what Qt's JSON parser
    // reads.
    const QJsonDocument doc = QJsonDocument::fromJson(DecodeAnsiText(frameText).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return Fail(error, QStringLiteral("not a JSON object"));
    const QJsonObject object = doc.object();
    const QJsonValue mode = object.value(QLatin1String(CtrlKeyMode));
    if (mode.isUndefined()) return Fail(error, QStringLiteral("no \"mode\""));
    TCtrlCommand parsed;
    // A mode that is not a string counts as 0. Idle, teach and unknown words succeed without
    // "screens" ever being looked at.
    parsed.Mode = mode.isString() ? CtrlModeOfWord(mode.toString()) : 0;
    if (parsed.Mode != smShare && parsed.Mode != smContrast) {
        command = parsed;
        return true;
    }
    const QJsonValue screens = object.value(QLatin1String(CtrlKeyScreens));
    if (screens.isUndefined()) return Fail(error, QStringLiteral("no \"screens\""));
    // Share wants exactly one number, given as a JSON number or a numeric string. Contrast also
    // accepts comma text; there "" gives an empty set, which clears it, and duplicates collapse.
    if (parsed.Mode == smShare) {
        const bool ok = screens.isDouble()   ? WholeNumber(screens.toDouble(), parsed.SyncScreen)
                        : screens.isString() ? ParseTeamNumber(screens.toString(), parsed.SyncScreen)
                                             : false;
        if (!ok) return Fail(error, QStringLiteral("\"screens\" is no team number"));
    } else if (screens.isDouble()) {
        std::int32_t num = 0;
        if (!WholeNumber(screens.toDouble(), num))
            return Fail(error, QStringLiteral("\"screens\" is no team number"));
        parsed.CompareSet.insert(num);
    } else if (screens.isString()) {
        for (const QString& item : SplitScreensText(screens.toString())) {
            std::int32_t num = 0;
            if (!ParseTeamNumber(item, num))
                return Fail(error, QStringLiteral("\"screens\" holds an item that is no team number"));
            parsed.CompareSet.insert(num);
        }
    } else {
        return Fail(error, QStringLiteral("\"screens\" is no list of team numbers"));
    }
    command = std::move(parsed);
    return true;
}

TCtrlReadResult ReadCtrlCommand(const TCtrlReadExact& readExact, TCtrlCommand& command, QString* error,
                                QString* text) {
    unsigned char lengthBytes[CtrlLengthBytes];
    // Ended is returned both when the four length bytes never arrive and when the body stops
    // short.
    if (!readExact(reinterpret_cast<char*>(lengthBytes), sizeof lengthBytes)) return TCtrlReadResult::Ended;
    // The bytes 00 00 01 00 give 256. Any first byte from 0x80 up gives a negative length, which
    // is refused.
    const std::int32_t length = static_cast<std::int32_t>(
        (std::uint32_t{lengthBytes[0]} << 24) | (std::uint32_t{lengthBytes[1]} << 16) |
        (std::uint32_t{lengthBytes[2]} << 8) | std::uint32_t{lengthBytes[3]});
    // A length of 0 is let through; the empty text then fails as "not a JSON object" and comes
    // back as BadCommand.
    if (length < 0 || length > MaxCtrlFrameBytes) {
        if (error) *error = QStringLiteral("frame length %1 refused").arg(length);
        return TCtrlReadResult::BadLength;
    }
    // Memory grows with the bytes that really arrive, never with what the length merely
    // announces.
    QByteArray bytes;
    for (qsizetype have = 0; have < length;) {
        // A length of 150000 is read as 65536, 65536 and 18928 bytes.
        const qsizetype step = std::min<qsizetype>(length - have, CtrlReadChunkBytes);
        bytes.resize(have + step);
        if (!readExact(bytes.data() + have, static_cast<std::size_t>(step))) return TCtrlReadResult::Ended;
        have += step;
    }
    // The decoded text is handed back even when the command then fails, so the trace can show it.
    if (text) *text = DecodeAnsiText(bytes);
    return ParseCtrlCommand(bytes, command, error) ? TCtrlReadResult::Command : TCtrlReadResult::BadCommand;
}

QString BuildCtrlStateText(const std::vector<std::int32_t>& teams, std::int32_t mode, std::int32_t syncScreen,
                           const std::set<std::int32_t>& compareSet) {
    QStringList scene;
    for (const std::int32_t num : teams)
        scene << QString::number(num);
    QString screens;
    // Modes other than share and contrast send an empty "screens". Contrast lists the set in
    // ascending order: {3,1} gives "1,3".
    if (mode == smShare) {
        screens = QString::number(syncScreen);
    } else if (mode == smContrast) {
        QStringList compared;
        for (const std::int32_t num : compareSet)
            compared << QString::number(num);
        screens = compared.join(QLatin1Char(','));
    }
    return TJsonObject()
        .AddPair(QLatin1String(CtrlKeyScene), scene.join(QLatin1Char(',')))
        .AddPair(QLatin1String(CtrlKeyMode), CtrlWordOfMode(mode))
        .AddPair(QLatin1String(CtrlKeyScreens), screens)
        .ToString();
}

QByteArray MakeCtrlFrame(const QString& asciiText) {
    const QByteArray text = asciiText.toLatin1();
    // The length counts Latin-1 bytes, one per character, so it matches the text appended below.
    const auto length = static_cast<std::uint32_t>(text.size());
    QByteArray frame;
    frame.reserve(CtrlLengthBytes + text.size());
    // A 300-byte text gets the prefix 00 00 01 2C.
    frame.append(static_cast<char>(length >> 24));
    frame.append(static_cast<char>(length >> 16));
    frame.append(static_cast<char>(length >> 8));
    frame.append(static_cast<char>(length));
    frame.append(text);
    return frame;
}
