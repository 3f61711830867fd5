// The theme operations against the emulator: the lists of the four scopes, the theme
// records with their nil fields, and applying a theme.

#include "EmulatorFixture.h"
#include "OpenSession.h"
#include "InZone.h"
#include "InjectedFault.h"
#include "TemplateInfo.h"

// Calls the theme operations of the service object and checks what comes back, what error or
// prompt is left behind, and which parameters reached the emulator. The tests share the fixture's
// session, emulator and prompter, so a check on sent requests or prompts looks at the last entry
// or clears the record first. Lists and records that a call returns go into a unique_ptr, since
// the caller owns them, while records taken out of a list are borrowed and not deleted. Injected
// faults change a reply to show how the reader takes nil and missing fields.
class ThemeTest : public OpenSessionTest {
protected:

    // Positions in a Collection start at 1, so the loop runs up to and including Count(). The
    // names keep the list's order, which makes a comparison with the result a check on order too.
    static QStringList names(const Collection* list)
    {
        QStringList found;
        for (int i = 1; i <= list->Count(); ++i)
            found << list->itemAs<ThemeInfo>(i)->name();
        return found;
    }
};

TEST_F(ThemeTest, eachScopeListsTheThemesTheSessionMaySee)
{
    // The full list is the union of the other three: two global themes, one of the account and one
    // of the user. Its order is its own, with Sales Kit and Plain standing between the two global
    // ones.
    const std::pair<const char*, QStringList> scopes[] = {
        {"getFullThemeList_Array",
         {QStringLiteral("Corporate Blue"), QStringLiteral("Sales Kit"), QStringLiteral("Plain"),
          QStringLiteral("Bare")}},
        {"getAccountThemeList_Array", {QStringLiteral("Sales Kit")}},
        {"getGlobalThemeList_Array", {QStringLiteral("Corporate Blue"), QStringLiteral("Bare")}},
        {"getUserThemeList_Array", {QStringLiteral("Plain")}},
    };
    for (const auto& [operation, expected] : scopes) {
        // The four turns share the same checks, so the trace tells which operation a failure
        // belongs to.
        SCOPED_TRACE(operation);
        std::unique_ptr<Collection> list(
            service.getThemeList(QStringLiteral("Orbette"), QString::fromLatin1(operation)));
        // Stops here on null, because names() dereferences the list without a check.
        ASSERT_NE(list, nullptr) << service.lastErrMsg().toStdString();
        EXPECT_EQ(names(list.get()), expected);
        // Each turn has just sent its own operation, so the last journal entry for that name is
        // the request to look at.
        const QJsonArray params =
            requests(QString::fromLatin1(operation)).last()[QStringLiteral("params")].toArray();
        ASSERT_EQ(params.size(), 2);
        EXPECT_EQ(params.at(1)[QStringLiteral("name")].toString(), QStringLiteral("type"));
        EXPECT_EQ(params.at(1)[QStringLiteral("value")].toString(), QStringLiteral("Orbette"));
    }
    // No theme of another product: an empty list, not none.
    std::unique_ptr<Collection> none(
        service.getThemeList(QStringLiteral("Other"), QStringLiteral("getFullThemeList_Array")));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Count(), 0);

    // A list name that is not one of the four is refused without a request.
    ASSERT_TRUE(emulator()->clearJournal());
    // The operation name comes from the caller, so the name of a real but unrelated operation must
    // not get through. With the journal cleared just before, an empty journal proves that nothing
    // was sent.
    EXPECT_EQ(service.getThemeList(QStringLiteral("Orbette"), QStringLiteral("deleteProject")), nullptr);
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    EXPECT_TRUE(emulator()->journal().isEmpty());
    EXPECT_TRUE(refusedRequests().isEmpty());
}

