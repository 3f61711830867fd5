/*
 * Checks EnableControls on a widget tree that is never shown, and ShowOpenDialog and
 * BrowseForFolder without a real dialog. For the dialogs, a recording prompter is installed before
 * each test: the function under test calls it, it stores the arguments and hands back a preset
 * answer, and the test compares both ends. The prompter that was there before is put back
 * afterwards, since the installed one is shared by the whole process.
 */
#include "GetDirectory.h"
#include "Module1.h"

#include "Prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// A window with controls at several depths, composite controls whose parts
// must stay untouched, and a dialog of its own.
class ControlsTest : public ::testing::Test {
protected:
    // The window owns the widgets below through Qt's parent links, so the raw pointers stay valid
    // as long as it lives and need no delete.
    QWidget window;
    QPushButton* button = new QPushButton(&window);
    QGroupBox* group = new QGroupBox(&window);
    QLineEdit* edit = new QLineEdit(group);
    QCheckBox* check = new QCheckBox(group);
    QFrame* frame = new QFrame(group);
    QPushButton* deep = new QPushButton(frame);
    QSpinBox* spin = new QSpinBox(&window);
    QComboBox* combo = new QComboBox(&window);
    QTabWidget* tabs = new QTabWidget(&window);
    // Has no parent until SetUp puts it into the tabs; the same goes for scrolled and the scroll
    // area.
    QWidget* page = new QWidget;
    QCheckBox* onPage = new QCheckBox(page);
    QScrollArea* scroll = new QScrollArea(&window);
    QLineEdit* scrolled = new QLineEdit;
    QDialog* dialog = new QDialog(&window);
    QPushButton* onDialog = new QPushButton(dialog);

    void SetUp() override
    {
        // Only an editable combo box has a line edit; without this, combo->lineEdit() would be
        // null.
        combo->setEditable(true);
        // addTab and setWidget reparent their widget to an inner part of the control, so page and
        // scrolled are not direct children of tabs and scroll.
        tabs->addTab(page, "page");
        scroll->setWidget(scrolled);
    }

    QList<QWidget*> controls() const
    {
        // The dialog and its button are left out because a call for the window must not reach
        // them.
        return {button, group, edit, check, frame, deep, spin, combo, tabs, page, onPage, scroll,
                scrolled};
    }
};

