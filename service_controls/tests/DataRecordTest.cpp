// The data-record form against the emulator: building, reading back, restoring.

#include "SetupServiceFixture.h"

#include "Automation.h"
#include "Collection.h"
#include "CustomWidget.h"
#include "DataRecord.h"
#include "DataRecordManager.h"
#include "FieldWidgets.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QScrollBar>

// Gives each test a fresh form of known width, tied to the emulator's service; a test only has to
// load a theme.
class DataRecordTest : public SetupServiceTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, because Init below needs the service.
        SetupServiceTest::SetUp();
        form = std::make_unique<DataRecordManager>();
        // The expected widths and the half-frame limit of 200 for the label column rest on this
        // size.
        form->resize(424, 300);  // a 400-pixel frame
        // The label listed here is left off the form, though the record has an entry of that name.
        form->Init(service.get(), {QStringLiteral("ORBETTE Presentation Name")});
    }
    void TearDown() override
    {
        // The form was given a raw pointer to the service, so it goes before the base class takes
        // its own things down.
        form.reset();
        SetupServiceTest::TearDown();
    }
    template <class W>
    W* widget(const QString& label)
    {
        // Null both when the label has no widget and when its widget is of another class.
        return qobject_cast<W*>(form->widgetFor(label));
    }
    std::unique_ptr<DataRecordManager> form;
};

TEST_F(DataRecordTest, BuildsOneWidgetPerShownEntryEdgeToEdge)
{
    form->LoadThemeDataRecord(QStringLiteral("THM-BLUE"));
    ASSERT_TRUE(form->GetDataRecord());
    // The whole form comes from a single request to the service.
    EXPECT_EQ(operations(), QStringList{"getThemeDataRecord"});

    // Shown in record order; hidden, ignored and typeless entries take no room.
    const struct { const char* label; const char* className; int top; } shown[] = {
        {"Presentation Name", "TextWidget", 0},  {"Page Title", "TextWidget", 24},
        {"Notes", "TextAreaWidget", 48},         {"Show Clock", "CheckboxWidget", 112},
        {"Logo", "TextAssetWidget", 136},        {"Caption", "CustomWidget", 160},
        {"Has WM 100", "CheckboxWidget", 184},   {"Has H264 100", "CheckboxWidget", 208},
        {"PODCAST Audio", "TextWidget", 232},    {"Has PODCAST Audio", "CheckboxWidget", 256},
    };
    // Each top is the sum of the heights above it: one-line widgets take 24 pixels and the text
    // area 64, so Notes at 48 puts Show Clock at 112. The last widget starts at 256 and ends at
    // 280.
    for (const auto& s : shown) {
        QWidget* w = form->widgetFor(QString::fromLatin1(s.label));
        ASSERT_TRUE(w) << s.label;
        EXPECT_STREQ(w->metaObject()->className(), s.className) << s.label;
        EXPECT_EQ(w->y(), s.top) << s.label;
        EXPECT_EQ(w->width(), 400) << s.label;
    }
    for (const char* none : {"Secret", "ORBETTE Presentation Name", "ORBETTE Video", "Has WM 56"})
        EXPECT_FALSE(form->widgetFor(QString::fromLatin1(none))) << none;
    // The blank in the label becomes an underscore in the object name.
    EXPECT_EQ(form->widgetFor(QStringLiteral("Page Title"))->objectName(), "widget_Page_Title");
    // The frame is 7 pixels taller than the stack of nine 24-pixel widgets and one of 64.
    EXPECT_EQ(form->drFrame()->height(), 280 + 7);
    // 280 pixels of widgets in a 300-pixel viewport: no scroll bar.
    EXPECT_FALSE(form->drVScroll()->isVisibleTo(form.get()));

    EXPECT_EQ(widget<TextWidget>("Page Title")->GetValue(), "Welcome");
    EXPECT_EQ(widget<TextAreaWidget>("Notes")->GetValue(), "Line one");
    EXPECT_EQ(widget<CheckboxWidget>("Show Clock")->GetValue(), "True");
    EXPECT_EQ(widget<TextAssetWidget>("Logo")->getGuid(), "AST-LOGO");
    auto* caption = widget<CustomWidget>("Caption");
    EXPECT_EQ(caption->GetValue(), "Hello");
    EXPECT_EQ(caption->getAssetDependencies(), "deps:Hello");
    // The record holds only a relative page name; the widget gives the full address under the
    // component folder.
    EXPECT_EQ(caption->url(), emulator()->baseUrl() + "/vela/tools_v2/Components/caption.html");
    EXPECT_EQ(caption->dialogWidth(), 800);
    EXPECT_EQ(caption->dialogHeight(), 600);
    EXPECT_EQ(caption->widgetButton()->text(), "Edit caption");

    // One label column for all: the widest label, at most half the frame.
    const int column = widget<TextWidget>("Page Title")->widgetLabel()->width();
    EXPECT_EQ(widget<CheckboxWidget>("Has PODCAST Audio")->widgetLabel()->width(), column);
    EXPECT_LE(column, 200);
    // The column is exactly as wide as the longest label in the form's font, with no padding
    // added.
    EXPECT_EQ(column, QFontMetrics(form->font()).horizontalAdvance("Has PODCAST Audio"));
}

