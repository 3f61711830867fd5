/*
 * Drives the real Post editor through its widgets and click handlers and checks what the user
 * would see and what reaches the host. A fixture builds a new editor for each test around three
 * fakes: a host that records stored documents, a prompter that answers from prepared lists and a
 * media player that records its calls. The preview and credits tests go further and render files
 * into a temporary folder, then measure or look for them. Results are read from the widgets, from
 * editor->document() or from host.stored.
 */
#include "ClipBuilderObject.h"
#include "FakeMediaPlayer.h"
#include "Post.h"
#include "PostHost.h"
#include "PostTestSupport.h"
#include "UserInput.h"
#include "WaitUntil.h"
#include "testing/ScriptedPrompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>


namespace {

// Keeps what the editor hands over, so a test can tell one SetPost from several or from none.
// Settings come back as their defaults, so a newly opened editor shows its built-in values, and
// concat stays empty unless a test fills it.
class FakePostHost : public PostHost {
public:
    QString concat;
    QString mediaFolder;
    QStringList stored; // every SetPost
    QString console;
    QString GetConcatXML() override { return concat; }
    QString LoadGlobalSetting(const QString&, const QString& defaultValue) const override { return defaultValue; }
    std::unique_ptr<ClipBuilder> newClipBuilder() override
    {
        return std::make_unique<ClipBuilderObject>(mediaFolder);
    }
    void SetPost(const QString& xml) override { stored << xml; }
    void SetConsoleCommand(const QString& text) override { console = text; }
};

// player and prompter are plain views of objects that others own: the editor's side takes the
// player its factory returns, and Prompter::install takes the prompter. Neither may be used after
// TearDown.
class PostEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment is set before Post is built, so that paths it looks up, even in its
        // constructor, lead to the build's application folder and to the temporary data folder
        // rather than the user's own.
        qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
        ASSERT_TRUE(dataHome.isValid());
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        prompter = new ScriptedPrompter;
        previous = Prompter::install(std::unique_ptr<Prompter>(prompter));
        host.mediaFolder = dataHome.path();
        // The factory notes the newest player each time it runs; until then player is null, and
        // tests that use it check that first.
        editor = std::make_unique<Post>(host, [this](QVideoWidget*) {
            auto p = std::make_unique<FakeMediaPlayer>();
            player = p.get();
            return p;
        });
    }
    void TearDown() override
    {
        // The editor goes first, so a prompt raised while it is being destroyed still meets the
        // scripted prompter.
        editor.reset();
        Prompter::install(std::move(previous));
    }
    template <typename T> T* get(const char* name)
    {
        T* w = editor->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Whether the user can use a control: enabled with all its parents.
    bool usable(const char* name)
    {
        QWidget* w = get<QWidget>(name);
        // isEnabledTo() looks at the parents below the editor, and isEnabled() adds the widget's
        // effective state, window included. A control inside a switched-off frame thus counts as
        // unusable even if it was not disabled itself.
        return w && w->isEnabledTo(editor.get()) && w->isEnabled();
    }
    QStringList messages() const
    {
        QStringList m;
        for (const auto& p : prompter->prompts)
            if (p.kind == ScriptedPrompter::Prompt::Message)
                m << p.text;
        return m;
    }

    QTemporaryDir dataHome;
    FakePostHost host;
    FakeMediaPlayer* player = nullptr;
    ScriptedPrompter* prompter = nullptr;
    std::unique_ptr<Prompter> previous;
    std::unique_ptr<Post> editor;
};

