/*
 * Checks which addresses OpenLink passes on and what it reports back, without starting a browser
 * or mail program. The fixture installs a recording opener before a test and puts the former one
 * back afterwards, so the requests land in the fixture's list.
 */
#include "LinkOpener.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

class RecordingOpener : public LinkOpener {
public:
    explicit RecordingOpener(QStringList& opened, bool succeed)
        : opened_(opened)
        , succeed_(succeed)
    {
    }
    bool openUrl(const QUrl& url) override
    {
        opened_ << url.toString();
        return succeed_;
    }

private:
    // A reference to the fixture's list, which must outlive the opener; TearDown swaps the opener
    // out while the list still exists.
    QStringList& opened_;
    bool succeed_;
};

class LinkOpenerTest : public ::testing::Test {
protected:
    void SetUp() override { previous = LinkOpener::install(std::make_unique<RecordingOpener>(opened, true)); }
    void TearDown() override { LinkOpener::install(std::move(previous)); }

    QStringList opened;
    std::unique_ptr<LinkOpener> previous;
};

TEST_F(LinkOpenerTest, OpensOnlyWebAndMailAddresses)
{
    const struct {
        const char* link;
        bool opened;
    } cases[] = {
        {"https://www.zelvo.com/orbette/faq/#upload", true},
        {"http://example.com/help", true},
        {"HTTPS://Example.com/", true},
        {"mailto:support@example.com", true},
        {"  https://example.com/padded  ", true},
        {"", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"/usr/bin/xterm", false},
        {"help.htm", false},
        {"https://", false},
        {"http:///nohost", false},
        {"mailto:", false},
        {"smb://host/share", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        // The rows share one list, so without clearing it the size check would count earlier
        // addresses too.
        opened.clear();
        EXPECT_EQ(OpenLink(QString::fromUtf8(c.link)), c.opened);
        EXPECT_EQ(opened.size(), c.opened ? 1 : 0);
    }
}

TEST_F(LinkOpenerTest, TopicIsOpenedAsPartOfTheAddress)
{
    ASSERT_TRUE(OpenLink(QStringLiteral("https://www.zelvo.com/orbette/faq/") + "#publishing"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], "https://www.zelvo.com/orbette/faq/#publishing");
}

TEST_F(LinkOpenerTest, AnAddressNoProgramTakesIsReportedAsNotOpened)
{
    // Replaces the opener from SetUp; the one saved in previous is untouched, so TearDown still
    // restores it. The address is recorded although the result is false.
    LinkOpener::install(std::make_unique<RecordingOpener>(opened, false));
    EXPECT_FALSE(OpenLink(QStringLiteral("https://example.com/")));
    EXPECT_EQ(opened.size(), 1);
}

}  // namespace
