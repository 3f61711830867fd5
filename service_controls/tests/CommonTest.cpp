/*
 * Checks the helpers in Common that decode XML entities, format times and numbers, classify
 * variants, read XML attributes and open file dialogs. The first group are plain calls compared
 * with fixed results. The dialog tests run on a fixture that installs a scripted prompter, so the
 * answers come from the test and what was asked can be read back afterwards.
 */
#include "Common.h"

#include "ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <limits>

namespace {

// Entity names match in exact case, and an ampersand that begins no known entity passes through
// unchanged.
TEST(CommonTest, XmlUnescapeDecodesEachEntityOnce)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;b&gt;", "<b>"},
        {"say &quot;hi&quot;", "say \"hi\""},
        {"it&apos;s", "it's"},
        // An escaped ampersand stays an ampersand: the result is not decoded again.
        {"&amp;lt;", "&lt;"},
        {"&amp;amp;", "&amp;"},
        {"&LT; &Amp;", "&LT; &Amp;"},
        {"no entities & here;", "no entities & here;"},
        {"&", "&"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Common::XmlUnescape(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Rounding the total first carries into minutes and hours: 59.6 becomes 60 and gives 00:01:00, not
// 00:00:60. Ties go to the even second, so 119.5 and 120.5 both give 120. Hours are capped at
// 100000000, which also covers infinity; NaN and negative input give zero.
TEST(CommonTest, FormatHmsRoundsBeforeSplitting)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},        {3661, "01:01:01"},     {360000, "100:00:00"},
        {59.6, "00:01:00"},     {119.5, "00:02:00"},    {120.5, "00:02:00"},
        {3599.5, "01:00:00"},   {59.4, "00:00:59"},     {40000.0 * 3600, "40000:00:00"},
        {1e300, "100000000:00:00"}, {std::numeric_limits<double>::infinity(), "100000000:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00:00"}, {-5, "00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Common::FormatHms(c.seconds), QLatin1String(c.text)) << c.seconds;
}

TEST(CommonTest, PadTwoDigits)
{
    EXPECT_EQ(Common::PadTwoDigits(0), "00");
    EXPECT_EQ(Common::PadTwoDigits(7), "07");
    EXPECT_EQ(Common::PadTwoDigits(75), "75");
    // Two digits is a minimum width, so a longer number is not cut.
    EXPECT_EQ(Common::PadTwoDigits(125), "125");
}

TEST(CommonTest, IsArrayUnallocatedTellsListsFromAnythingElse)
{
    EXPECT_TRUE(Common::IsArrayUnallocated(QVariant()));
    EXPECT_TRUE(Common::IsArrayUnallocated(QVariant(5)));
    EXPECT_TRUE(Common::IsArrayUnallocated(QVariant(QStringLiteral("abc"))));
    // An empty list still counts as allocated; the type decides, not the length.
    EXPECT_FALSE(Common::IsArrayUnallocated(QVariant(QVariantList())));
    EXPECT_FALSE(Common::IsArrayUnallocated(QVariant(QVariantList{1})));
    EXPECT_FALSE(Common::IsArrayUnallocated(QVariant(QStringList{QStringLiteral("a")})));
}

TEST(CommonTest, GetAttributeOrFallsBackOnlyWhenMissing)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<WIZARD name='Blue' empty=''/>"));
    const pugi::xml_node wizard = doc.child("WIZARD");
    EXPECT_EQ(Common::GetAttributeOr(wizard, "name", "x"), "Blue");
    EXPECT_EQ(Common::GetAttributeOr(wizard, "empty", "x"), "");
    EXPECT_EQ(Common::GetAttributeOr(wizard, "absent", "x"), "x");
    // A missing child is a null pugixml node, whose attributes are all missing too, so the
    // fallback applies.
    EXPECT_EQ(Common::GetAttributeOr(doc.child("MISSING"), "name", "x"), "x");
}

class CommonDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto p = std::make_unique<ScriptedPrompter>();
        // Taken before the move empties p; it stays usable until TearDown replaces the installed
        // prompter.
        prompter = p.get();
        previous = Prompter::install(std::move(p));
    }
    void TearDown() override { Prompter::install(std::move(previous)); }

    ScriptedPrompter* prompter = nullptr;
    std::unique_ptr<Prompter> previous;
};

TEST_F(CommonDialogTest, CancelGivesNothingAndShowsNoMessage)
{
    EXPECT_TRUE(Common::ShowOpenFileDialog(nullptr, "Pick", "jpg", "Pictures|*.jpg", "/tmp", false)
                    .isEmpty());
    EXPECT_TRUE(Common::ShowOpenFileDialog(nullptr, "Pick", "", "All|*.*", "/tmp", true).isEmpty());
    // Stops here on a mismatch, because the checks below index into the list.
    ASSERT_EQ(prompter->prompts.size(), 2);
    EXPECT_TRUE(prompter->messages().isEmpty());
    EXPECT_EQ(prompter->prompts[0].text, "Pick");
    EXPECT_EQ(prompter->prompts[0].title, "/tmp");  // the start folder
}

TEST_F(CommonDialogTest, ReturnsEveryChosenFileAsAFullPath)
{
    // One entry answers each dialog in turn; a newline separates the paths of a multiple choice.
    prompter->files = {QStringLiteral("/data/a.jpg"), QStringLiteral("/data/a.jpg\n/data/b.png")};
    EXPECT_EQ(Common::ShowOpenFileDialog(nullptr, "Pick", "", "", "/data", false),
              QStringList{"/data/a.jpg"});
    EXPECT_EQ(Common::ShowOpenFileDialog(nullptr, "Pick", "", "", "/data", true),
              (QStringList{"/data/a.jpg", "/data/b.png"}));
}

}  // namespace
