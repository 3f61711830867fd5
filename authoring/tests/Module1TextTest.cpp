/*
 * Checks the text helpers: percent escaping and its inverse, name cleaning, time formatting and
 * parsing, and the user name lookup. Most tests run a table of inputs and expected results through
 * one function and print the input on failure. Two go further and feed one function's output to
 * its counterpart, so escaping with unescaping, and timecode formatting with parsing, must change
 * together. The user name test alters the process environment and puts it back at the end.
 */
#include "Module1.h"

#include "Automation.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

struct TextCase {
    QString input;
    QString expected;
};

TEST(EscapeText, EscapesAllButAsciiLettersAndDigits)
{
    // Units below 256 become "%" and two upper-case hex digits, higher ones "%u" and four.
    // Escaping goes by UTF-16 unit, so U+1F600 comes out as its two surrogates, "%uD83D%uDE00".
    const TextCase cases[] = {
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"a b&c", "a%20b%26c"},
        {"100%", "100%25"},
        {"\t", "%09"},
        {"\n", "%0A"},
        {QString(QChar(u'\0')), "%00"},
        {"-_.~", "%2D%5F%2E%7E"},
        {QStringLiteral("\u00E9"), "%E9"},
        {QStringLiteral("\u00A0"), "%A0"},
        {QStringLiteral("\u00FF"), "%FF"},
        {QStringLiteral("\u0100"), "%u0100"},
        {QStringLiteral("\u20AC"), "%u20AC"},
        {QStringLiteral("\U0001F600"), "%uD83D%uDE00"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(EscapeText(c.input), c.expected) << c.input.toStdString();
}

TEST(UnescapeText, DecodesBothFormsOnce)
{
    // Hex digits are read in either case, although EscapeText writes upper case.
    const TextCase cases[] = {
        {"", ""},
        {"a%20b%26c", "a b&c"},
        {"%u20AC", QStringLiteral("\u20AC")},
        {"%e9%E9", QStringLiteral("\u00E9\u00E9")},
        {"%u00e9", QStringLiteral("\u00E9")},
        // A decoded "%" starts no new sequence.
        {"%2541", "%41"},
        {"%2520", "%20"},
        {"plain", "plain"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(UnescapeText(c.input), c.expected) << c.input.toStdString();
}

TEST(UnescapeText, RefusesMalformedSequences)
{
    // Covers sequences cut off by the end of the text, digits that are not hex, an upper-case "U"
    // and a "%" followed by another "%". Each must throw; none may pass through as plain text.
    const QString cases[] = {"50%", "%G1", "%4", "%u12", "%u12G4", "%U20AC", "a%%41", "%u"};
    for (const QString& text : cases)
        EXPECT_THROW(UnescapeText(text), automation::Error) << text.toStdString();
}

TEST(UnescapeText, InvertsEscapeTextForEveryCodeUnit)
{
    QString everyLowUnit;
    // Builds all 256 units of the two-digit form, including NUL and "%" itself.
    for (char16_t u = 0; u < 256; ++u)
        everyLowUnit += QChar(u);
    // The third text already contains "%20" and "%u0041"; they survive because their "%" is itself
    // escaped to "%25". The fourth holds a surrogate pair, the highest unit and the first unit
    // that needs the long form.
    const QString texts[] = {
        everyLowUnit,
        QStringLiteral("caf\u00E9 \u00A0\u00FF\u00B0"),
        QStringLiteral("\u20AC 100% a+b=c & d<e> \"q\" 'a' %20 %u0041"),
        QStringLiteral("\U0001F600\uFFFF\u0100"),
        "line\r\nnext",
    };
    for (const QString& text : texts)
        EXPECT_EQ(UnescapeText(EscapeText(text)), text) << text.toStdString();
}

TEST(StripControlChars, RemovesLineBreaksNulsFormFeedsAndVerticalTabsInPlace)
{
    // The NUL is added as a QChar because a plain string literal would end at it.
    const TextCase cases[] = {
        {"a\r\nb\tc", "ab\tc"},
        {QStringLiteral("x") + QChar(u'\0') + "\f\vy\n\r", "xy"},
        {"\t tabs and spaces stay \t", "\t tabs and spaces stay \t"},
    };
    for (const TextCase& c : cases) {
        // The function edits its argument, so it gets a copy, and both the returned text and the
        // edited one are compared.
        QString text = c.input;
        EXPECT_EQ(StripControlChars(text), c.expected);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(MakeSafeName, RemovesPunctuationAndOptionallyUnderscoresSpaces)
{
    // Dots go too, so an extension merges into the name: "draft).ppt" becomes "draftppt". An
    // extension has to be added after cleaning. Tabs stay, and letters outside ASCII are kept.
    struct Case {
        QString input;
        bool underscores;
        QString expected;
    } const cases[] = {
        {"My: Talk (draft).ppt", false, "My Talk draftppt"},
        {"My: Talk (draft).ppt", true, "My_Talk_draftppt"},
        {"a-b_c d", false, "a-b_c d"},
        {"line\r\nbreak\ttab", false, "linebreak\ttab"},
        {QStringLiteral("\u00DCber \u00E9t\u00E9"), true,
         QStringLiteral("\u00DCber_\u00E9t\u00E9")},
        // Nothing usable is left: callers must refuse the empty result.
        {"~`!@#$%^&*()+={}[]|\\:;\"'<>,?/.", false, ""},
        {"...", true, ""},
    };
    for (const Case& c : cases) {
        QString name = c.input;
        EXPECT_EQ(MakeSafeName(name, c.underscores), c.expected) << c.input.toStdString();
        EXPECT_EQ(name, c.expected);
    }
}

TEST(PadTwo, PadsSingleDigits)
{
    // Two is a minimum width: 100 keeps its three digits.
    const std::pair<short, QString> cases[] = {
        {0, "00"}, {7, "07"}, {9, "09"}, {10, "10"}, {12, "12"}, {100, "100"}};
    for (const auto& [n, expected] : cases)
        EXPECT_EQ(PadTwo(n), expected) << n;
}

TEST(FormatHMS, TruncatesToWholeSeconds)
{
    // 59.6 stays at 59 seconds and does not round up to a minute. Hours do not wrap at a day:
    // 100000 is 27 * 3600 + 46 * 60 + 40, giving "27:46:40".
    const std::pair<double, QString> cases[] = {
        {0, "0:00:00"},        {5.9, "0:00:05"},     {59.6, "0:00:59"},
        {3600, "1:00:00"},     {3661, "1:01:01"},    {100000, "27:46:40"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(FormatHMS(seconds), expected) << seconds;
}

TEST(FormatTimecode, ShowsTruncatedTenthsOrAZeroFraction)
{
    // Tenths are cut, not rounded, so 5.39 shows ".3". Yet 5.3 - 5 is slightly under 0.3 in
    // binary, and simply truncating ten times that would show ".2". With zeroFraction set, the
    // fraction is always ".000", whatever the input holds.
    struct Case {
        double seconds;
        bool zeroFraction;
        QString expected;
    } const cases[] = {
        {0, false, "00:00:00.0"},
        {5.3, false, "00:00:05.3"},
        {2.3, false, "00:00:02.3"},
        {0.7, false, "00:00:00.7"},
        {5.39, false, "00:00:05.3"},
        {59.99, false, "00:00:59.9"},
        {65.5, false, "00:01:05.5"},
        {3725.75, false, "01:02:05.7"},
        {3725.75, true, "01:02:05.000"},
        {0, true, "00:00:00.000"},
        {360000.1, false, "100:00:00.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTimecode(c.seconds, c.zeroFraction), c.expected) << c.seconds;
}

// Times arrive as tenths computed in floating point; none may lose its last tenth.
TEST(FormatTimecode, KeepsEveryTenthComputedInFloatingPoint)
{
    // Walks through one hour in steps of a tenth. ASSERT stops at the first bad value instead of
    // reporting thousands.
    for (int tenths = 0; tenths < 36000; ++tenths) {
        const QString tail = QStringLiteral(".%1").arg(tenths % 10);
        const QString text = FormatTimecode(tenths / 10.0);
        ASSERT_TRUE(text.endsWith(tail)) << tenths << " " << text.toStdString();
        // Multiplying by 0.1 can give a different double from dividing by 10: 3 * 0.1 is slightly
        // above 0.3. Both must show the same tenth.
        ASSERT_TRUE(FormatTimecode(tenths * 0.1).endsWith(tail)) << tenths;
        ASSERT_DOUBLE_EQ(ParseTimecode(text), tenths / 10.0) << text.toStdString();
    }
}

TEST(ParseTimecode, ReadsHoursMinutesAndDecimalSeconds)
{
    // The fraction is read as decimals, so ".02" and ".2" differ while ".2" and ".20" agree.
    // Minutes may exceed 59, outer spaces are ignored, and so is what follows a further ":" or "."
    // after the fraction: "1:2:3.4:99" is 3600 + 120 + 3.4.
    const std::pair<QString, double> cases[] = {
        {"01:02:05.7", 3725.7},
        {"00:00:01.000", 1},
        {"00:00:05.15", 5.15},
        {"00:00:05.2", 5.2},
        {"00:00:05.20", 5.2},
        {"00:00:05.02", 5.02},
        {"10:00:00.0", 36000},
        {"100:00:00.5", 360000.5},
        {"0:90:00.0", 5400},
        {" 01:02:05.7 ", 3725.7},
        {"1:2:3.4:99", 3723.4},
        {"1:2:3.4.9", 3723.4},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_DOUBLE_EQ(ParseTimecode(text), expected) << text.toStdString();
}

TEST(ParseTimecode, AnswersMinusOneForUnreadableText)
{
    // A fraction is required, with digits on both sides of the dot. Signs, exponents and inner
    // spaces are refused, and since no part can be negative, -1 never collides with a real time.
    const QString cases[] = {"",           "00:00",      "00:00:05",    "a:00:05.0",
                             "00:b:05.0",  "00:00:05.x", "00:00:.5",    "00:00:05.",
                             "-1:00:05.0", "00:-1:05.0", "00:00:-5.0",  "00:00:05.-1",
                             "+1:00:05.0", "1e2:00:05.0", "00:00:5 5.0"};
    for (const QString& text : cases)
        EXPECT_EQ(ParseTimecode(text), -1) << text.toStdString();
}

TEST(CurrentUserName, PrefersTheEnvironmentAndFallsBackToTheAccount)
{
    const QByteArray saved = qgetenv("USER");
    // An unset variable and an empty one both read as an empty array, so this flag is needed to
    // tell them apart when restoring.
    const bool hadUser = qEnvironmentVariableIsSet("USER");

    qputenv("USER", "someone");
    EXPECT_EQ(CurrentUserName(), "someone");

    qunsetenv("USER");
    // The expected name comes from the account of the effective user id, not the real one.
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(CurrentUserName(), QString::fromLocal8Bit(account->pw_name));

    // The environment belongs to the whole process, so later tests would otherwise see the change.
    // If USER was not set at the start, it stays unset.
    if (hadUser)
        qputenv("USER", saved);
}

}  // namespace