TEST_F(PostEditorTest, OpensWithEverySectionOffAndOnlyItsSwitchUsable)
{
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Post Processing"));
    EXPECT_EQ(editor->accepted, 0);
    // currentTab is the page number that names the frame, not the position in the tab bar:
    // position 3 is page 0 and position 1 is page 2.
    EXPECT_EQ(editor->currentTab, 1);
    for (const char* on : {"showIntro", "showTitles", "showOutro", "showCredits", "Preview", "OKButton", "CancelButton"})
        EXPECT_TRUE(usable(on)) << on;
    for (const char* off : {"introStartTime", "IntroTypeVideo", "introVideoName", "introVideoBrowse", "TestIntro",
             "titleDuration", "titleTextText", "titleImageName", "outroEndTime", "outroAudioName", "creditListView",
             "AddCredit", "creditFontCombo", "creditSpeed", "TestCredits", "playButton", "mediaSlider"})
        EXPECT_FALSE(usable(off)) << off;
    // The editor has not been shown here, so isVisible() would be false for both frames;
    // isVisibleTo() tells what would show once the window does.
    EXPECT_TRUE(get<QFrame>("Frames1")->isVisibleTo(editor.get()));
    EXPECT_FALSE(get<QFrame>("Frames0")->isVisibleTo(editor.get()));
    EXPECT_EQ(get<QLineEdit>("titleDuration")->text(), QStringLiteral("10"));
    EXPECT_EQ(get<QComboBox>("titleBase")->currentText(), QStringLiteral("Main"));
    EXPECT_TRUE(get<QCheckBox>("titleTextCentered")->isChecked());
    EXPECT_EQ(get<QLineEdit>("creditHaloColor")->text(), QStringLiteral("000000"));
    EXPECT_GT(get<QComboBox>("creditFontCombo")->count(), 0);
    EXPECT_EQ(get<QComboBox>("creditFontCombo")->count(), get<QComboBox>("titleTextFont")->count());
}

TEST_F(PostEditorTest, SwitchesAndTypesEnableTheirControls)
{
    // The type is chosen while the section is off, so switching it on must enable the fields of
    // that type and leave those of the other two disabled.
    get<QRadioButton>("IntroTypeImageOnly")->setChecked(true);
    get<QCheckBox>("showIntro")->setChecked(true);
    for (const char* on : {"introStartTime", "introEndTime", "IntroTypeVideo", "IntroTypeImageOnly",
             "IntroTypeImageAudio", "TestIntro", "introImageOnlyName", "introImageOnlyBrowse"})
        EXPECT_TRUE(usable(on)) << on;
    for (const char* off : {"introVideoName", "introVideoBrowse", "introImageWithAudioName", "introAudioName"})
        EXPECT_FALSE(usable(off)) << off;
    get<QCheckBox>("showIntro")->setChecked(false);
    EXPECT_FALSE(usable("introImageOnlyName"));

    // Titles: centred text leaves the position fields off until Centered is cleared.
    get<QCheckBox>("showTitles")->setChecked(true);
    EXPECT_TRUE(usable("titleTextText"));
    EXPECT_FALSE(usable("titleImageName"));
    for (const char* off : {"titleTextLeft", "titleTextTop", "titlesLeftLabel", "titlesTopLabel"})
        EXPECT_FALSE(usable(off)) << off;
    get<QCheckBox>("titleTextCentered")->setChecked(false);
    for (const char* on : {"titleTextLeft", "titleTextTop", "titlesLeftLabel", "titlesTopLabel"})
        EXPECT_TRUE(usable(on)) << on;
    get<QRadioButton>("TitleTypeOverlay")->setChecked(true);
    EXPECT_TRUE(usable("titleImageName"));
    EXPECT_FALSE(usable("titleTextText"));

    get<QCheckBox>("showCredits")->setChecked(true);
    for (const char* on : {"creditListView", "AddCredit", "creditFontCombo", "creditSpeed", "TestCredits"})
        EXPECT_TRUE(usable(on)) << on;
}

TEST_F(PostEditorTest, TabsShowTheirPageAndTheShownTabDoesNothing)
{
    editor->TabStrip1_Click(3); // "Credits", tag 0
    EXPECT_EQ(editor->currentTab, 0);
    EXPECT_TRUE(get<QFrame>("Frames0")->isVisibleTo(editor.get()));
    EXPECT_FALSE(get<QFrame>("Frames1")->isVisibleTo(editor.get()));
    // A second click on the shown tab must not hide its own page, which could happen if the old
    // page were hidden after the new one was shown.
    editor->TabStrip1_Click(3);
    EXPECT_EQ(editor->currentTab, 0);
    EXPECT_TRUE(get<QFrame>("Frames0")->isVisibleTo(editor.get()));
    get<QTabBar>("TabStrip1")->setCurrentIndex(1); // "Titles"
    EXPECT_EQ(editor->currentTab, 2);
    EXPECT_TRUE(get<QFrame>("Frames2")->isVisibleTo(editor.get()));
    EXPECT_FALSE(get<QFrame>("Frames0")->isVisibleTo(editor.get()));
}