TEST_F(ThemeTest, themeRecordsKeepNilFieldsUnsetAndDatesInLocalTime)
{
    // The expected dates below carry no zone and so count as local time. The zone has to be set
    // before the list is read and the dates are built: 13:00 on 1 December 2006 in Berlin is 12:00
    // UTC.
    InZone zone("Europe/Berlin");
    std::unique_ptr<Collection> list(
        service.getThemeList(QStringLiteral("Orbette"), QStringLiteral("getFullThemeList_Array")));
    ASSERT_NE(list, nullptr) << service.lastErrMsg().toStdString();
    // Guards the access to positions 1 to 4 below.
    ASSERT_EQ(list->Count(), 4);

    const ThemeInfo* corporate = list->itemAs<ThemeInfo>(1);
    EXPECT_EQ(corporate->guid(), QStringLiteral("THM-CORPORATE"));
    EXPECT_EQ(corporate->description(), QStringLiteral("Blue & white, with a lobby"));
    EXPECT_EQ(corporate->xml(),
              QStringLiteral("<WIZARD orbette_version=\"4.0.0\"><CUSTOMFIELDS>"
                             "<FIELD name=\"media\">AVSF</FIELD><FIELD name=\"sync\">NP</FIELD>"
                             "</CUSTOMFIELDS></WIZARD>"));
    // Handed out as the service gave it; the windows resolve it against the service.
    EXPECT_EQ(corporate->lgIconUrl(), QStringLiteral("/pictures/theme-blue.png"));
    EXPECT_EQ(service.resolveAddress(corporate->lgIconUrl()),
              emulator()->baseUrl() + QStringLiteral("/pictures/theme-blue.png"));
    EXPECT_EQ(corporate->width(), 800);
    EXPECT_EQ(corporate->height(), 600);
    // An address that is already absolute is kept whole, and its ampersand arrives unescaped from
    // the XML.
    EXPECT_EQ(corporate->smIconUrl(), QStringLiteral("http://example.com/themes/corp-s.png?a=1&b=2"));
    EXPECT_EQ(corporate->created(), QDateTime(QDate(2006, 12, 1), QTime(13, 0)));
    // The Occurs methods tell a sent value from a nil one: this theme has a creation date but no
    // modification date.
    EXPECT_TRUE(corporate->createdOccurs());
    EXPECT_FALSE(corporate->modifiedOccurs());
    EXPECT_TRUE(corporate->nameOccurs());
    ASSERT_TRUE(corporate->themeTemplateList());
    ASSERT_EQ(corporate->themeTemplateList()->Count(), 2);
    const ThemeTemplate* first = corporate->themeTemplateList()->itemAs<ThemeTemplate>(1);
    const ThemeTemplate* second = corporate->themeTemplateList()->itemAs<ThemeTemplate>(2);
    EXPECT_EQ(first->templateGuid(), QStringLiteral("TPL-GLOBAL-STD"));
    EXPECT_TRUE(first->required());
    EXPECT_EQ(second->templateGuid(), QStringLiteral("TPL-GLOBAL-LOBBY"));
    EXPECT_FALSE(second->required());

    const ThemeInfo* sales = list->itemAs<ThemeInfo>(2);
    EXPECT_FALSE(sales->createdOccurs());
    // An unset date reads as the zero date, so a caller has to ask createdOccurs() before using
    // the value.
    EXPECT_EQ(sales->created(), hvsc::DateConverter::zeroDate());
    EXPECT_EQ(sales->modified(), QDateTime(QDate(2007, 1, 5), QTime(9, 0)));
    EXPECT_TRUE(sales->descriptionOccurs());  // an empty text is still sent

    const ThemeInfo* plain = list->itemAs<ThemeInfo>(3);
    // An empty template list and a nil one stay apart. Plain has a list object with no items and
    // reports it as present, while Bare, below, has a null pointer that must be tested before use.
    ASSERT_TRUE(plain->themeTemplateList());
    EXPECT_EQ(plain->themeTemplateList()->Count(), 0);
    EXPECT_TRUE(plain->themeTemplateListOccurs());

    const ThemeInfo* bare = list->itemAs<ThemeInfo>(4);
    EXPECT_EQ(bare->themeTemplateList(), nullptr);
    EXPECT_FALSE(bare->themeTemplateListOccurs());

    // A theme element that lacks a field loses the whole list; a nil text reads as "".
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getFullThemeList_Array"), QStringLiteral("missing"),
                                   1, {{QStringLiteral("field"), QStringLiteral("lgIconUrl")}}));
    EXPECT_EQ(service.getThemeList(QStringLiteral("Orbette"), QStringLiteral("getFullThemeList_Array")),
              nullptr);
    EXPECT_EQ(service.lastErrID(), HVService::OtherFailure);
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getThemeInfo"), QStringLiteral("nil"), 1,
                                   {{QStringLiteral("field"), QStringLiteral("name")}}));
    std::unique_ptr<ThemeInfo> unnamed(service.getThemeInfo(QStringLiteral("THM-USER-PLAIN")));
    ASSERT_NE(unnamed, nullptr) << service.lastErrMsg().toStdString();
    EXPECT_EQ(unnamed->name(), QString());
    // Unlike a nil date, a nil name still counts as occurring, so nameOccurs() does not tell nil
    // from empty here.
    EXPECT_TRUE(unnamed->nameOccurs());
    EXPECT_EQ(unnamed->description(), QStringLiteral("No frills"));
    // A required mark that is not a Boolean fails the read.
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getThemeInfo"), QStringLiteral("missing"), 1,
                                   {{QStringLiteral("field"), QStringLiteral("required")}}));
    // The corporate theme is read because it has template entries, and only these carry a required
    // mark that can be left out.
    EXPECT_EQ(service.getThemeInfo(QStringLiteral("THM-CORPORATE")), nullptr);
}

