/*
 * Checks how the transition options dialog turns a transition name and stored PARAM text into one
 * visible panel of controls, and that panel back into PARAM text. Init takes the name, the stored
 * text and a length; OK writes the result to g_xml, while Cancel and the close box leave g_xml
 * alone. One dialog serves a whole test, so each Init must also clear away what the previous one
 * showed.
 */
#include "TransitionOptions.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

namespace {

class TransitionOptionsTest : public ::testing::Test {
public: // the edits of the case table use the helpers
    // Reports a missing control by its name; the check does not end the helper, so null is still
    // returned.
    template <typename T> T* control(const char* name)
    {
        T* found = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString list(const char* name) { return control<QComboBox>(name)->currentText(); }
    QString box(const char* name) { return control<QLineEdit>(name)->text(); }
    void setBox(const char* name, const QString& text) { control<QLineEdit>(name)->setText(text); }
    // On a list that is not editable, Qt selects the matching entry and ignores text it does not
    // find.
    void setList(const char* name, const QString& text) { control<QComboBox>(name)->setCurrentText(text); }
    void press(const char* name) { control<QPushButton>(name)->click(); }
    // The panels the user would see.
    QStringList visiblePanels()
    {
        QStringList shown;
        // isVisibleTo tells whether the panel would appear if the dialog were shown, so the tests
        // need not show it.
        for (QGroupBox* panel : dialog.findChildren<QGroupBox*>())
            if (panel->isVisibleTo(&dialog))
                shown << panel->objectName() + ": " + panel->title();
        return shown;
    }

    TransitionOptions dialog;
};

TEST_F(TransitionOptionsTest, EachNameShowsItsPanelWithItsPresets)
{
    EXPECT_EQ(dialog.windowTitle(), "Transition Options");
    // Several names share a panel and differ in preset and title: Push, Funnel and Shuffle all use
    // wipeFrame but start at left, right and up.
    const struct {
        const char* name;
        const char* panel;
        const char* control; // the control whose preset differs between names
        const char* preset;
    } cases[] = {
        { "Central", "centralFrame", "centralAction", "Opens" },
        { "Twin Doors", "twinDoorsFrame", "twinDoorsDirection", "Vertical" },
        { "Slant Roll Out", "slantRollInFrame", "slantRollInDirection", "se" },
        { "Slant Wipe", "slantWipeFrame", "slantWipeDirection", "se" },
        { "Disco", "discoFrame", "discoRadius", "40" },
        { "Push", "wipeFrame", "wipeDirection", "left" },
        { "Funnel", "wipeFrame", "wipeDirection", "right" },
        { "Shuffle", "wipeFrame", "wipeDirection", "up" },
        { "Slide In", "slideInFrame", "slideInDirection", "center" },
        { "Slide Out", "slideInFrame", "slideInDirection", "nw" },
        { "Scratch", "scratchFrame", "scratchStyle", "rain" },
        { "Flip Turn", "flipTurnFrame", "flipTurnTurns", "4" },
        { "Peel", "peelFrame", "peelDirection", "up" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty options leave the presets in place.
        dialog.Init(c.name, QString(), 0.5);
        EXPECT_EQ(visiblePanels(), QStringList{QStringLiteral("%1: %2").arg(c.panel, c.name)});
        // Looked up as a plain QObject because the preset may sit in a list or in a text box.
        QObject* preset = dialog.findChild<QObject*>(QLatin1String(c.control));
        ASSERT_NE(preset, nullptr);
        const QString shown = qobject_cast<QComboBox*>(preset) ? qobject_cast<QComboBox*>(preset)->currentText()
                                                               : qobject_cast<QLineEdit*>(preset)->text();
        EXPECT_EQ(shown, QLatin1String(c.preset));
    }
    // The lists offer only their entries, in order.
    dialog.Init("Peel", QString(), 0.5);
    QComboBox* peel = control<QComboBox>("peelDirection");
    EXPECT_FALSE(peel->isEditable());
    QStringList entries;
    for (int i = 0; i < peel->count(); ++i)
        entries << peel->itemText(i);
    EXPECT_EQ(entries, (QStringList{"up", "down", "left", "right"}));

    // A name without a panel must also hide the Peel panel left by the Init before it.
    dialog.Init("Bubbles", QString(), 0.5);
    EXPECT_TRUE(visiblePanels().isEmpty());
}

TEST_F(TransitionOptionsTest, StoredOptionsShowInTheControls)
{
    // Double quotes, as a reloaded project gives the element back.
    dialog.Init("Central", R"(<PARAM emerge="false" resize="false" nturns="3"/>)", 0.5);
    // emerge="false" selects Closes, where the preset for Central is Opens.
    EXPECT_EQ(list("centralAction"), "Closes");
    EXPECT_FALSE(control<QCheckBox>("centralResize")->isChecked());
    EXPECT_EQ(box("centralTurns"), "3");

    // Only the exact lower-case "true" counts.
    dialog.Init("Twin Doors", "<PARAM vert='TRUE' open='true'/>", 0.5);
    EXPECT_EQ(list("twinDoorsDirection"), "Horizontal");
    EXPECT_EQ(list("twinDoorsAction"), "Opens");

    // A hand-edited direction the list lacks leaves the preset; text that is
    // not PARAM counts as no element.
    dialog.Init("Slide Out", "<PARAM dir='upwards' />", 0.5);
    EXPECT_EQ(list("slideInDirection"), "nw");
    dialog.Init("Peel", "<OTHER dir='left' Rolldia='20'/>", 0.5);
    EXPECT_EQ(list("peelDirection"), "up");
    // The diameter of 20 is ignored together with the direction, because the element has the wrong
    // name.
    EXPECT_EQ(box("peelDiameter"), "60");
    dialog.Init("Peel", "<PARAM dir='left' Rolldia='20' shade='-3'/>", 0.5);
    EXPECT_EQ(list("peelDirection"), "left");
    EXPECT_EQ(box("peelDiameter"), "20");
    EXPECT_EQ(box("peelShading"), "-3");
}

TEST_F(TransitionOptionsTest, OkWritesThePARAMTextWithinTheLimits)
{
    // Values out of range are pulled to the nearest limit: a radius of 500 becomes 120 and 2
    // becomes 8, a roll diameter of 100 becomes 60, a shading of -300 becomes -255.
    const struct {
        const char* name;
        // Passed to Init; it affects how many flips are accepted.
        double length;
        // Null means that OK is pressed on the untouched presets.
        std::function<void(TransitionOptionsTest&)> edit;
        const char* written;
    } cases[] = {
        { "Central", 0.5, nullptr, "<PARAM emerge='true' resize='true' nturns='0'/>" },
        { "Slide Out", 0.5, nullptr, "<PARAM dir='nw' />" },
        { "Twin Doors", 0.5,
            [](TransitionOptionsTest& t) {
                t.setList("twinDoorsDirection", "Horizontal");
                t.setList("twinDoorsAction", "Closes");
            },
            "<PARAM vert='false' open='false'/>" },
        { "Disco", 0.5, [](TransitionOptionsTest& t) { t.setBox("discoRadius", "500"); },
            "<PARAM emerge='true' radius='120' nturns='0'/>" },
        { "Disco", 0.5, [](TransitionOptionsTest& t) { t.setBox("discoRadius", "2"); },
            "<PARAM emerge='true' radius='8' nturns='0'/>" },
        { "Disco", 0.5,
            [](TransitionOptionsTest& t) {
                // Text that is no number falls back to the preset 40, and -2.5 turns is written as
                // the whole number -3.
                t.setBox("discoRadius", "wide");
                t.setBox("discoTurns", "-2.5");
            },
            "<PARAM emerge='true' radius='40' nturns='-3'/>" },
        { "Slant Roll In", 0.5,
            [](TransitionOptionsTest& t) {
                t.setBox("slantRollInDiameter", "100");
                t.setBox("slantRollInShading", "-300");
                t.setList("slantRollInDirection", "nw");
            },
            "<PARAM dir='nw' Rolldia='60' shade='-255'/>" },
        { "Flip Turn", 0.5, [](TransitionOptionsTest& t) { t.setBox("flipTurnVFlips", "3"); },
            "<PARAM vflips='2' hflips='0' nturns='4'/>" },
        { "Flip Turn", 2.0,
            [](TransitionOptionsTest& t) {
                // The same 3 flips become 2 at length 0.5 but 4 at length 2.0, so the result
                // depends on the length.
                t.setBox("flipTurnVFlips", "3");
                // 40000 is written as 0, not as the highest number of flips.
                t.setBox("flipTurnHFlips", "40000");
            },
            "<PARAM vflips='4' hflips='0' nturns='4'/>" },
        { "Scratch", 0.5, [](TransitionOptionsTest& t) { t.setList("scratchStyle", "laser"); },
            "<PARAM style='laser' />" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        dialog.Init(c.name, QString(), c.length);
        if (c.edit)
            c.edit(*this);
        press("OKButton");
        EXPECT_EQ(dialog.result, 1);
        // Compares the exact text, including single quotes, attribute order and the space before
        // the closing slash when there is one attribute.
        EXPECT_EQ(dialog.g_xml, QLatin1String(c.written));
    }
}

TEST_F(TransitionOptionsTest, CancelAndTheCloseBoxLeaveTheLastOk)
{
    dialog.Init("Wipe", QString(), 0.5);
    setList("wipeDirection", "up");
    press("OKButton");
    ASSERT_EQ(dialog.g_xml, "<PARAM dir='up' />");

    dialog.Init("Wipe", dialog.g_xml, 0.5);
    // Init already sets the cancelled result, so the 1 from the earlier OK does not linger.
    EXPECT_EQ(dialog.result, 2);
    setList("wipeDirection", "down");
    press("CancelButton");
    EXPECT_EQ(dialog.result, 2);
    EXPECT_EQ(dialog.g_xml, "<PARAM dir='up' />");

    // Feeding g_xml back in shows that the dropped edit left no trace: the list is at up again,
    // not down.
    dialog.Init("Wipe", dialog.g_xml, 0.5);
    EXPECT_EQ(list("wipeDirection"), "up");
    setList("wipeDirection", "right");
    // Shown first so that close acts on an open dialog, as the close box does.
    dialog.show();
    dialog.close();
    EXPECT_EQ(dialog.result, 2);
    EXPECT_EQ(dialog.g_xml, "<PARAM dir='up' />");
}

} // namespace