// The window opens at the size its largest page needs and keeps it from tab to tab: it
// never grows past the screen it was fitted to.
TEST_F(PostEditorTest, TheWindowKeepsItsSizeFromTabToTab)
{
    editor->show();
    // Layout and resize requests are queued, so the events are run before the size is read, here
    // and after each tab change.
    QCoreApplication::processEvents();
    const QSize opened = editor->size();
    auto* tabs = get<QTabBar>("TabStrip1");
    for (int tab : {1, 2, 3, 0}) {
        tabs->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        EXPECT_EQ(editor->size(), opened) << tabs->tabText(tab).toStdString();
    }
}

// A stored document fills the window; OK writes it back through the host, once, with
// every field the writer reads, and hands it to the command console too.
TEST_F(PostEditorTest, StoredDocumentReadsBackThroughOK)
{
    PostDocument d;
    // Some values strain the XML: a quote in the outro's path, and ]]> in a credit's name, which
    // would end a CDATA section early. The outro is off yet has a file name, which must survive
    // the trip too.
    d.intro = {true, "1", "4", PostDocument::Clip::Kind::ImageAudio, "", "", "/m/pic.png", "/m/voice.wav"};
    d.outro = {false, "", "", PostDocument::Clip::Kind::Video, "/m/out 'q'.avi", "", "", ""};
    d.titles.show = true;
    d.titles.type = PostDocument::Titles::Type::Text;
    d.titles.base = "Outro";
    d.titles.italic = true;
    d.titles.centered = false;
    d.titles.left = "12";
    d.titles.text = "Hello\r\nWorld";
    d.titles.font = "DejaVu Sans";
    d.credits.show = true;
    d.credits.textColor = "FF0000";
    d.credits.speed = "4";
    d.credits.list = {{"Camera", "Ann"}, {"Sound", "Bo ]]> b"}};
    editor->SetPostData(d.write());
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(get<QLineEdit>("introAudioName")->text(), QStringLiteral("/m/voice.wav"));
    EXPECT_TRUE(get<QRadioButton>("IntroTypeImageAudio")->isChecked());
    EXPECT_EQ(get<QTreeWidget>("creditListView")->topLevelItemCount(), 2);
    EXPECT_TRUE(usable("creditListView"));

    editor->OKButton_Click();
    EXPECT_EQ(editor->accepted, 1);
    ASSERT_EQ(host.stored.size(), 1);
    EXPECT_EQ(host.console, host.stored.front());
    PostDocument back;
    ASSERT_EQ(back.read(host.stored.front()), PostDocument::ReadResult::Read);
    // Comparing the two written forms covers all fields the writer puts out, without naming them
    // one by one.
    EXPECT_EQ(back.write(), d.write());
}

TEST_F(PostEditorTest, CorruptOrUnversionedDocumentIsNotReplacedWithoutAsking)
{
    // The first text is cut off within a tag, the second is well-formed but has no version. Only
    // the first brings a message on loading, yet both must ask before OK replaces what the project
    // holds.
    for (const QString& text : {QStringLiteral("<POST version='1'><INTRO"), QStringLiteral("<POST><INTRO/></POST>")}) {
        SCOPED_TRACE(text.toStdString());
        prompter->prompts.clear();
        host.stored.clear();
        Post fresh(host, [](QVideoWidget*) { return std::make_unique<FakeMediaPlayer>(); });
        fresh.SetPostData(text);
        const bool corrupt = text.endsWith(QLatin1String("<INTRO"));
        EXPECT_EQ(messages(), corrupt ? QStringList {QStringLiteral("Post definition is corrupt ")} : QStringList {});
        // The first OK is answered No and must leave the editor unaccepted with nothing stored;
        // the second, on the same editor, shows that a refusal does not block a later Yes.
        prompter->answers = {QMessageBox::No};
        fresh.OKButton_Click();
        EXPECT_TRUE(host.stored.isEmpty());
        EXPECT_NE(fresh.accepted, 1);
        prompter->answers = {QMessageBox::Yes};
        fresh.OKButton_Click();
        EXPECT_EQ(host.stored.size(), 1);
        EXPECT_EQ(fresh.accepted, 1);
    }
}

TEST_F(PostEditorTest, CancelStoresNothingAndEachOpeningStartsAtZero)
{
    editor->CancelButton_Click();
    EXPECT_EQ(editor->accepted, 2);
    EXPECT_TRUE(host.stored.isEmpty());
    Post again(host, [](QVideoWidget*) { return std::make_unique<FakeMediaPlayer>(); });
    // accepted is 0 until a button decides, 1 after OK and 2 after Cancel. Closing the window
    // directly leaves it at 0, so a caller can tell that from Cancel.
    EXPECT_EQ(again.accepted, 0);
    again.close();
    EXPECT_EQ(again.accepted, 0);
}

