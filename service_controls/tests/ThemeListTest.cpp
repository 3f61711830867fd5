// The theme list: which themes suit the program, and what a click shows.

#include "SetupServiceFixture.h"

#include "ThemeList.h"
#include "TemplateInfo.h"
#include "WebImage.h"

#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTreeWidget>

namespace {

// Reads column 0 of the top-level items from top to bottom, so a comparison checks the order of
// the themes as well as which ones are there.
QStringList rows(const QTreeWidget* list)
{
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    return names;
}

// A null pointer leaves its FIELD element out altogether, so fields("AV", nullptr) gives a
// document with a media field and no sync field at all. The cases below need this difference
// between a missing field and one with the wrong value.
QString fields(const char* media, const char* sync)
{
    QString xml;
    if (media)
        xml += QStringLiteral("<FIELD name=\"media\">%1</FIELD>").arg(QString::fromLatin1(media));
    if (sync)
        xml += QStringLiteral("<FIELD name=\"sync\">%1</FIELD>").arg(QString::fromLatin1(sync));
    return setupfixture::wizard(QString(), xml);
}

}  // namespace

TEST(ThemeFilter, VersionPartsCompareInOrderMissingOnesAreZero)
{
    const struct { const char* theme; bool listed; } cases[] = {
        {"4.0.9", true}, {"3.9.9", true}, {"4.0", true}, {"4", true}, {"4.0.9.7", true},
        {"4.1.0", false}, {"5.0.0", false}, {"4.0.10", false}, {"4.x.1", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ThemeList::CheckThemeVersion(QString::fromLatin1(c.theme), "4.0.9"), c.listed)
            << c.theme;
    // A document without the attribute asks for no version.
    EXPECT_TRUE(ThemeList::FilterTheme(setupfixture::wizard("", ""), {}, "1.0.0"));
    // The same comparison, now with the version read from the theme's document.
    EXPECT_FALSE(ThemeList::FilterTheme(setupfixture::wizard("4.0.10", ""), {}, "4.0.9"));
}

TEST(ThemeFilter, DeclaredFieldsMustHoldTheValueAndTheLastFieldMustBeThere)
{
    // Each flag is a field name, a colon and the letter that the field's text must contain.
    const QStringList flags{"media:V", "sync:P"};
    // "AVS" contains V and "NP" contains P, so the first case fits. A missing media field is let
    // pass, but a missing sync field is not, because sync is the last flag. The lower-case "v"
    // does not count as V.
    const struct { const char* media; const char* sync; bool listed; } cases[] = {
        {"AVS", "NP", true}, {"AVS", "N", false}, {nullptr, "P", true}, {"AV", nullptr, false},
        {"A", "P", false},   {nullptr, nullptr, false}, {"v", "P", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ThemeList::themeFitsFlags(fields(c.media, c.sync), flags), c.listed)
            << (c.media ? c.media : "-") << " " << (c.sync ? c.sync : "-");
    // The tags do not match, so the text is no well-formed XML; it counts as a theme that does not
    // fit.
    EXPECT_FALSE(ThemeList::themeFitsFlags("<WIZARD><unclosed></WIZARD>", flags));
    // A field name from outside goes into the query as a value, never as query text:
    // read as text it would find the media field, which holds "A".
    EXPECT_FALSE(ThemeList::themeFitsFlags(fields("AV", nullptr), {"x'] | //FIELD[@name='media:A"}));
    // The same document fits the plain flag, so the refusal above comes from the odd field name
    // and not from the document.
    EXPECT_TRUE(ThemeList::themeFitsFlags(fields("AV", nullptr), {"media:A"}));
    // No flag restricts nothing.
    EXPECT_TRUE(ThemeList::themeFitsFlags(fields(nullptr, nullptr), {}));
}

class ThemeListTest : public SetupServiceTest {};

TEST_F(ThemeListTest, ListsTheSuitableThemesOfEachScope)
{
    ThemeList list;
    // Here the flags come as one text, parted by semicolons. The rows are read straight after, so
    // Init must have filled the list by the time it returns.
    list.Init(service.get(), QStringLiteral("4.0.12"), QStringLiteral("media:V;sync:P"));
    // Four themes are listed when no flags are given, as the last test shows; these flags drop "No
    // Sync" and "Audio Only".
    EXPECT_EQ(rows(list.themeListView()), (QStringList{"Blue Stage", "Green Room"}));
    EXPECT_EQ(list.themeListView()->topLevelItem(0)->text(1), "Blue Stage theme");
    EXPECT_TRUE(list.scopeOption(0)->isChecked());
    // The list is never shown in these tests, so isVisible() would be false for each child.
    // isVisibleTo asks instead whether the child would appear if the list did.
    EXPECT_TRUE(list.detailsFrame()->isVisibleTo(&list));
    EXPECT_FALSE(list.templatesFrame()->isVisibleTo(&list));
    EXPECT_FALSE(list.getSelectedTheme());

    list.scopeOption(1)->click();  // Account: none of these themes is the account's
    EXPECT_TRUE(rows(list.themeListView()).isEmpty());
    list.scopeOption(3)->click();  // Global
    EXPECT_EQ(rows(list.themeListView()).size(), 2);
    QStringList lists;
    // Requests of other kinds are left out. The exact comparison below then proves one request per
    // scope, in the order of the clicks.
    for (const QString& op : operations())
        if (op.contains(QLatin1String("ThemeList")))
            lists << op;
    EXPECT_EQ(lists, (QStringList{"getFullThemeList_Array", "getAccountThemeList_Array",
                                  "getGlobalThemeList_Array"}));
}

TEST_F(ThemeListTest, AnEmptyListSaysWhy)
{
    // The requirements each list meets or not: nothing offered, nothing that fits
    // the project's outputs, or a fitting theme that needs a newer program.
    const struct {
        const char* name;
        const char* flags;
        const char* version;
        int scope;  // the option clicked: 0 all, 1 account
        const char* note;  // "" while themes are listed
    } cases[] = {
        {"themes listed", "media:V;sync:P", "4.0.12", 0, ""},
        {"none offered", "media:V;sync:P", "4.0.12", 1, "The service offers no themes here."},
        {"none fits", "media:X;sync:P", "4.0.12", 0, "No theme here fits this project's outputs."},
        {"a fitting theme is too new", "media:S;sync:P", "3.0.0", 0,
         "The themes here that fit this project's outputs need a newer version of this program."},
    };
    for (const auto& c : cases) {
        // A new list for each case, so that no scope or note is left over from the case before.
        ThemeList list;
        list.Init(service.get(), QString::fromLatin1(c.version), QString::fromLatin1(c.flags));
        // Init already shows scope 0, so only another scope needs a click.
        if (c.scope)
            list.scopeOption(c.scope)->click();
        // The first character is zero just for the empty note. A case with a note therefore
        // expects an empty list and a visible note, and a case without one expects the reverse of
        // both.
        EXPECT_EQ(list.themeListView()->topLevelItemCount() == 0, *c.note != 0) << c.name;
        EXPECT_EQ(list.emptyListNote()->isVisibleTo(&list), *c.note != 0) << c.name;
        if (*c.note)
            EXPECT_EQ(list.emptyListNote()->text().toStdString(), c.note) << c.name;
    }
}

TEST_F(ThemeListTest, AClickShowsDetailsTemplatesAndRaisesThemeSelected)
{
    ThemeList list;
    // The spy listens before Init, so the count of 1 after the click also proves that loading the
    // list raised no signal.
    QSignalSpy selected(&list, &ThemeList::ThemeSelected);
    list.Init(service.get(), QStringLiteral("4.0.12"), QStringLiteral("media:V;sync:P"));
    list.clickTheme(0);
    // ASSERT and not EXPECT, because the lines below use the selected theme through its pointer.
    ASSERT_EQ(selected.count(), 1);
    ASSERT_TRUE(list.getSelectedTheme());
    EXPECT_EQ(list.getSelectedTheme()->guid(), "THM-BLUE");
    EXPECT_EQ(list.themePreview()->ImageURL(), emulator()->baseUrl() + "/pictures/theme-blue.png");
    // The labels are found by object name, so renaming one in the widget breaks these lookups.
    EXPECT_EQ(list.findChild<QLabel*>("widthTxt")->text(), "800");
    EXPECT_EQ(list.findChild<QLabel*>("heightTxt")->text(), "600");
    EXPECT_EQ(list.findChild<QLabel*>("descriptionTxt")->text(), "Blue Stage theme");
    EXPECT_FALSE(list.findChild<QLabel*>("createdTxt")->text().isEmpty());
    EXPECT_EQ(list.findChild<QLabel*>("modifiedTxt")->text(), "");  // sent nil

    // Two templates, both checked; the second is required: grey and always checked.
    QTreeWidget* templates = list.templateListView();
    ASSERT_EQ(rows(templates), (QStringList{"Standard Presentation", "Standard Lobby"}));
    EXPECT_EQ(templates->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(templates->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(templates->topLevelItem(1)->foreground(0).color(), QColor(160, 160, 160));
    // The state is read back at once, so the list must restore the check within this call and not
    // in a later event. The optional template below keeps its unchecked state.
    templates->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(templates->topLevelItem(1)->checkState(0), Qt::Checked);
    templates->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(templates->topLevelItem(0)->checkState(0), Qt::Unchecked);

    // The last click wins; a reload keeps the selection.
    list.clickTheme(1);
    EXPECT_EQ(list.getSelectedTheme()->guid(), "THM-GREEN");
    // The theme is looked up again after the reload and compared by guid, which does not depend on
    // its row.
    list.scopeOption(0)->click();
    ASSERT_TRUE(list.getSelectedTheme());
    EXPECT_EQ(list.getSelectedTheme()->guid(), "THM-GREEN");
}

TEST_F(ThemeListTest, TabsSwapDetailsAndTemplates)
{
    ThemeList list;
    list.Init(service.get(), QStringLiteral("4.0.12"), QString());
    // Emitting the signal stands for a mouse click on the tab: 1 is the templates tab, 0 the
    // details tab.
    emit list.tabStrip()->tabBarClicked(1);
    EXPECT_TRUE(list.templatesFrame()->isVisibleTo(&list));
    EXPECT_FALSE(list.detailsFrame()->isVisibleTo(&list));
    emit list.tabStrip()->tabBarClicked(0);
    EXPECT_FALSE(list.templatesFrame()->isVisibleTo(&list));
    EXPECT_TRUE(list.detailsFrame()->isVisibleTo(&list));
    // Without flags every theme of a suitable version is listed.
    EXPECT_EQ(rows(list.themeListView()),
              (QStringList{"No Sync", "Audio Only", "Blue Stage", "Green Room"}));
}
