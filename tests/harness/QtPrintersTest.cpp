// What a failing comparison shows of Qt's values: every test source gets the
// printers of tests/support/QtPrinters.h from the build, without including them.

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The value is built and printed only when the loop calls `printed`; `what` names the row if its
// comparison fails.
struct PrintCase {
    const char* what;
    std::function<std::string()> printed;
    std::string expected;
};

TEST(QtPrinters, ShowWhatTheValuesHold)
{
    using testing::PrintToString;
    QImage red(2, 1, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The copy shares its pixels with red until fill() detaches it, so red keeps its colour and
    // the two differ in pixels alone.
    QImage blue = red;
    blue.fill(Qt::blue);
    // The bytes row passes its length, 3, because a plain C string would end at the zero byte and
    // leave only x. The colour row gives no alpha, so QColor takes 255 and the text starts with
    // ff.
    const PrintCase cases[] = {
        {"a string", [] { return PrintToString(QStringLiteral("Captured 3 frames")); }, "\"Captured 3 frames\""},
        {"quotes, line ends and control characters escaped, other text as UTF-8",
         [] { return PrintToString(QStringLiteral("a \"b\"\r\n\t\\ \u00e9\u0001")); }, "\"a \\\"b\\\"\\r\\n\\t\\\\ \u00e9\\x01\""},
        {"a list of strings", [] { return PrintToString(QStringList{"a", "b"}); }, "{ \"a\", \"b\" }"},
        {"an empty list", [] { return PrintToString(QStringList()); }, "{}"},
        {"bytes", [] { return PrintToString(QByteArray("x\0y", 3)); }, "\"x\\x00y\""},
        {"a variant of text", [] { return PrintToString(QVariant(QStringLiteral("t"))); }, "QString(\"t\")"},
        {"a variant of a number", [] { return PrintToString(QVariant(12)); }, "int(12)"},
        {"an empty variant", [] { return PrintToString(QVariant()); }, "QVariant()"},
        {"a rectangle", [] { return PrintToString(QRect(1, 2, 30, 40)); }, "1,2 30x40"},
        {"a colour", [] { return PrintToString(QColor(0x2e, 0x7d, 0x32)); }, "#ff2e7d32"},
        {"a date and time",
         [] { return PrintToString(QDateTime(QDate(2007, 3, 4), QTime(8, 15, 1, 20), Qt::UTC)); },
         "2007-03-04T08:15:01.020Z"},
        {"JSON", [] { return PrintToString(QJsonObject{{"a", QJsonArray{1, "x", true}}}); }, "{\"a\":[1,\"x\",true]}"},
        {"a JSON number", [] { return PrintToString(QJsonValue(2.5)); }, "2.5"},
        {"a list of Qt values, each as itself", [] { return PrintToString(QList<QSize>{{1, 2}}); }, "{ 1x2 }"},
    };
    // EXPECT_EQ lets the remaining rows run after one fails.
    for (const PrintCase& c : cases)
        EXPECT_EQ(c.printed(), c.expected) << c.what;

    // Pictures of one size print apart.
    EXPECT_NE(PrintToString(red), PrintToString(blue));
    // rfind() from position 0 can match only at the start, so 0 means the text begins this way and
    // npos that it does not. Format 4 is the number of QImage::Format_RGB32.
    EXPECT_EQ(PrintToString(red).rfind("QImage(2x1, format 4, pixels ", 0), 0u) << PrintToString(red);
}

} // namespace