TEST_F(PostEditorTest, FieldsAreCheckedWhenLeft)
{
    struct Case {
        const char* field;
        const char* typed;
        const char* left;
    };
    // Rows for one field run in sequence and show that the reset value is fixed, not the last good
    // entry: creditSize holds 8 when 99999 is typed, and the field goes back to 20. Times above
    // 32767 after rounding, nine hexadecimal digits and a leading # are refused, while -0.4 passes
    // because it rounds to 0. titleTextLeft has no check, so its text stays.
    const Case cases[] = {
        {"introStartTime", "-3", ""}, {"introStartTime", "abc", ""}, {"introStartTime", "07.50", "7.5"},
        {"introStartTime", "-0.4", "-0.4"}, {"outroEndTime", "40000", ""}, {"creditSize", "3", "6"},
        {"creditSize", "7.5", "8"}, {"creditSize", "99999", "20"}, {"titleTextOpacity", "150", "100"},
        {"titleTextOpacity", "-5", "0"}, {"titleDuration", "0", "0.1"}, {"titleDuration", "x", "10"},
        {"titleOffset", "-2.50", "-2.5"}, {"creditSpacing", "0.5", "1.0"}, {"creditSpacing", "3.25", "3.25"},
        {"creditOffset", "-2", "-2"}, {"creditOffset", "soon", "0.0"}, {"creditEdgeWidth", "-1", "0"},
        {"creditHaloColor", "#FF0000", "000000"}, {"titleTextColor", "", "FFFFFF"}, {"titleTextHalo", "zz", ""},
        {"titleTextHalo", "ff", "ff"}, {"titleOverlayTransColor", "123456789", ""},
        {"titleTextLeft", "anything", "anything"},
    };
    for (const Case& c : cases) {
        QLineEdit* field = get<QLineEdit>(c.field);
        field->setText(QLatin1String(c.typed));
        // setText() does not raise editingFinished, so the signal is sent by hand in place of the
        // focus leaving the field.
        emit field->editingFinished();
        EXPECT_EQ(field->text(), QLatin1String(c.left)) << c.field << " " << c.typed;
    }
}

TEST_F(PostEditorTest, ColourAndFileChoosersFillTheirBoxes)
{
    std::optional<QColor> answer = QColor(255, 0, 0);
    // The chooser captures answer by reference, so changing the variable changes what the next
    // click gets; an empty optional stands for a cancelled dialog.
    editor->setColourChooser([&answer](QWidget*) { return answer; });
    // The credits section is off in this test, and click() does nothing on a disabled button, so
    // the button and Frame2 are enabled by hand.
    get<QPushButton>("creditHaloColorSelect")->setEnabled(true);
    get<QWidget>("Frame2")->setEnabled(true);
    get<QPushButton>("creditHaloColorSelect")->click();
    EXPECT_EQ(get<QLineEdit>("creditHaloColor")->text(), QStringLiteral("FF0000"));
    // Small channel values must keep two digits each: 11, 10 and 0 give 0B, 0A and 00, where
    // unpadded digits would give BA0.
    answer = QColor(11, 10, 0);
    get<QPushButton>("creditHaloColorSelect")->click();
    EXPECT_EQ(get<QLineEdit>("creditHaloColor")->text(), QStringLiteral("0B0A00"));
    answer.reset();
    get<QPushButton>("creditHaloColorSelect")->click();
    EXPECT_EQ(get<QLineEdit>("creditHaloColor")->text(), QStringLiteral("0B0A00"));

    get<QCheckBox>("showIntro")->setChecked(true);
    // One prepared file serves the first click; the second finds the list used up, which counts as
    // cancelling and must leave the box as it was.
    prompter->files = {QStringLiteral("/media/talk.avi")};
    get<QPushButton>("introVideoBrowse")->click();
    EXPECT_EQ(get<QLineEdit>("introVideoName")->text(), QStringLiteral("/media/talk.avi"));
    ASSERT_FALSE(prompter->prompts.isEmpty());
    EXPECT_EQ(prompter->prompts.back().text, QStringLiteral("Select Video"));
    get<QPushButton>("introVideoBrowse")->click(); // cancelled
    EXPECT_EQ(get<QLineEdit>("introVideoName")->text(), QStringLiteral("/media/talk.avi"));
}

