// Project Options, its theme and asset pickers and the Halvora menu item that opens it,
// while the program waits for the service: the user's clicks, keys and window closings
// made during a call are handled after it, on the windows as the call left them, and a
// window that is modal by then refuses what was meant for the windows under it.
//
// Each case opens Project Options through the plug-in's command from a stand-in of the
// main window, holds one answer of the service back, and makes one input while it is
// held; the windows are then finished as a user finishes them.

#include "SetupDialogFixture.h"

#include "HeldAnswer.h"
#include "UserDuringWait.h"

#include "AssetManager.h"
#include "AssetPicker.h"
#include "DataRecordManager.h"
#include "FieldWidgets.h"
#include "ThemeFrm.h"
#include "ThemeList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeView>

#include <ostream>


namespace ui = testsupport::userinput;
using duringwait::MainWindow;
using duringwait::User;

namespace {

const QString kAccount = QStringLiteral(
    "<HALVORA><ACCOUNT selected='true' key='6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01'><NAME>Sales</NAME>"
    "<URL>%1</URL><USERNAME>presenter@example.com</USERNAME><PASSWORD>%2</PASSWORD></ACCOUNT></HALVORA>");

}  // namespace

class SetupWaitTest : public SetupDialogTest {
protected:
    void SetUp() override
    {
        SetupDialogTest::SetUp();
        if (HasFatalFailure())
            return;
        auto owned = std::make_unique<duringwait::BoxPrompter>();
        prompter = owned.get();
        scripted_ = Prompter::install(std::move(owned));
        host.mediaPath = mediaPath();
        // A title that the account does not hold yet: OK creates the project.
        host.title = QStringLiteral("New Talk");
    }
    void TearDown() override
    {
        main.reset();
        if (scripted_)
            Prompter::install(std::move(scripted_));
        SetupDialogTest::TearDown();
    }

    // A fresh service and plug-in over settings with the emulator's account and, when
    // `recentTheme`, the recent theme THM-BLUE; no record yet; the main window shown.
    void startOver(bool recentTheme = true)
    {
        resetEmulator(setupfixture::state(emulator()->baseUrl()));
        ASSERT_FALSE(HasFatalFailure());
        const QString mru = recentTheme ? QStringLiteral("<MRU><THEME>THM-BLUE</THEME><DEPLOYMENTENVIRONMENTID/></MRU>")
                                        : QStringLiteral("<MRU><DEPLOYMENTENVIRONMENTID/></MRU>");
        writeSettings(kAccount.arg(emulator()->baseUrl(), CMD5().MD5(QStringLiteral("secret"))) + mru);
        ASSERT_FALSE(HasFatalFailure());
        dialog.reset();  // the plug-in makes its own
        QFile::remove(recordPath());
        prompter->prompts.clear();
        // The dialog shown modally, as by default, with a short pause between the polls
        // of the theme preparation. It is given room beyond what its loading fills, so
        // that a click aimed at OK or Cancel before it shows still finds the button there.
        plugin::Windows windows;
        windows.showSetup = [](HVProjectInfo& dialog) {
            dialog.setPollIntervalMs(20);
            dialog.resize(dialog.sizeHint() + QSize(200, 200));
            dialog.exec();
        };
        owner->setWindows(windows);
        main = std::make_unique<MainWindow>(QStringLiteral("Project Options..."),
                                            [this] { owner->Execute(plugin::kProperties); });
        ASSERT_TRUE(main->showAndSettle());
        ASSERT_TRUE(emulator()->clearJournal());
    }

    void runCommand(User& user) { EXPECT_TRUE(duringwait::runCommand(*main, user)) << "the command did not end"; }

