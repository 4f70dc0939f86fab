// The compact JSON text the streaming module and the controller read.
#include "net/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

TEST(JsonWriter, EscapesQuoteBackslashSolidusAndControlCharacters) {
    struct Case {
        QString Text;
        QString Json;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("\"\"")},
        {QStringLiteral("a\"b"), QStringLiteral("\"a\\\"b\"")},
        {QStringLiteral("a\\b"), QStringLiteral("\"a\\\\b\"")},
        {QStringLiteral("rtsp://10.0.0.21:5000/"), QStringLiteral("\"rtsp:\\/\\/10.0.0.21:5000\\/\"")},
        {QStringLiteral("\b\t\n\f\r"), QStringLiteral("\"\\b\\t\\n\\f\\r\"")},
        {QString(QChar(0x01)) + QChar(0x1F), QStringLiteral("\"\\u0001\\u001F\"")},
        // Outside ASCII, and DEL, as they are.
        {QStringLiteral("3 组é") + QChar(0x7F), QStringLiteral("\"3 组é") + QChar(0x7F) + QLatin1Char('"')},
        {QStringLiteral("'<>&"), QStringLiteral("\"'<>&\"")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonQuote(c.Text), c.Json) << c.Text.toStdString();
}

TEST(JsonWriter, KeepsMembersInTheOrderAddedWithoutWhiteSpace) {
    // "scene" before "mode" before "screens": a sorting writer would put "mode" first.
    const QString text = TJsonObject()
                             .AddPair(QStringLiteral("scene"), QStringLiteral("1,2,10"))
                             .AddPair(QStringLiteral("mode"), QStringLiteral("idle"))
                             .AddPair(QStringLiteral("screens"), QString())
                             .ToString();
    EXPECT_EQ(text, QStringLiteral("{\"scene\":\"1,2,10\",\"mode\":\"idle\",\"screens\":\"\"}"));
    // 45 is the sum of braces, quotes, colons, commas and the three names and values, so no white
    // space was added anywhere: 1 + 7 + 1 + 8 + 1 + 6 + 1 + 6 + 1 + 9 + 1 + 2 + 1 = 45.
    EXPECT_EQ(text.size(), 45);
    EXPECT_EQ(TJsonObject().ToString(), QStringLiteral("{}"));
    EXPECT_EQ(TJsonArray().ToString(), QStringLiteral("[]"));
}

TEST(JsonWriter, TeamAndStreamListsAsTheStreamingModuleReadsThem) {
    TJsonArray teams;
    teams.Add(TJsonObject().AddPair("ip", "10.0.0.21").AddPair("name", QStringLiteral("1 组")));
    teams.Add(TJsonObject().AddPair("ip", "10.0.0.23").AddPair("name", QStringLiteral("3 组")));
    const QString teamText = teams.ToString();
    EXPECT_EQ(teamText, QStringLiteral("[{\"ip\":\"10.0.0.21\",\"name\":\"1 组\"},"
                                       "{\"ip\":\"10.0.0.23\",\"name\":\"3 组\"}]"));
    // Each object is 31 UTF-16 units ("组" is one unit), so two objects, a comma and the brackets
    // make 65 units, or 130 bytes.
    EXPECT_EQ(teamText.size() * 2, 130); // cbData of the data-copy message
    EXPECT_EQ(teams.Count(), 2);

    TJsonArray streams;
    // Add returns the array itself, which lets the two strings be chained.
    streams.Add("rtsp://10.0.0.21:5000/").Add("rtsp://10.0.0.23:5000/");
    EXPECT_EQ(streams.ToString(),
              QStringLiteral("[\"rtsp:\\/\\/10.0.0.21:5000\\/\",\"rtsp:\\/\\/10.0.0.23:5000\\/\"]"));
}

TEST(JsonWriter, EveryTextReadsBackThroughAJsonParser) {
    // Whatever goes in, the text stays valid JSON holding the same string.
    QString all;
    // Every code unit up to 0xFF covers all control characters, quote, backslash, solidus, DEL and
    // Latin-1; the emoji after it adds a surrogate pair that must survive as two units.
    for (char16_t u = 0; u < 0x100; ++u)
        all += QChar(u);
    all += QStringLiteral("组\U0001F600");
    TJsonArray array;
    // Using the same string as both key and value checks that member names are escaped like
    // values.
    array.Add(all).Add(TJsonObject().AddPair(all, all));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(array.ToString().toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(doc.array().at(0).toString(), all);
    EXPECT_EQ(doc.array().at(1).toObject().value(all).toString(), all);
}