TEST_F(PostEditorTest, CreditListAddsMovesSortsAndDeletes)
{
    auto* list = get<QTreeWidget>("creditListView");
    const auto rows = [list] {
        QStringList r;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            r << list->topLevelItem(i)->text(0) + QLatin1Char('/') + list->topLevelItem(i)->text(1);
        return r;
    };
    editor->DeleteCredit_Click(); // nothing selected, nothing happens
    editor->moveUpCredit_Click();
    editor->AddCredit_Click();
    EXPECT_EQ(rows(), QStringList {"New Title/New Name"});
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
    list->topLevelItem(0)->setText(0, "B");
    editor->AddCredit_Click();
    list->topLevelItem(1)->setText(0, "C");
    editor->AddCredit_Click();
    list->topLevelItem(2)->setText(0, "A");
    // The rows are now B, C, A. Moving C down swaps it with A, and the selection must follow C so
    // that a second press moves the same row.
    list->setCurrentItem(list->topLevelItem(1));
    editor->moveDownCredit_Click();
    EXPECT_EQ(rows(), (QStringList {"B/New Name", "A/New Name", "C/New Name"}));
    EXPECT_EQ(list->currentItem(), list->topLevelItem(2));
    editor->moveDownCredit_Click(); // the last: stays
    EXPECT_EQ(rows().last(), QStringLiteral("C/New Name"));
    // The first click on a column sorts upwards and the next click on the same column turns the
    // order round.
    editor->creditListView_ColumnClick(0);
    EXPECT_EQ(rows(), (QStringList {"A/New Name", "B/New Name", "C/New Name"}));
    editor->creditListView_ColumnClick(0);
    EXPECT_EQ(rows(), (QStringList {"C/New Name", "B/New Name", "A/New Name"}));
    // The roll follows the list's order.
    PostDocument d = editor->document();
    ASSERT_EQ(d.credits.list.size(), 3);
    EXPECT_EQ(d.credits.list.front().title, QStringLiteral("C"));
    list->setCurrentItem(list->topLevelItem(0));
    editor->DeleteCredit_Click();
    EXPECT_EQ(rows(), (QStringList {"B/New Name", "A/New Name"}));
}

// Typing credits with the keyboard: Tab walks title, name, the next row's title; Enter
// commits the cell being typed and leaves the dialog open; Shift+Tab walks back.
TEST_F(PostEditorTest, CreditCellsTakeTabAndEnterWithoutClosingTheDialog)
{
    editor->show();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    auto* list = get<QTreeWidget>("creditListView");
    get<QCheckBox>("showCredits")->setChecked(true);
    editor->TabStrip1_Click(3);
    // An open cell is a QLineEdit that Qt places inside the list, so it is found as the focused
    // line edit with the list among its parents; null means no cell is open.
    const auto cellEditor = [list]() -> QLineEdit* {
        auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return e && list->isAncestorOf(e) ? e : nullptr;
    };
    const auto type = [&](const char* text, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QLineEdit* e = cellEditor();
        // In a lambda this ASSERT leaves only the lambda, so the test goes on after recording the
        // failure. The check matters because e is used right below.
        ASSERT_NE(e, nullptr) << "no cell open before typing " << text;
        e->selectAll();
        QTest::keyClicks(e, QLatin1String(text));
        QTest::keyClick(e, key, mods);
        QCoreApplication::processEvents();
    };
    editor->AddCredit_Click();
    // The cell is already open here: AddCredit selects the new row and starts editing its title.
    type("Camera", Qt::Key_Tab);
    type("Ann", Qt::Key_Return);
    // Enter in a Qt dialog normally presses the default button, which could store the document and
    // close the window; these checks show that the key went no further than the cell.
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->accepted, 0);
    EXPECT_TRUE(host.stored.isEmpty());
    EXPECT_EQ(cellEditor(), nullptr); // the cell is closed
    // Enter on the list itself does not close the dialog either.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible());

    editor->AddCredit_Click();
    type("Sound", Qt::Key_Tab);
    // Shift+Tab commits Bo and goes back to the title just typed, so Music replaces Sound.
    // Key_Enter is the keypad key, Key_Return the main one, and both must commit.
    type("Bo", Qt::Key_Backtab, Qt::ShiftModifier);
    type("Music", Qt::Key_Enter);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Camera"));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Ann"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("Music"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("Bo"));
    EXPECT_TRUE(editor->isVisible());

    // From the first row's name, Tab reaches the second row's title.
    list->editItem(list->topLevelItem(0), 1);
    type("Anne", Qt::Key_Tab);
    type("Lights", Qt::Key_Return);
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Anne"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("Lights"));

    get<QPushButton>("OKButton")->click();
    EXPECT_EQ(editor->accepted, 1);
    ASSERT_EQ(host.stored.size(), 1);
    PostDocument back;
    ASSERT_EQ(back.read(host.stored.front()), PostDocument::ReadResult::Read);
    ASSERT_EQ(back.credits.list.size(), 2);
    EXPECT_EQ(back.credits.list[1].title, QStringLiteral("Lights"));
}