    // What holds after every case: `commands` runs of the command, one after the other
    // (each logs in after the one before has logged out), no request inside another, no
    // time-out, the main window still there unless it was closed, no window left open.
    void expectCleanRuns(int commands = 1, bool mainClosed = false)
    {
        EXPECT_EQ(main->runs, commands);
        EXPECT_EQ(main->isVisible(), !mainClosed);
        EXPECT_EQ(main->closeRequests, mainClosed ? 1 : 0);
        const QString sessions = duringwait::sessionsOneAfterAnother(operations(), commands);
        EXPECT_TRUE(sessions.isEmpty()) << sessions.toStdString();
        EXPECT_TRUE(duringwait::nestedOrTimedOut(prompter->messages()).isEmpty())
            << prompter->messages().join(u'|').toStdString();
        EXPECT_TRUE(duringwait::windowsLeftOpen().isEmpty()) << duringwait::windowsLeftOpen().join(u' ').toStdString();
    }

    std::unique_ptr<MainWindow> main;

private:
    std::unique_ptr<Prompter> scripted_;
};

namespace {

// The user's input on Project Options and on the main window during a wait, and what it
// does once handled: OK sets the project up, the others close without one, and input
// meant for the main window is refused while the dialog is up (the user then cancels).
enum class Effect { SetsUp, Cancels, Refused };

struct Input {
    const char* name;
    std::function<void(HVProjectInfo*, MainWindow*)> make;
    Effect effect;
    bool needsDialog;
    bool closesMain = false;
    bool pressesOk = false;  // OK itself, or Return, which presses it
};

const std::vector<Input>& inputs()
{
    static const std::vector<Input> list{
        {"OK", [](HVProjectInfo* d, MainWindow*) { ui::click(d->okButton()); }, Effect::SetsUp, true, false, true},
        {"Return", [](HVProjectInfo* d, MainWindow*) { ui::key(d, Qt::Key_Return); }, Effect::SetsUp, true, false,
         true},
        {"Cancel", [](HVProjectInfo* d, MainWindow*) { ui::click(d->cancelButton()); }, Effect::Cancels, true},
        {"Escape", [](HVProjectInfo* d, MainWindow*) { ui::key(d, Qt::Key_Escape); }, Effect::Cancels, true},
        {"the dialog's close box", [](HVProjectInfo* d, MainWindow*) { ui::closeWindow(d); }, Effect::Cancels, true},
        {"Halvora > Project Options again", [](HVProjectInfo*, MainWindow* m) { ui::click(m->button); },
         Effect::Refused, false},
        {"the main window's close box", [](HVProjectInfo*, MainWindow* m) { ui::closeWindow(m); }, Effect::Refused,
         false, true},
    };
    return list;
}

HVProjectInfo* setupDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<HVProjectInfo*>(w))
            return d;
    return nullptr;
}

}  // namespace

// The calls of the opening, from the login on (the theme list only when there is no
// recent theme), one test each.
struct LoadingCall {
    const char* held;
    bool recentTheme;
};
// The test's name and its listing show the call held, never the bytes of the case.
void PrintTo(const LoadingCall& c, std::ostream* out) { *out << c.held; }

class ProjectOptionsLoading : public SetupWaitTest, public ::testing::WithParamInterface<LoadingCall> {};

INSTANTIATE_TEST_SUITE_P(Calls, ProjectOptionsLoading,
                         ::testing::Values(LoadingCall{"userLogin", true}, LoadingCall{"getThemeInfo", true},
                                           LoadingCall{"getFullThemeList_Array", false},
                                           LoadingCall{"getThemeDataRecord", true},
                                           LoadingCall{"getDeploymentEnvironmentList_Array", true}),
                         [](const ::testing::TestParamInfo<LoadingCall>& info) { return std::string(info.param.held); });

