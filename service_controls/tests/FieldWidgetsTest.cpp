// The field widgets: values, layout rule, asset guid and the asset picker.

#include "Automation.h"
#include "CustomWidget.h"
#include "CustomWidgetBrowser.h"
#include "FieldWidgets.h"
#include "ScriptedPrompter.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An asset picker that answers at once with the asset it was told to.
class FakeAssetPicker : public QDialog {
    Q_OBJECT
public:
    // The static members let the test script the answer beforehand and inspect the call
    // afterwards, although the factory creates the picker out of its sight. An answer of 1 means
    // picked, 2 cancelled.
    static inline int answer = 1;
    static inline QString nextGuid;
    static inline QString nextValue;
    static inline QString seenExt;
    static inline QStringList seenFolders;
    static inline int opened = 0;

    Q_INVOKABLE void Init(QObject*, const QString& ext, const QStringList& restrictedFolders)
    {
        seenExt = ext;
        seenFolders = restrictedFolders;
    }
    Q_INVOKABLE int returnValue() const { return result_; }
    // Empty unless the picker was answered with 1, whereas value() gives its text even after a
    // cancel; a caller has to look at the result before using it.
    Q_INVOKABLE QString guid() const { return result_ == 1 ? nextGuid : QString(); }
    Q_INVOKABLE QString value() const { return nextValue; }

    // Returns at once without an event loop, so the click that opens the picker has run its full
    // course when it returns.
    int exec() override
    {
        ++opened;
        result_ = answer;
        return result_;
    }

private:
    // Counts as cancelled until exec() has run.
    int result_ = 2;
};

// Swaps in a scripted prompter for the length of a scope. The destructor puts the former one back,
// also when an ASSERT leaves the test early.
class ScopedPrompter {
public:
    ScopedPrompter()
    {
        auto owned = std::make_unique<ScriptedPrompter>();
        // The raw pointer is taken before ownership moves to install(); it serves as long as this
        // object keeps the prompter installed.
        prompter = owned.get();
        previous_ = Prompter::install(std::move(owned));
    }
    ~ScopedPrompter() { Prompter::install(std::move(previous_)); }
    ScriptedPrompter* prompter;

private:
    std::unique_ptr<Prompter> previous_;
};

}  // namespace