// Both font boxes list each family once, as the renderer names it (without a foundry),
// and show the font the titles and credits are drawn with, its entry the current one:
// Arial where the system has it, else the family the system puts in its place; a stored
// document's font still replaces it.
TEST_F(PostEditorTest, FontBoxesShowTheFontInUse)
{
    QString expected = QStringLiteral("Arial");
    if (!QFontDatabase::families().contains(expected)) {
        expected = QFontInfo(QFont(expected)).family();
        // QFontInfo gives the family that is really used and may add the foundry, as in Name
        // [Foundry]; the part from the bracket on is cut, since the boxes leave it out.
        if (const qsizetype bracket = expected.indexOf(QLatin1String(" [")); bracket > 0)
            expected.truncate(bracket);
    }
    const auto expectShown = [this](const char* name, const QString& font) {
        auto* box = get<QComboBox>(name);
        EXPECT_EQ(box->currentText().toStdString(), font.toStdString()) << name;
        ASSERT_GE(box->currentIndex(), 0) << name;
        // The shown text can differ from the box's current entry, so both are checked: the text
        // exactly, the entry without regard to letter case.
        EXPECT_EQ(box->itemText(box->currentIndex()).toLower().toStdString(), font.toLower().toStdString()) << name;
    };
    for (const char* name : {"titleTextFont", "creditFontCombo"}) {
        auto* box = get<QComboBox>(name);
        QStringList seen;
        for (int i = 0; i < box->count(); ++i) {
            const QString family = box->itemText(i);
            EXPECT_FALSE(family.contains(QLatin1Char('['))) << family.toStdString();
            EXPECT_FALSE(seen.contains(family, Qt::CaseInsensitive)) << family.toStdString();
            seen << family;
        }
        expectShown(name, expected);
    }
    EXPECT_EQ(editor->document().credits.font, expected);
    EXPECT_EQ(editor->document().titles.font, expected);

    // A stored font: its entry where the list has one (whatever the letter case), the
    // stored name as it is.
    auto* box = get<QComboBox>("creditFontCombo");
    ASSERT_GE(box->count(), 2);
    // A name that differs from its entry in letter case alone has to select that entry and still
    // be shown in capitals. The loop keeps the last match, and the ASSERT stops the test if the
    // system has no such font.
    QString listed; // the last entry with small letters, in capitals
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i) != box->itemText(i).toUpper())
            listed = box->itemText(i).toUpper();
    ASSERT_FALSE(listed.isEmpty());
    for (const QString& font : {listed, QStringLiteral("Some Font")}) {
        PostDocument d;
        d.credits.font = font;
        editor->SetPostData(d.write());
        EXPECT_EQ(box->currentText(), font);
        if (font == listed)
            expectShown("creditFontCombo", font);
    }
}