TEST_F(DataRecordTest, AShortViewportScrollsTheStack)
{
    form->resize(424, 100);
    form->LoadThemeDataRecord(QStringLiteral("THM-BLUE"));
    // The form itself is never shown here, so isVisible() would be false in any case;
    // isVisibleTo() tells whether the bar would appear along with the form.
    ASSERT_TRUE(form->drVScroll()->isVisibleTo(form.get()));
    // 280 pixels of widgets less the 100 of the viewport; the 7 extra pixels of the frame are not
    // scrolled to.
    EXPECT_EQ(form->drVScroll()->maximum(), 180);
    EXPECT_EQ(form->drVScroll()->pageStep(), 100);
    form->drVScroll()->setValue(50);
    // Scrolling moves the frame up by the bar's value inside the fixed viewport.
    EXPECT_EQ(form->drFrame()->y(), -50);
}

TEST_F(DataRecordTest, UpdateCopiesEditsIntoTheRecordAndLeavesOthersAlone)
{
    form->LoadThemeDataRecord(QStringLiteral("THM-BLUE"));
    // The first edits go straight to the editors, as a user's would; the last one below goes
    // through the form by label.
    widget<TextWidget>("Page Title")->widgetValue()->setText(QStringLiteral("Edited"));
    widget<CheckboxWidget>("Show Clock")->widgetValue()->setChecked(false);
    widget<TextAssetWidget>("Logo")->setValue(QStringLiteral("other.png"));
    automation::invoke(form.get(), "SetDataRecordValue", {QStringLiteral("Notes"),
                                                          QStringLiteral("By name")});
    // Edits live in the widgets only until UpdateDataRecord.
    EXPECT_EQ(form->GetDataRecordEntry("Page Title")->value()->value(), "Welcome");
    form->UpdateDataRecord();
    DataRecord* record = form->GetDataRecord();
    EXPECT_EQ(record->GetEntryValue("Page Title"), "Edited");
    EXPECT_EQ(record->GetEntryValue("Show Clock"), "False");
    EXPECT_EQ(record->GetEntryValue("Notes"), "By name");
    EXPECT_EQ(record->GetEntry("Logo")->value()->value(), "other.png");
    // Setting a new, non-empty text on the asset widget leaves its guid alone, so the old guid is
    // written back with the new value.
    EXPECT_EQ(record->GetEntry("Logo")->value()->assetGuid(), "AST-LOGO");
    // This entry has no widget, so there is nothing to copy and its value must survive the update.
    EXPECT_EQ(record->GetEntryValue("Secret"), "hidden value");
    EXPECT_EQ(record->GetEntry("Caption")->value()->assetDependencies(), "deps:Hello");
}