TEST(FieldWidgets, AreCreatedByProgIdAndSpeakTheProtocolByName)
{
    for (const char* name : {"TextWidget", "TextAreaWidget", "CheckboxWidget", "TextAssetWidget",
                             "CustomWidget"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<QObject> widget(
            automation::createObject(QStringLiteral("ZelvoWebServiceControls.") + name));
        ASSERT_TRUE(widget);
        EXPECT_TRUE(automation::invoke(widget.get(), "SetLabel", {QStringLiteral("Title")}));
        EXPECT_EQ(automation::invoke(widget.get(), "GetLabel").value.toString(), "Title");
        // "True" is used because the checkbox can only give back "True" or "False"; any other text
        // would not come back unchanged from all five classes.
        EXPECT_TRUE(automation::invoke(widget.get(), "setValue", {QStringLiteral("True")}));
        EXPECT_EQ(automation::invoke(widget.get(), "GetValue").value.toString(), "True");
        EXPECT_TRUE(automation::invoke(widget.get(), "SetLabelWidth", {50}));
    }
}

TEST(FieldWidgets, CheckboxReadsTrueInAnyCaseOnly)
{
    CheckboxWidget box;
    const struct { const char* value; bool checked; } cases[] = {
        {"true", true}, {"TRUE", true}, {"True", true},
        {"yes", false}, {"1", false}, {"", false}, {"truee", false}};
    // Only the whole word counts, whatever its case: "truee" and "1" leave the box clear, and
    // reading back gives the normalized spelling, not the text that was set.
    for (const auto& c : cases) {
        box.setValue(QStringLiteral("True"));  // starts checked, so a clear shows
        box.setValue(QString::fromLatin1(c.value));
        EXPECT_EQ(box.widgetValue()->isChecked(), c.checked) << c.value;
        EXPECT_EQ(box.GetValue(), c.checked ? "True" : "False") << c.value;
    }
}

TEST(FieldWidgets, ResizeLaysOutWithFortyPercentLabelColumn)
{
    // 328 px (4920 twips): label 131 (40 %, halves to even), editor 10 px after it.
    TextWidget text;
    // 0.4 x 328 is 131.2, rounded to 131; the editor starts at 131 + 10 = 141 and takes the
    // remaining 328 - 141 = 187.
    text.setWidgetWidth(328);
    EXPECT_EQ(text.widgetLabel()->width(), 131);
    EXPECT_EQ(text.widgetValue()->x(), 141);
    EXPECT_EQ(text.widgetValue()->width(), 187);
    // 0.4 x 325 = 130 exactly; 0.4 x 335 = 134.
    text.setWidgetWidth(335);
    EXPECT_EQ(text.widgetLabel()->width(), 134);

    TextAssetWidget asset;
    asset.setWidgetWidth(328);
    // The picker button sits flush with the right edge, and the editor gives up the room for it
    // plus a gap of 2 pixels.
    EXPECT_EQ(asset.pickerButton()->x() + asset.pickerButton()->width(), 328);
    EXPECT_EQ(asset.widgetValue()->x(), 141);
    EXPECT_EQ(asset.widgetValue()->x() + asset.widgetValue()->width() + 2, asset.pickerButton()->x());
}

TEST(FieldWidgets, ZeroLabelWidthKeepsTheColumns)
{
    TextWidget text;
    text.setWidgetWidth(328);
    // Zero is no width to apply: the 40 percent column stays instead of collapsing.
    text.SetLabelWidth(0);
    EXPECT_EQ(text.widgetLabel()->width(), 131);
    EXPECT_EQ(text.widgetValue()->x(), 141);

    TextAreaWidget area;
    area.setWidgetWidth(328);
    // The whole rectangle is compared, so a label that moved or changed its height would show too.
    const QRect label = area.widgetLabel()->geometry();
    area.SetLabelWidth(0);
    EXPECT_EQ(area.widgetLabel()->geometry(), label);
}

TEST(FieldWidgets, EmptyingAnAssetTextForgetsItsGuid)
{
    TextAssetWidget asset;
    asset.setValue(QStringLiteral("logo.png"));
    asset.setGuid(QStringLiteral("AST-1"));
    asset.widgetValue()->setText(QStringLiteral("logo2.png"));  // typed: guid stays
    EXPECT_EQ(asset.getGuid(), "AST-1");
    asset.widgetValue()->clear();
    EXPECT_EQ(asset.getGuid(), "");
    asset.setGuid(QStringLiteral("AST-2"));
    // The text is already empty here, so it does not change and no change signal can be relied on;
    // setValue has to drop the guid by itself.
    asset.setValue(QString());
    EXPECT_EQ(asset.getGuid(), "");
}

// The guid must be set before the value: an empty value then clears the new guid, which the last
// case shows. In the other order the guid would outlive its text.
TEST(FieldWidgets, AssetPickerSetsGuidThenValue)
{
    ScopedPrompter scoped;
    automation::registerClass(QStringLiteral("ZelvoWebServiceControls.AssetPicker"),
                              [] { return new FakeAssetPicker; });
    TextAssetWidget asset;
    asset.setValue(QStringLiteral("old.png"));
    asset.setGuid(QStringLiteral("AST-OLD"));
    asset.setExt(QStringLiteral("png,jpg"));
    asset.setRestrictedFolders({QStringLiteral("HVOrbette")});

    // Without a service object the picker is not opened.
    FakeAssetPicker::opened = 0;
    // The prompt asserted below is the only effect; the picker is not even executed.
    asset.ShowAssetPicker();
    EXPECT_EQ(FakeAssetPicker::opened, 0);
    ASSERT_EQ(scoped.prompter->messages(), QStringList{"hvs not supplied"});

    HVService service;
    asset.setHVS(&service);
    const struct { int answer; const char* guid; const char* value; const char* wantGuid;
                   const char* wantValue; } cases[] = {
        {2, "AST-NEW", "new.png", "AST-OLD", "old.png"},  // cancelled: nothing changes
        {1, "AST-NEW", "new.png", "AST-NEW", "new.png"},
        {1, "AST-EMPTY", "", "", ""},  // an empty value clears the guid set before it
    };
    // The cases run on the same widget and build on each other. The cancelled one must come first,
    // as it expects the old value and guid to be still there.
    for (const auto& c : cases) {
        FakeAssetPicker::answer = c.answer;
        FakeAssetPicker::nextGuid = QString::fromLatin1(c.guid);
        FakeAssetPicker::nextValue = QString::fromLatin1(c.value);
        asset.pickerButton()->click();
        EXPECT_EQ(asset.getGuid(), c.wantGuid) << c.answer << c.guid;
        EXPECT_EQ(asset.GetValue(), c.wantValue) << c.answer << c.guid;
    }
    // The extension and folder list set on the widget must reach the picker unchanged through
    // Init.
    EXPECT_EQ(FakeAssetPicker::seenExt, "png,jpg");
    EXPECT_EQ(FakeAssetPicker::seenFolders, QStringList{"HVOrbette"});
    automation::unregisterClass(QStringLiteral("ZelvoWebServiceControls.AssetPicker"));
}

TEST(FieldWidgets, CustomWidgetKeepsValueDimensionsAndDependencies)
{
    CustomWidget custom;
    const struct { int w, h, wantW, wantH; } sizes[] = {
        {0, 0, 800, 600}, {640, 0, 640, 600}, {0, 200, 800, 200}, {320, 240, 320, 240}};
    for (const auto& s : sizes) {
        // Each zero falls back to its own default, independent of the other: 640 x 0 gives 640 x
        // 600, and 0 x 200 gives 800 x 200.
        custom.SetDimensions(s.w, s.h);
        EXPECT_EQ(custom.dialogWidth(), s.wantW);
        EXPECT_EQ(custom.dialogHeight(), s.wantH);
    }
    custom.setValue(QStringLiteral("v1"));
    // The call returns no value, so an invalid one comes back, and the value set just before is
    // not disturbed.
    EXPECT_FALSE(custom.SetAssetDependencies(QStringLiteral("a1,a2")).isValid());
    custom.setButtonText(QStringLiteral("Edit caption"));
    EXPECT_EQ(custom.GetValue(), "v1");
    EXPECT_EQ(custom.getAssetDependencies(), "a1,a2");
    EXPECT_EQ(custom.widgetButton()->text(), "Edit caption");
}

TEST(FieldWidgets, CustomWidgetWithoutAPageSaysSo)
{
    ScopedPrompter scoped;
    CustomWidget custom;
    custom.setValue(QStringLiteral("kept"));
    // The widget was never given a page, so the click returns after one message and no modal
    // dialog holds up the test.
    custom.widgetButton()->click();
    EXPECT_EQ(scoped.prompter->messages().size(), 1);
    EXPECT_EQ(custom.GetValue(), "kept");
}

#include "FieldWidgetsTest.moc"