TEST_P(ProjectOptionsLoading, InputMadeMeanwhileActsOnTheLoadedDialog)
{
    const LoadingCall call = GetParam();
    for (const Input& input : inputs()) {
        const QString name = QStringLiteral("%1 held, %2").arg(QLatin1String(call.held), QLatin1String(input.name));
        SCOPED_TRACE(name.toStdString());
        const bool dialogThere = QLatin1String(call.held) != QLatin1String("userLogin");
        if (input.needsDialog && !dialogThere)
            continue;  // nothing of the dialog is there to click yet
        // OK is disabled until the dialog is loaded: pressed meanwhile, it does nothing, and
        // the user then cancels the loaded dialog.
        const Effect effect = input.pressesOk ? Effect::Refused : input.effect;
        startOver(call.recentTheme);
        ASSERT_FALSE(HasFatalFailure());

        bool okOfferedDuring = true;
        int shownDuring = -1;
        HeldAnswer held(*emulator(), QString::fromLatin1(call.held), [&] {
            HVProjectInfo* dialog = setupDialog();
            okOfferedDuring = dialog && dialog->okButton()->isEnabled();
            shownDuring = duringwait::shownCount<HVProjectInfo>();
            input.make(dialog, main.get());
        });
        ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
        int shownAfter = -1;
        int environments = -1;
        User user;
        if (effect == Effect::Refused) {
            // Once the dialog is loaded and in front, the user cancels it.
            user.then<HVProjectInfo>([&](HVProjectInfo* d) {
                shownAfter = duringwait::shownCount<HVProjectInfo>();
                environments = d->depEnvList()->count();
                ui::click(d->cancelButton());
            });
        }
        runCommand(user);
        EXPECT_TRUE(held.arrived());
        expectCleanRuns();
        if (dialogThere)
            EXPECT_FALSE(okOfferedDuring) << "OK is offered before the dialog is loaded";
        const QStringList ops = operations();
        // Each call of the loading went out once.
        for (const char* op : {"getThemeInfo", "getThemeDataRecord", "getDeploymentEnvironmentList_Array"})
            if (call.recentTheme || qstrcmp(op, "getThemeInfo") != 0)
                EXPECT_EQ(ops.count(QLatin1String(op)), 1) << op << ": " << ops.join(u' ').toStdString();
        const bool setUp = effect == Effect::SetsUp;
        EXPECT_EQ(ops.count(QStringLiteral("createProject")), setUp ? 1 : 0) << ops.join(u' ').toStdString();
        EXPECT_EQ(QFile::exists(recordPath()), setUp);
        if (setUp) {
            // OK waited for the loading: the set-up came after the last question of it.
            EXPECT_GT(ops.indexOf(QStringLiteral("createProject")),
                      ops.indexOf(QStringLiteral("getDeploymentEnvironmentList_Array")));
            EXPECT_EQ(savedEntry("Has WM 100"), "True");
        }
        if (effect == Effect::Refused) {
            EXPECT_EQ(shownAfter, 1);
            EXPECT_EQ(environments, 2);
        }
        if (dialogThere)
            EXPECT_LE(shownDuring, 1);
        EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join(u'|').toStdString();
    }
}