// Preview renders the project's main script wrapped in the post script of the fields as
// they stand, and plays it.
TEST_F(PostEditorTest, PreviewRendersThePostScriptAndPlaysIt)
{
    const QString clip = dataHome.filePath("take.avi");
    ASSERT_EQ(makeClip(clip, 2, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}), QString());
    host.concat = QStringLiteral("<CONCAT target='%1'><FILE start='0' end='2' type='0'>%2</FILE></CONCAT>")
                      .arg(dataHome.filePath("out.avi"), clip);
    get<QCheckBox>("showIntro")->setChecked(true);
    get<QLineEdit>("introVideoName")->setText(clip);
    get<QLineEdit>("introEndTime")->setText("1");
    get<QCheckBox>("showTitles")->setChecked(true);
    get<QPlainTextEdit>("titleTextText")->setPlainText("Welcome");
    get<QCheckBox>("showCredits")->setChecked(true);
    editor->AddCredit_Click();

    editor->Preview_Click();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(editor->playedFile(), dataHome.filePath("preview_post.preview.mp4"));
    ASSERT_TRUE(player->calls.contains("open " + editor->playedFile()));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(usable("playButton"));
    // The post script is left beside the preview, which lets the test see that it takes in the
    // main script and carries the title and credits.
    QFile post(dataHome.filePath("preview_post.avs"));
    ASSERT_TRUE(post.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(post.readAll());
    EXPECT_TRUE(text.contains("preview_build.avs"));
    EXPECT_TRUE(text.contains("\"Welcome\""));
    EXPECT_TRUE(text.contains("AddCredit"));
    // The intro's second and the credits' roll come on top of the 2-second take.
    EXPECT_GT(probeDuration(editor->playedFile()), 4.0);
    // The preview works from the fields as they stand and must not store them in the project.
    EXPECT_TRUE(host.stored.isEmpty());
}

// While the preview renders, its progress window is the one window that takes input: the
// editor's Preview, Cancel and close box are refused (one render, the editor stays),
// and the progress window's Cancel, Escape and close box end the render, its ffmpeg with it,
// write no preview and say so.
TEST_F(PostEditorTest, InputDuringThePreviewsRenderIsRefusedAndTheProgressWindowEndsIt)
{
    namespace ui = testsupport::userinput;
    const QString clip = dataHome.filePath("take.avi");
    ASSERT_EQ(makeClip(clip, 2, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}), QString());
    host.concat = QStringLiteral("<CONCAT target='%1'><FILE start='0' end='2' type='0'>%2</FILE></CONCAT>")
                      .arg(dataHome.filePath("out.avi"), clip);
    // The render runs an ffmpeg that the test can hold, so the input falls within the render
    // however fast the machine is.
    HeldApplicationFolder app(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    HeldProgram& ffmpeg = *app.ffmpeg;
    editor->show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor->isVisible() && editor->windowHandle(); }, 10000));
    const QString preview = dataHome.filePath("preview_post.preview.mp4");

    // The order carries meaning: stops below is true from ProgressCancel onwards, so a target that
    // ends the render belongs after it and one that is refused before it.
    enum class Target { Preview, Cancel, Close, ProgressCancel, ProgressEscape, ProgressClose };
    struct Row {
        const char* name;
        Target target;
        bool early; // made before the progress window is up
    } const rows[] = {
        {"Preview again, before the progress window is up", Target::Preview, true},
        {"Preview again", Target::Preview, false},
        {"the editor's Cancel, before the progress window is up", Target::Cancel, true},
        {"the editor's Cancel", Target::Cancel, false},
        {"the editor's close box", Target::Close, false},
        {"the progress window's Cancel", Target::ProgressCancel, false},
        {"Escape in the progress window", Target::ProgressEscape, false},
        {"the progress window's close box", Target::ProgressClose, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool stops = row.target >= Target::ProgressCancel;
        // The same editor and ffmpeg serve all rows, so counts are compared with those before the
        // row. The player may not exist before the first render.
        const qsizetype runsBefore = ffmpeg.runs().size();
        const qsizetype opensBefore = player ? player->calls.filter("open ").size() : 0;
        const auto input = [&] {
            // progress can be null in an early row. Only the last three targets use it, and none
            // of their rows is early, so an early row must not be given one of them.
            QProgressDialog* progress = shownProgress();
            switch (row.target) {
            case Target::Preview:
                ui::click(get<QPushButton>("Preview"));
                break;
            case Target::Cancel:
                ui::click(get<QPushButton>("CancelButton"));
                break;
            case Target::Close:
                ui::closeWindow(editor.get());
                break;
            case Target::ProgressCancel:
                ui::click(progress->findChild<QPushButton*>());
                break;
            case Target::ProgressEscape:
                ui::key(progress, Qt::Key_Escape);
                break;
            case Target::ProgressClose:
                ui::closeWindow(progress);
                break;
            }
        };
        // inputWhileHeld is given the call that starts the render, the input to make, whether that
        // input ends the render, and a condition for when to make it. Early rows are ready at
        // once, the others when the progress window is up, and Escape only when that window is
        // also active.
        const HeldInput seen = inputWhileHeld(
            ffmpeg, [&] { editor->Preview_Click(); }, input, stops,
            [&] {
                // A key goes to the window that has the keyboard: the progress window, once it
                // is the active one.
                if (row.target == Target::ProgressEscape)
                    return shownProgress() && QApplication::activeWindow() == shownProgress();
                return row.early || shownProgress();
            },
            [] { return shownProgress() != nullptr; });

        ASSERT_TRUE(seen.made) << "the input was not made during the render";
        EXPECT_GT(seen.depth, 0) << "the render waits by other means than the one wait";
        EXPECT_EQ(shownProgress(), nullptr) << "the progress window stayed";
        EXPECT_TRUE(editor->isVisible()) << "the editor closed";
        EXPECT_EQ(editor->accepted, 0);
        EXPECT_TRUE(ffmpeg.noneRunning()) << "ffmpeg outlived the render";
        // The user's own Cancel ends with what it kept, as information.
        EXPECT_EQ(messages(), stops ? QStringList {QStringLiteral("Rendering the preview was cancelled.\nNothing was changed.")}
                                    : QStringList());
        if (stops) {
            EXPECT_EQ(prompter->prompts.last().icon, Prompter::Icon::Information);
        }
        prompter->prompts.clear();
        // An unfinished render must not leave its partial file, whichever way the row ended.
        EXPECT_EQ(QDir(dataHome.path()).entryList({"*.part.mp4"}, QDir::Files), QStringList());
        ASSERT_NE(player, nullptr);
        if (stops) {
            // The first five rows have written this file, so its absence shows that a stopped
            // render leaves no older preview either.
            EXPECT_FALSE(QFileInfo::exists(preview));
            EXPECT_EQ(player->calls.filter("open ").size(), opensBefore);
        } else {
            EXPECT_EQ(ffmpeg.runs().size() - runsBefore, 1) << "more than one render";
            EXPECT_TRUE(QFileInfo::exists(preview));
            EXPECT_EQ(player->calls.filter("open ").size(), opensBefore + 1);
        }
        // If the editor did close, which has been recorded above as a failure, it is shown again
        // so the remaining rows can still run.
        if (!editor->isVisible()) {
            editor->show();
            testsupport::waitUntil([&] { return editor->isVisible(); }, 10000);
        }
    }
    EXPECT_TRUE(host.stored.isEmpty());
}

