/*
 * Checks the builder's joined text, the limits of its reserved slots and its use by method name.
 * The slot limits are probed from both sides with append counts around each growth step, and the
 * calls by name must report a bad index as a failed result instead of an exception.
 */
#include "StringBuilder.h"

#include "Automation.h"

#include <gtest/gtest.h>

namespace {

TEST(StringBuilder, JoinsTheTextsOfTheAppendedValues)
{
    StringBuilder builder;
    EXPECT_EQ(builder.ToString(), "");
    builder.Append("a");
    builder.Append(1);
    builder.Append("b");
    EXPECT_EQ(builder.ToString(), "a1b");
    // An invalid value adds no text but still takes a slot, so 2.5 becomes the fifth value.
    builder.Append(QVariant());
    builder.Append(2.5);
    EXPECT_EQ(builder.ToString(), "a1b2.5");
    EXPECT_EQ(builder.item(1), QVariant("a"));
    EXPECT_EQ(builder.item(2), QVariant(1));
}

// The builder reserves 501 slots and 500 more whenever all are used; item()
// reaches every reserved slot and no further.
TEST(StringBuilder, ItemReachesExactlyTheReservedSlots)
{
    const struct {
        int appends;
        // The highest index that item() accepts after that many appends; the next one must throw.
        short lastSlot;
    } cases[] = {{0, 501}, {501, 501}, {502, 1001}, {1001, 1001}, {1002, 1501}, {1200, 1501}};
    for (const auto& c : cases) {
        StringBuilder builder;
        for (int i = 0; i < c.appends; ++i)
            builder.Append(QStringLiteral("x"));
        EXPECT_EQ(builder.ToString(), QString(c.appends, QLatin1Char('x')));
        // With no appends there is no last value to read.
        if (c.appends > 0) {
            EXPECT_EQ(builder.item(short(c.appends)), QVariant("x"));
        }
        // When the slots are exactly full, as with 501 or 1001 appends, no reserved empty slot is
        // left to read.
        if (c.appends < c.lastSlot) {
            EXPECT_FALSE(builder.item(short(c.appends + 1)).isValid()) << c.appends;
            EXPECT_FALSE(builder.item(c.lastSlot).isValid()) << c.appends;
        }
        EXPECT_THROW(builder.item(short(c.lastSlot + 1)), automation::Error) << c.appends;
        EXPECT_THROW(builder.item(0), automation::Error);
        EXPECT_THROW(builder.item(-1), automation::Error);
    }
}

TEST(StringBuilder, IsCallableByNameAndReportsOutOfRange)
{
    StringBuilder builder;
    ASSERT_TRUE(automation::invoke(&builder, "Append", {"a"}).ok());
    ASSERT_TRUE(automation::invoke(&builder, "Append", {7}).ok());
    EXPECT_EQ(automation::invoke(&builder, "ToString").value, QVariant("a7"));
    EXPECT_EQ(automation::invoke(&builder, "item", {1}).value, QVariant("a"));

    // Index 0 makes item() throw automation::Error; the caller by name sees status Failed and an
    // error text.
    const automation::CallResult outOfRange = automation::invoke(&builder, "item", {0});
    EXPECT_EQ(outOfRange.status, automation::CallStatus::Failed);
    EXPECT_FALSE(outOfRange.error.isEmpty());
}

}  // namespace