TEST_F(ThemeTest, aThemeIsReadAndAppliedToACleanProject)
{
    std::unique_ptr<ThemeInfo> sales(service.getThemeInfo(QStringLiteral("THM-ACCOUNT-SALES")));
    ASSERT_NE(sales, nullptr) << service.lastErrMsg().toStdString();
    EXPECT_EQ(sales->name(), QStringLiteral("Sales Kit"));
    EXPECT_EQ(sales->width(), 1280);

    // Another account's theme is unknown here: the long fault text, no record.
    EXPECT_EQ(service.getThemeInfo(QStringLiteral("THM-ACCOUNT-OTHER")), nullptr);
    // Exactly one message also shows that the successful read before it prompted nothing.
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages().first().contains(QLatin1String("no theme")));

    // A project with content refuses a theme (code-only fault text); a clean one takes it.
    const QString launch = QStringLiteral("PRJ-1001-0002");
    const QString review = QStringLiteral("PRJ-1001-0001");
    // Drops the prompt of the failed read, so that the count below covers applyTheme alone.
    prompter->prompts.clear();
    EXPECT_FALSE(service.applyTheme(QStringLiteral("THM-ACCOUNT-SALES"), review));
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_EQ(prompter->messages().first(), QStringLiteral("Fault:Server.userException"));
    EXPECT_TRUE(service.applyTheme(QStringLiteral("THM-ACCOUNT-SALES"), launch));
    // The refused attempt was sent as well, so last() is needed to get the request for the clean
    // project.
    const QJsonArray sent = requests(QStringLiteral("applyTheme")).last()[QStringLiteral("params")].toArray();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent.at(1)[QStringLiteral("name")].toString(), QStringLiteral("themeGuid"));
    EXPECT_EQ(sent.at(2)[QStringLiteral("name")].toString(), QStringLiteral("projectGuid"));
    // Asks the service for the project's templates again, to show that the theme took effect there
    // and that the call did not merely return true.
    std::unique_ptr<Collection> templates(service.getProjectTemplateList(launch));
    ASSERT_NE(templates, nullptr);
    ASSERT_EQ(templates->Count(), 1);
    EXPECT_EQ(templates->itemAs<TemplateInfo>(1)->name(), QStringLiteral("Wide Screen"));
}