TEST_F(DataRecordTest, RestoringAnEntryRestoresItsGuidAndDependencies)
{
    form->LoadThemeDataRecord(QStringLiteral("THM-BLUE"));
    Collection stored;
    // Builds a saved entry the way the form expects it: an entry object with its own value object,
    // stored in the collection as a QObject pointer.
    auto add = [&stored](const QString& label, const QString& value, const QString& guid,
                         const QString& dependencies) {
        auto* entry = new DataRecordEntry;
        entry->setLabel(label);
        auto* v = new DataRecordEntryValue;
        v->setValue(value);
        v->setAssetGuid(guid);
        v->setAssetDependencies(dependencies);
        entry->setValue(v);
        stored.Add(QVariant::fromValue<QObject*>(entry));
    };
    // Guid and dependencies are set on different entries, so each is seen to be restored by the
    // kind of widget that carries it.
    add("Logo", "saved.png", "AST-SAVED", "");
    add("Caption", "Saved caption", "", "deps:saved");
    add("Page Title", "Saved title", "", "");
    // No widget has this label; the entry is passed over and must not turn up in the record.
    add("Not On Form", "x", "", "");
    form->populateDataRecord(&stored);
    // The record is checked only after this copy, so the restored guid and dependencies have to
    // survive it as well.
    form->UpdateDataRecord();
    DataRecord* record = form->GetDataRecord();
    EXPECT_EQ(record->GetEntry("Logo")->value()->value(), "saved.png");
    EXPECT_EQ(record->GetEntry("Logo")->value()->assetGuid(), "AST-SAVED");
    EXPECT_EQ(record->GetEntry("Caption")->value()->value(), "Saved caption");
    EXPECT_EQ(record->GetEntry("Caption")->value()->assetDependencies(), "deps:saved");
    EXPECT_EQ(record->GetEntryValue("Page Title"), "Saved title");
    EXPECT_FALSE(record->GetEntry("Not On Form"));
}

TEST_F(DataRecordTest, AnotherThemeRebuildsAndAMissingRecordClearsTheForm)
{
    form->LoadThemeDataRecord(QStringLiteral("THM-BLUE"));
    form->LoadThemeDataRecord(QStringLiteral("THM-GREEN"));
    // Notes belongs to the first theme only, so its widget must be gone after the second load.
    EXPECT_FALSE(form->widgetFor(QStringLiteral("Notes")));
    EXPECT_EQ(widget<TextWidget>("Page Title")->GetValue(), "Green");
    EXPECT_TRUE(form->message().isEmpty());

    // The service has no record for this theme: no widget stays to write into nothing.
    service->ShowAlerts(false);
    form->LoadThemeDataRecord(QStringLiteral("THM-NONE"));
    EXPECT_FALSE(form->GetDataRecord());
    EXPECT_FALSE(form->widgetFor(QStringLiteral("Page Title")));
    // The message is empty after a successful load and filled after a failed one, which tells the
    // user why the form is bare.
    EXPECT_FALSE(form->message().isEmpty());
    form->UpdateDataRecord();  // nothing to do, no failure

    // An empty guid or no service changes nothing.
    form->LoadThemeDataRecord(QStringLiteral("THM-GREEN"));
    form->LoadThemeDataRecord(QString());
    // Unlike a missing record, an empty guid is no request for another theme, so the widgets of
    // the last load stay.
    EXPECT_TRUE(form->widgetFor(QStringLiteral("Page Title")));
}

// The rule applies to the path after percent-decoding: "%2e%2e/admin.html" reads as
// "../admin.html" and is refused, while "my%20page.html" decodes to a plain name and passes.
// "a/../../x.html" goes down one folder and up two, which ends outside.
TEST_F(DataRecordTest, ACustomPageMustBeARelativePathOfTheComponentFolder)
{
    const struct { const char* src; bool usable; } cases[] = {
        {"caption.html", true}, {"tools/poll.html", true}, {"../admin.html", false},
        {"a/../../x.html", false}, {"/etc/passwd", false}, {"http://example.com/x.html", false},
        {"javascript:alert(1)", false}, {"..\\x.html", false}, {"", false},
        {"%2e%2e/admin.html", false}, {"a/%2E%2e/%2e./x.html", false}, {"%2fetc/passwd", false},
        {"my%20page.html", true}};
    for (const auto& c : cases) {
        // Every case reuses the same theme guid with another src, so the emulator's state is
        // replaced before each load.
        QJsonObject theme = setupfixture::theme(
            "THM-CUSTOM", "Custom", setupfixture::wizard("", ""), "", QJsonArray{},
            QJsonArray{setupfixture::entry("Page", "CUSTOM", setupfixture::text("v"),
                                           {{"src", QString::fromLatin1(c.src)}})});
        ASSERT_TRUE(emulator()->setState({{"themes", QJsonArray{theme}}}));
        form->LoadThemeDataRecord(QStringLiteral("THM-CUSTOM"));
        auto* page = widget<CustomWidget>("Page");
        // A refused path still gets its widget on the form; only its address stays empty.
        ASSERT_TRUE(page) << c.src;
        EXPECT_EQ(!page->url().isEmpty(), c.usable) << c.src;
        if (c.usable) {
            // The src is appended as written, so "%20" stays encoded in the address.
            EXPECT_EQ(page->url(), emulator()->baseUrl() + "/vela/tools_v2/Components/" + c.src);
        }
    }
}