TEST_F(ControlsTest, SetsEveryControlOfTheWindow)
{
    EnableControls(&window, false);
    // Each control is disabled itself, not merely through a disabled parent.
    for (QWidget* control : controls())
        EXPECT_TRUE(control->testAttribute(Qt::WA_ForceDisabled))
            << control->metaObject()->className();
    EXPECT_TRUE(window.isEnabled());
    EXPECT_FALSE(dialog->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_FALSE(onDialog->testAttribute(Qt::WA_ForceDisabled));

    EnableControls(&window, true);
    // isEnabled() also needs every ancestor enabled, so one control left disabled would show up
    // here and in whatever it contains.
    for (QWidget* control : controls())
        EXPECT_TRUE(control->isEnabled()) << control->metaObject()->className();
}

// Parts Qt builds inside composite controls follow their control: enabling
// the control alone after a window-wide disable must make it usable again.
TEST_F(ControlsTest, LeavesThePartsOfCompositeControlsToThem)
{
    EnableControls(&window, false);
    spin->setEnabled(true);
    combo->setEnabled(true);
    scroll->setEnabled(true);
    tabs->setEnabled(true);

    EXPECT_TRUE(spin->findChild<QLineEdit*>()->isEnabled());
    EXPECT_TRUE(combo->lineEdit()->isEnabled());
    EXPECT_TRUE(scroll->viewport()->isEnabled());
    EXPECT_TRUE(scroll->verticalScrollBar()->isEnabled());
    // scrolled and page were disabled in their own right, so enabling the control around them does
    // not bring them back.
    EXPECT_FALSE(scrolled->isEnabled());
    EXPECT_FALSE(page->isEnabled());
}

TEST_F(ControlsTest, WithAContainerSetsOnlyItsDirectChildren)
{
    EnableControls(&window, false, group);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(frame->isEnabled());
    // deep is unusable while frame is disabled, but isEnabledTo(frame) leaves frame out of account
    // and shows that deep itself was not set.
    EXPECT_TRUE(deep->isEnabledTo(frame));
    EXPECT_TRUE(group->isEnabled());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(spin->isEnabled());

    // With the last argument true the container is set as well as its children.
    EnableControls(&window, false, group, true);
    EXPECT_FALSE(group->isEnabledTo(&window));

    EnableControls(&window, true, page, true);
    EXPECT_TRUE(page->isEnabledTo(&window));
    EXPECT_TRUE(onPage->isEnabledTo(&window));
    // Enabling page and its children leaves group as the call before set it.
    EXPECT_FALSE(group->isEnabledTo(&window));
}

// Records the arguments of the dialogs asked for and answers from `answer`.
class RecordingPrompter : public Prompter {
public:
    struct Call {
        QWidget* parent;
        QString title, folder, filter, suffix;
    };
    QList<Call> calls;
    QString answer;

    QMessageBox::StandardButton message(QWidget*, const QString&, const QString&,
                                        QMessageBox::StandardButtons, Icon) override
    {
        // ADD_FAILURE does not leave the function, so a value must still be returned.
        ADD_FAILURE() << "no message box expected";
        return QMessageBox::NoButton;
    }
    QString openFile(QWidget* parent, const QString& title, const QString& folder,
                     const QString& filter, const QString& suffix) override
    {
        calls.append({parent, title, folder, filter, suffix});
        return answer;
    }
    QString saveFile(QWidget*, const QString&, const QString&, const QString&,
                     const QString&) override
    {
        ADD_FAILURE() << "no Save dialog expected";
        return {};
    }
    QString chooseFolder(QWidget* parent, const QString& title, const QString& folder) override
    {
        // A folder dialog has no filter or suffix, so those fields stay empty in the record.
        calls.append({parent, title, folder, {}, {}});
        return answer;
    }
};

// Keeps a RecordingPrompter installed for the length of a test. Ownership goes to Prompter, so the
// fixture holds only a plain pointer for setting answers and reading calls, which must not be used
// once TearDown has run.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto owned = std::make_unique<RecordingPrompter>();
        // Taken before the move below, which leaves owned empty.
        prompter = owned.get();
        previous = Prompter::install(std::move(owned));
    }
    void TearDown() override { Prompter::install(std::move(previous)); }

    RecordingPrompter* prompter = nullptr;
    std::unique_ptr<Prompter> previous;
    QWidget owner;
};

TEST_F(DialogTest, ShowOpenDialogAsksWithAQtFilterAndReturnsTheChoice)
{
    const QString filter = "Presentations (*.ppt)|*.ppt;*.pptx|All files|*.*";
    prompter->answer = "/home/u/talk.ppt";
    EXPECT_EQ(ShowOpenDialog(&owner, "Open", "ppt", filter, "/home/u"), "/home/u/talk.ppt");

    // ASSERT ends the test here if nothing was recorded; first() must not be called on an empty
    // list.
    ASSERT_EQ(prompter->calls.size(), 1);
    const RecordingPrompter::Call& call = prompter->calls.first();
    EXPECT_EQ(call.parent, &owner);
    EXPECT_EQ(call.title, "Open");
    EXPECT_EQ(call.folder, "/home/u");
    // Compares with the converter's own result, so this checks that the filter is converted, not
    // what the converted text looks like.
    EXPECT_EQ(call.filter, Prompter::toQtFilter(filter));
    EXPECT_EQ(call.suffix, "ppt");

    // An empty answer from the prompter must come back as an empty string, not as the folder the
    // dialog started in.
    prompter->answer.clear();
    EXPECT_EQ(ShowOpenDialog(&owner, "Open", "ppt", filter, "/home/u"), "");
}

TEST_F(DialogTest, BrowseForFolderStartsAtTheInitialFolder)
{
    prompter->answer = "/media/clips";
    EXPECT_EQ(BrowseForFolder(&owner, "Media folder", "/media"), "/media/clips");
    ASSERT_EQ(prompter->calls.size(), 1);
    EXPECT_EQ(prompter->calls.first().parent, &owner);
    EXPECT_EQ(prompter->calls.first().title, "Media folder");
    EXPECT_EQ(prompter->calls.first().folder, "/media");

    prompter->answer.clear();
    EXPECT_EQ(BrowseForFolder(&owner, "Media folder", "/media"), "");
}

}  // namespace