// OK's calls on a first set-up, the theme preparation's poll among them, one test each.
class ProjectOptionsOk : public SetupWaitTest, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Calls, ProjectOptionsOk,
                         ::testing::Values("createProject", "setProjectType", "setProjectDeploymentDefinition",
                                           "clearProject_Async", "getProcessMessage", "applyTheme",
                                           "getProjectTemplateList_Array"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_P(ProjectOptionsOk, InputMadeMeanwhileIsHandledAfterIt)
{
    // Once handled, input meant for the dialog finds it closed by OK (no second set-up);
    // the menu item runs the command again after this one; the main window's close
    // closes it then.
    const char* const call = GetParam();
    for (const Input& input : inputs()) {
        const QString name = QStringLiteral("%1 held, %2").arg(QLatin1String(call), QLatin1String(input.name));
        SCOPED_TRACE(name.toStdString());
        startOver();
        ASSERT_FALSE(HasFatalFailure());
        HeldAnswer held(*emulator(), QString::fromLatin1(call), [&] { input.make(setupDialog(), main.get()); });
        ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
        User user;
        user.then<HVProjectInfo>([](HVProjectInfo* d) { ui::click(d->okButton()); });
        const bool again = input.effect == Effect::Refused && !input.closesMain;
        int environmentsAgain = -1;
        if (again) {
            // The second opening shows the project just set up; the user cancels it.
            user.then<HVProjectInfo>([&](HVProjectInfo* d) {
                environmentsAgain = d->depEnvList()->count();
                ui::click(d->cancelButton());
            });
        }
        runCommand(user);
        EXPECT_TRUE(held.arrived());
        expectCleanRuns(again ? 2 : 1, input.closesMain);
        const QStringList ops = operations();
        EXPECT_EQ(ops.count(QStringLiteral("createProject")), 1) << ops.join(u' ').toStdString();
        EXPECT_EQ(ops.count(QStringLiteral("applyTheme")), 1) << ops.join(u' ').toStdString();
        EXPECT_EQ(ops.count(QStringLiteral("projectExists")), 0) << ops.join(u' ').toStdString();
        EXPECT_TRUE(QFile::exists(recordPath()));
        if (again)
            EXPECT_EQ(environmentsAgain, 2);
        EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join(u'|').toStdString();
    }
}

TEST_F(SetupWaitTest, InputMadeWhileAPickerLoadsIsRefusedByThePicker)
{
    // Choose... and the Logo field's asset button ask the service before their picker
    // shows; what the user does meanwhile on Project Options or the main window meets
    // the modal picker and is refused. The user then cancels the picker and the dialog.
    struct Picker {
        const char* name;
        const char* held;
        std::function<QAbstractButton*(HVProjectInfo*)> button;
        // How many rows the picker shows once it is up.
        std::function<int(QWidget*)> rows;
    };
    const Picker pickers[] = {
        {"Choose...", "getFullThemeList_Array", [](HVProjectInfo* d) { return d->selectThemeButton(); },
         [](QWidget* w) {
             auto* frm = qobject_cast<ThemeFrm*>(w);
             return frm ? frm->themeList1()->themeListView()->topLevelItemCount() : -1;
         }},
        {"the Logo asset button", "getFolderTree",
         [](HVProjectInfo* d) -> QAbstractButton* {
             auto* logo = qobject_cast<TextAssetWidget*>(d->dataRecord1()->widgetFor(QStringLiteral("Logo")));
             return logo ? logo->pickerButton() : nullptr;
         },
         [](QWidget* w) {
             auto* picker = qobject_cast<AssetPicker*>(w);
             return picker ? picker->AssetManager1->assetFolderView->topLevelItemCount() : -1;
         }},
    };
    std::vector<Input> cases = inputs();
    cases.push_back({"the same button again", nullptr, Effect::Refused, true});
    for (const Picker& picker : pickers) {
        for (const Input& input : cases) {
            const QString name = QStringLiteral("%1: %2 held, %3")
                                     .arg(QLatin1String(picker.name), QLatin1String(picker.held),
                                          QLatin1String(input.name));
            SCOPED_TRACE(name.toStdString());
            startOver();
            ASSERT_FALSE(HasFatalFailure());
            HeldAnswer held(*emulator(), QString::fromLatin1(picker.held), [&] {
                HVProjectInfo* dialog = setupDialog();
                if (input.make)
                    input.make(dialog, main.get());
                else
                    ui::click(picker.button(dialog));
            });
            ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
            int pickersShown = -1;
            int rows = -1;
            int setupsShown = -1;
            User user;
            user.then<HVProjectInfo>([&](HVProjectInfo* d) {
                QAbstractButton* button = picker.button(d);
                ASSERT_NE(button, nullptr);
                // The user scrolls the form to a button of its own first.
                DataRecordManager* form = d->dataRecord1();
                if (form->isAncestorOf(button)) {
                    const int y = button->mapTo(form, QPoint()).y() + form->drVScroll()->value();
                    if (y + button->height() > form->height())
                        form->drVScroll()->setValue(std::min(form->drVScroll()->maximum(), y));
                }
                ui::click(button);
            });
            user.then<QDialog>([&](QDialog* w) {
                pickersShown = duringwait::shownCount<ThemeFrm>() + duringwait::shownCount<AssetPicker>();
                setupsShown = duringwait::shownCount<HVProjectInfo>();
                rows = picker.rows(w);
                if (auto* frm = qobject_cast<ThemeFrm*>(w))
                    ui::click(frm->cancelCmd());
                else if (auto* assets = qobject_cast<AssetPicker*>(w))
                    ui::click(assets->cancelButton);
            });
            user.then<HVProjectInfo>([](HVProjectInfo* d) { ui::click(d->cancelButton()); });
            runCommand(user);
            EXPECT_TRUE(held.arrived());
            expectCleanRuns();
            EXPECT_EQ(pickersShown, 1);
            EXPECT_EQ(setupsShown, 1);
            EXPECT_GT(rows, 0);
            const QStringList ops = operations();
            EXPECT_EQ(ops.count(QLatin1String(picker.held)), 1) << ops.join(u' ').toStdString();
            EXPECT_EQ(ops.count(QStringLiteral("projectExists")) + ops.count(QStringLiteral("createProject")), 0)
                << ops.join(u' ').toStdString();
            EXPECT_FALSE(QFile::exists(recordPath()));
            EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join(u'|').toStdString();
        }
    }
}

TEST_F(SetupWaitTest, InputMadeWhileThePickerAsksForAThemesTemplatesActsOnTheAnsweredPicker)
{
    // A click on a theme asks for its templates; the picker's buttons pressed meanwhile
    // act once they are listed, on the picker as it was then: OK is disabled until the
    // theme is read, so OK and Return do nothing (the picker stays open), while Cancel,
    // Escape and the close box keep the theme Project Options had.
    struct Case {
        const char* name;
        std::function<void(ThemeFrm*, HVProjectInfo*, MainWindow*)> make;
        const char* chosen;
        bool refused = false;  // the picker stays open
    };
    const Case cases[] = {
        {"OK", [](ThemeFrm* f, HVProjectInfo*, MainWindow*) { ui::click(f->okCmd()); }, "THM-BLUE", true},
        {"Return", [](ThemeFrm* f, HVProjectInfo*, MainWindow*) { ui::key(f, Qt::Key_Return); }, "THM-BLUE",
         true},
        {"OK, then Cancel",
         [](ThemeFrm* f, HVProjectInfo*, MainWindow*) {
             ui::click(f->okCmd());
             ui::click(f->cancelCmd());
         },
         "THM-BLUE"},
        {"Cancel, then OK",
         [](ThemeFrm* f, HVProjectInfo*, MainWindow*) {
             ui::click(f->cancelCmd());
             ui::click(f->okCmd());
         },
         "THM-BLUE"},
        {"Escape", [](ThemeFrm* f, HVProjectInfo*, MainWindow*) { ui::key(f, Qt::Key_Escape); }, "THM-BLUE"},
        {"the picker's close box", [](ThemeFrm* f, HVProjectInfo*, MainWindow*) { ui::closeWindow(f); },
         "THM-BLUE"},
        {"Project Options' OK", [](ThemeFrm*, HVProjectInfo* d, MainWindow*) { ui::click(d->okButton()); },
         "THM-BLUE", true},
        {"Halvora > Project Options again", [](ThemeFrm*, HVProjectInfo*, MainWindow* m) { ui::click(m->button); },
         "THM-BLUE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        ASSERT_FALSE(HasFatalFailure());
        HeldAnswer held(*emulator(), QStringLiteral("getThemeTemplateInfo"), [&] {
            HVProjectInfo* dialog = setupDialog();
            c.make(dialog->themePicker(), dialog, main.get());
        });
        ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
        QString chosen;
        bool pickerOpen = false;
        User user;
        user.then<HVProjectInfo>([](HVProjectInfo* d) { ui::click(d->selectThemeButton()); });
        user.then<ThemeFrm>([](ThemeFrm* f) {
            QTreeWidget* list = f->themeList1()->themeListView();
            ASSERT_EQ(list->topLevelItem(1)->text(0), "Green Room");
            ui::click(list->viewport(), list->visualItemRect(list->topLevelItem(1)).center());
        });
        // A picker that the input left open is cancelled; then Project Options.
        user.until<QDialog>([&](QDialog* w) {
            if (auto* frm = qobject_cast<ThemeFrm*>(w)) {
                pickerOpen = true;
                ui::click(frm->cancelCmd());
                return false;
            }
            auto* d = qobject_cast<HVProjectInfo*>(w);
            if (!d)
                return false;  // a message box, which its user closes
            chosen = d->chosenTheme() ? d->chosenTheme()->guid() : QString();
            ui::click(d->cancelButton());
            return true;
        });
        runCommand(user);
        EXPECT_TRUE(held.arrived());
        expectCleanRuns();
        EXPECT_EQ(pickerOpen, c.refused);
        EXPECT_EQ(chosen, QLatin1String(c.chosen));
        const QStringList ops = operations();
        EXPECT_EQ(ops.count(QStringLiteral("getThemeTemplateInfo")), 1) << ops.join(u' ').toStdString();
        EXPECT_EQ(ops.count(QStringLiteral("projectExists")) + ops.count(QStringLiteral("createProject")), 0)
            << ops.join(u' ').toStdString();
        EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join(u'|').toStdString();
    }
}

TEST_F(SetupWaitTest, InputMadeWhileTheAssetPickerTakesTheChosenAssetFindsItClosed)
{
    // The Logo field's picker: the presenter opens Pictures, chooses the first asset and
    // presses OK, which asks the service for the asset's preview address; what the
    // presenter does meanwhile comes once the picker has closed with the asset, and
    // changes nothing: one request, the field shows the asset.
    const struct {
        const char* name;
        std::function<void(AssetPicker*)> make;
    } cases[] = {
        {"OK again", [](AssetPicker* p) { ui::click(p->okButton); }},
        {"Return", [](AssetPicker* p) { ui::key(p, Qt::Key_Return); }},
        {"Cancel", [](AssetPicker* p) { ui::click(p->cancelButton); }},
        {"Escape", [](AssetPicker* p) { ui::key(p, Qt::Key_Escape); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        ASSERT_FALSE(HasFatalFailure());
        HeldAnswer held(*emulator(), QStringLiteral("getAssetPreviewUrl"),
                        [&] { c.make(duringwait::shownWindow<AssetPicker>()); });
        ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
        QString logo;
        User user;
        user.then<HVProjectInfo>([](HVProjectInfo* d) {
            DataRecordManager* form = d->dataRecord1();
            auto* field = qobject_cast<TextAssetWidget*>(form->widgetFor(QStringLiteral("Logo")));
            ASSERT_NE(field, nullptr);
            const int y = field->mapTo(form, QPoint()).y() + form->drVScroll()->value();
            form->drVScroll()->setValue(std::min(form->drVScroll()->maximum(), y));
            ui::click(field->pickerButton());
        });
        user.then<AssetPicker>([](AssetPicker* p) {
            QTreeWidget* folders = p->AssetManager1->assetFolderView;
            QTreeWidgetItem* pictures = p->AssetManager1->nodeByKey(QStringLiteral("l11"));
            ASSERT_NE(pictures, nullptr);
            ui::click(folders->viewport(), folders->visualItemRect(pictures).center());
        });
        user.until<AssetPicker>([](AssetPicker* p) {
            AssetManager* manager = p->AssetManager1;
            if (manager->currentFolderID() != 11 || manager->assetRows->rowCount() == 0)
                return false;
            QAbstractItemView* view = manager->assetList->isVisible()
                                          ? static_cast<QAbstractItemView*>(manager->assetList)
                                          : manager->assetThumbnails;
            ui::click(view->viewport(), view->visualRect(manager->assetRows->index(0, 0)).center());
            return true;
        });
        user.until<AssetPicker>([](AssetPicker* p) {
            if (!p->okButton->isEnabled())
                return false;
            ui::click(p->okButton);
            return true;
        });
        user.then<HVProjectInfo>([&](HVProjectInfo* d) {
            auto* field = qobject_cast<TextAssetWidget*>(d->dataRecord1()->widgetFor(QStringLiteral("Logo")));
            logo = field ? field->GetValue() : QString();
            ui::click(d->cancelButton());
        });
        runCommand(user);
        EXPECT_TRUE(held.arrived());
        expectCleanRuns();
        const QStringList ops = operations();
        EXPECT_EQ(ops.count(QStringLiteral("getAssetPreviewUrl")), 1) << ops.join(u' ').toStdString();
        EXPECT_TRUE(logo.startsWith(emulator()->baseUrl())) << logo.toStdString();
        EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join(u'|').toStdString();
    }
}