// The credits sample runs for the roll's length: (height + count x size x spacing) /
// (speed x rate) = (240 + 2 x 20 x 3) / (2 x 15) = 12 seconds.
TEST_F(PostEditorTest, CreditsSamplePlaysForTheRollsLength)
{
    get<QCheckBox>("showCredits")->setChecked(true);
    editor->AddCredit_Click();
    editor->AddCredit_Click();
    get<QLineEdit>("creditSpacing")->setText("3");
    get<QComboBox>("creditSpeed")->setCurrentText("2");
    editor->TestCredits_Click();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString();
    const QString sample = dataHome.filePath("orbette/samples/credits_sample.avs");
    EXPECT_TRUE(QFileInfo(sample).isFile());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral(ORBETTE_BUILD_APP_DIR "/scripts/credits_sample.avs")));
    ASSERT_EQ(editor->playedFile(), dataHome.filePath("orbette/samples/credits_sample.preview.mp4"));
    // The margin of 0.1 second is one and a half frames at 15 frames a second, which leaves room
    // for rounding in the rendered file.
    EXPECT_NEAR(probeDuration(editor->playedFile()), 12.0, 0.1);
}

TEST_F(PostEditorTest, IntroSampleWithoutItsFileSaysSoAndPlaysNothing)
{
    // Calling the handler directly gets past the button, which is disabled while the intro is off.
    // Video is the type at opening, hence the message.
    editor->TestIntro_Click();
    EXPECT_EQ(messages(), QStringList {QStringLiteral("Please Choose a video file to use for the intro")});
    EXPECT_TRUE(editor->playedFile().isEmpty());
    get<QRadioButton>("outroTypeImageAudio")->setChecked(true);
    // The audio file is left empty: one missing name of the two is enough to refuse, and the
    // message names both.
    get<QLineEdit>("outroImageWithAudioName")->setText("/m/a.png");
    editor->TestOutro_Click();
    EXPECT_EQ(messages().last(), QStringLiteral("Please Choose an image file and audio file to use for the outro"));
    EXPECT_TRUE(editor->playedFile().isEmpty());
}

} // namespace
