// Text rules: blanks, the Chinese code page, and traces that are written only when asked.
#include "core/Text.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(IsZeroOrBlank, Table) {
    struct Case {
        const char16_t* Text;
        bool Expected;
    } const cases[] = {
        {u"0", true},
        {u"", true},
        {u"   ", true},
        {u" \t \t", true},
        {u"\r\n\x01\x1f", true}, // control characters are blanks
        {u" 0", false},          // only the exact text "0" is zero
        {u"0 ", false},
        {u"00", false},
        {u"1", false},
        {u"-0", false},
        {u"\u3000", false}, // the ideographic space is text, not a blank
        {u"\u00a0", false}, // so is the no-break space
        {u" x ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsZeroOrBlank(QString::fromUtf16(c.Text)), c.Expected)
            << QString::fromUtf16(c.Text).toStdString();
}

TEST(DecodeAnsiText, ChineseCodePageWhateverTheLocale) {
    // "沐知桥" in GBK: these bytes are no valid UTF-8, so a locale decoder would garble them.
    EXPECT_EQ(DecodeAnsiText(QByteArray("\xe3\xe5\xd6\xaa\xc7\xc5")), QString::fromUtf8("沐知桥"));
    EXPECT_EQ(DecodeAnsiText("v%1 %s"), QString("v%1 %s"));
    EXPECT_EQ(DecodeAnsiText({}), QString());
}

// The trace's lines as Qt's message handler receives them.
QStringList TraceLines;
void CollectTrace(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (context.category && QByteArray(context.category) == "rudshell.trace") TraceLines << text;
}

TEST(Trace, SilentUntilALoggingRuleAsksThenFormatsEveryKindOfArgument) {
    TraceLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CollectTrace);
    TraceFmt("%s: %d\n", QStringLiteral("off"), 1);
    Trace(QStringLiteral("off"));
    EXPECT_TRUE(TraceLines.isEmpty()) << TraceLines.join('|').toStdString();

    QLoggingCategory::setFilterRules(QStringLiteral("rudshell.trace.debug=true"));
    TraceFmt("%s: connection from %s over the cap of %d closed\n", std::string("controller"),
             QStringLiteral("127.0.0.1"), 16);
    TraceFmt("Ctrl: %s\n", QStringLiteral("屏幕"));
    TraceFmt("%s, %s", "plain", QByteArray("bytes"));
    Trace(QStringLiteral("Tcp Exception\n"));
    QLoggingCategory::setFilterRules(QString());
    TraceFmt("off again %d", 2);
    qInstallMessageHandler(previous);

    EXPECT_EQ(TraceLines, (QStringList{"controller: connection from 127.0.0.1 over the cap of 16 closed",
                                       "Ctrl: 屏幕", "plain, bytes", "Tcp Exception"}));
}

} // namespace
