/*
 * Checks that numbers are written with a point whatever the default locale is, and that parsing
 * takes a point or a comma but refuses text that mixes or repeats them.
 */
#include "NumberText.h"

#include <QLocale>


#include <gtest/gtest.h>

namespace {

TEST(NumberTextTest, FormatsInTheGeneralFormWithAPoint)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        double value;
        const char* text;
    } cases[] = {{0, "0"}, {-0.0, "0"}, {12, "12"}, {3.25, "3.25"}, {-0.5, "-0.5"},
        {0.0667, "0.0667"}, {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.333333333333333"}, {1e20, "1e+20"}};
    // Formatting stops at 15 significant digits, which is what turns 0.1 + 0.2 into 0.3 rather
    // than 0.30000000000000004.
    for (const auto& c : cases)
        EXPECT_EQ(NumberText::format(c.value).toStdString(), c.text) << c.value;
    QLocale::setDefault(previous);
}

TEST(NumberTextTest, ReadsAPointOrAComma)
{
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[]
        = {{"12", true, 12}, {"3.25", true, 3.25}, {"3,25", true, 3.25}, {" -0,5 ", true, -0.5},
            {"1E+20", true, 1e20}, {"1,5E-05", true, 1.5e-5}, {"0.0", true, 0}, {"", false, 0},
            {"abc", false, 0}, {"1,000.5", false, 0}, {"1,2,3", false, 0}, {"inf", false, 0}};
    for (const auto& c : cases) {
        // Starts as the opposite of the expected result, so the check also proves that parse wrote
        // it.
        bool ok = !c.ok;
        EXPECT_DOUBLE_EQ(NumberText::parse(QString::fromLatin1(c.text), &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    bool ok = false;
    EXPECT_EQ(NumberText::parseShort(QStringLiteral("-32768"), &ok), -32768);
    EXPECT_TRUE(ok);
    // One above the largest value a short holds, 32767.
    NumberText::parseShort(QStringLiteral("32768"), &ok);
    EXPECT_FALSE(ok);
}

} // namespace
