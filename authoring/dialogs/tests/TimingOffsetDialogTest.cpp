/*
 * Runs one set of tests on two dialogs that edit a timing offset between -1 and 1 through a text
 * box and a slider counting in hundredths. Each row of the Kinds table supplies a factory, a
 * reader for the stored value and the widget names, and the fixture builds a new dialog from it
 * for each test. The tests load a value with Init, edit either control, and check that the other
 * follows and what closing the dialog leaves behind.
 */
#include "SkewDialog.h"
#include "SyncDialog.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <functional>
#include <memory>

namespace {

// The skew and sync dialogs behave alike; every test runs on both.
struct Kind {
    const char* name;
    std::function<std::unique_ptr<TimingOffsetDialog>()> make;
    // Casts down without a runtime check, so it must be given a dialog made by the same row.
    std::function<double(TimingOffsetDialog&)> value;
    const char* input;
    const char* slider;
    const char* title;
};

void PrintTo(const Kind& c, std::ostream* os)
{
    *os << c.name;
}

const Kind Kinds[] = {
    {"Skew", [] { return std::make_unique<SkewDialog>(); },
     [](TimingOffsetDialog& d) { return static_cast<SkewDialog&>(d).skew; }, "skewInput",
     "skewSlider", "Adjust Slide Sync"},
    {"Sync", [] { return std::make_unique<SyncDialog>(); },
     [](TimingOffsetDialog& d) { return static_cast<SyncDialog&>(d).sync; }, "syncInput",
     "syncSlider", "Adjust Audio Sync"},
};

class TimingOffsetDialogTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        dialog = GetParam().make();
        input = dialog->findChild<QLineEdit*>(GetParam().input);
        slider = dialog->findChild<QSlider*>(GetParam().slider);
        // Both controls are used unchecked by the tests, so a wrong name has to stop here.
        ASSERT_NE(input, nullptr);
        ASSERT_NE(slider, nullptr);
    }
    // setText alone does not emit editingFinished, so the helper emits it as if the user had moved
    // on.
    void type(const QString& text)
    {
        input->setText(text);
        emit input->editingFinished();  // leaving the box
    }
    double value() { return GetParam().value(*dialog); }
    void press(const char* button) { dialog->findChild<QPushButton*>(button)->click(); }

    std::unique_ptr<TimingOffsetDialog> dialog;
    QLineEdit* input = nullptr;
    QSlider* slider = nullptr;
};

TEST_P(TimingOffsetDialogTest, LoadsTheValueClampedWithTheSliderInStep)
{
    EXPECT_EQ(dialog->windowTitle(), GetParam().title);
    EXPECT_EQ(slider->minimum(), -100);
    EXPECT_EQ(slider->maximum(), 100);
    // 1.5 is clamped and shown as 1.0, while a stored 1 stays 1. Slider halves go to the even
    // neighbour: 0.125 is 12.5 and gives 12, -0.375 is -37.5 and gives -38.
    const struct {
        double stored;
        const char* text;
        int position;
    } cases[] = {
        {0, "0", 0},           {0.25, "0.25", 25},    {1.5, "1.0", 100},     {-2, "-1.0", -100},
        {0.555, "0.555", 56},  {0.125, "0.125", 12},  {-0.375, "-0.375", -38}, {1, "1", 100},
        {-0.01, "-0.01", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        dialog->Init(c.stored);
        EXPECT_EQ(input->text(), c.text);
        EXPECT_EQ(slider->value(), c.position);
        EXPECT_EQ(value(), c.stored);  // only OK replaces the stored value
    }
}

TEST_P(TimingOffsetDialogTest, LeavingTheBoxFallsBackOrClampsSilently)
{
    // Text that is no finite number brings back the loaded 0.25, and 7 is clamped to 1.0. Accepted
    // text stays as typed, spaces included, and 1e-1 moves the slider to 10.
    const struct {
        const char* typed;
        const char* text;
        int position;
    } cases[] = {
        {"abc", "0.25", 25},  {"", "0.25", 25},     {"inf", "0.25", 25},  {"-2", "-1.0", -100},
        {"7", "1.0", 100},    {"0.4", "0.4", 40},   {" -0.5 ", " -0.5 ", -50}, {"1e-1", "1e-1", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dialog->Init(0.25);
        type(c.typed);
        EXPECT_EQ(input->text(), c.text);
        EXPECT_EQ(slider->value(), c.position);
    }
}

TEST_P(TimingOffsetDialogTest, MovingTheSliderWritesTheText)
{
    dialog->Init(0);
    slider->setValue(-37);
    EXPECT_EQ(input->text(), "-0.37");
    slider->setValue(100);
    // The slider writes the short form 1, unlike the 1.0 of a clamped entry.
    EXPECT_EQ(input->text(), "1");
    slider->setValue(0);
    EXPECT_EQ(input->text(), "0");
}

TEST_P(TimingOffsetDialogTest, OkStoresTheValueAndReportsAChange)
{
    dialog->Init(0);
    slider->setValue(25);
    press("okCmd");
    EXPECT_EQ(dialog->result, 1);
    EXPECT_EQ(value(), 0.25);
    EXPECT_TRUE(dialog->changed);

    // The same instance serves the next showing.
    dialog->Init(0.25);
    // Nothing was edited, so changed must drop back to false from the previous OK.
    press("okCmd");
    EXPECT_EQ(dialog->result, 1);
    EXPECT_EQ(value(), 0.25);
    EXPECT_FALSE(dialog->changed);

    // Accepting an out-of-range value untouched stores the clamped 1.0, which counts as a change.
    dialog->Init(1.5);
    press("okCmd");
    EXPECT_EQ(value(), 1.0);
    EXPECT_TRUE(dialog->changed);
}

TEST_P(TimingOffsetDialogTest, OkLeavesTheBoxFirst)
{
    dialog->Init(0.1);
    input->setText("-3");  // not yet left
    // No editingFinished was emitted, so OK itself has to take over the text: -3 is clamped and
    // stored as -1.0.
    press("okCmd");
    EXPECT_EQ(value(), -1.0);
    EXPECT_EQ(input->text(), "-1.0");
}

TEST_P(TimingOffsetDialogTest, CancelAndCloseBoxKeepTheValue)
{
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Cancel", [this] { press("cancelCmd"); }},
        {"CloseBox", [this] { dialog->close(); }},
    };
    for (const auto& [name, closeDialog] : ways) {
        SCOPED_TRACE(name);
        // A leftover 1 would pass for OK if closing did not replace it.
        dialog->result = 1;  // left by an earlier showing
        dialog->Init(1.5);
        dialog->show();
        slider->setValue(-50);
        closeDialog();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result, 2);
        // The slider move is dropped, and the stored 1.5 is not even clamped.
        EXPECT_EQ(value(), 1.5);
        EXPECT_FALSE(dialog->changed);
    }
}

INSTANTIATE_TEST_SUITE_P(Both, TimingOffsetDialogTest, ::testing::ValuesIn(Kinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
