// The set-up dialog and its OK against the emulator.

#include "SetupDialogFixture.h"


#include "Collection.h"
#include "DataRecordManager.h"
#include "ProjectRecords.h"
#include "DialogScript.h"
#include "CustomWidget.h"
#include "FieldWidgets.h"
#include "HeldAnswer.h"
#include "TemplateInfo.h"
#include "ThemeFrm.h"
#include "ThemeList.h"
#include "UserInput.h"
#include "WebImage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

QJsonArray environments(std::initializer_list<std::pair<int, const char*>> list)
{
    QJsonArray result;
    for (const auto& [id, name] : list)
        result.append(QJsonObject{{"id", id}, {"name", QString::fromLatin1(name)},
                                  {"mustUsePath", false}});
    return result;
}

}  // namespace

class HVProjectInfoTest : public SetupDialogTest {
protected:
    int box(const char* name) const
    {
        for (int i = 0; i < HVProjectInfo::kEncodingCount; ++i)
            if (qstrcmp(HVProjectInfo::kEncodings[i].box, name) == 0)
                return i;
        return -1;
    }
    QCheckBox* encoding(const char* name) const { return dialog->encodingBox(box(name)); }
};

TEST_F(HVProjectInfoTest, ANewProjectShowsTheFirstSuitableThemeAndTheDefaults)
{
    dialog->Form_Load();
    EXPECT_EQ(dialog->presentationName()->text(), "Quarterly Review");
    EXPECT_EQ(dialog->presenterName()->text(), "Pat");
    EXPECT_EQ(dialog->description()->text(), "Numbers");
    ASSERT_TRUE(dialog->chosenTheme());
    EXPECT_EQ(dialog->chosenTheme()->guid(), "THM-BLUE");  // THM-AUDIO, listed first, does not suit
    EXPECT_EQ(dialog->themeName()->text(), "Blue Stage");
    EXPECT_EQ(dialog->themeDesc()->text(), "Blue Stage theme");
    EXPECT_EQ(dialog->themeDimensions()->text(), "800x600");
    EXPECT_EQ(dialog->themeWebImage()->ImageURL(),
              emulator()->baseUrl() + "/pictures/theme-blue.png");

    // The form shows the theme's fields but not those the dialog edits itself.
    DataRecordManager* form = dialog->dataRecord1();
    EXPECT_TRUE(form->widgetFor(QStringLiteral("Page Title")));
    EXPECT_TRUE(form->widgetFor(QStringLiteral("Presentation Name")));
    for (const char* own : {"ORBETTE Presentation Name", "Has WM 100", "PODCAST Audio"})
        EXPECT_FALSE(form->widgetFor(QString::fromLatin1(own))) << own;

    // Encodings: offered where the record has the entry, checked by the settings'
    // defaults; a hidden entry shows its own value and cannot be changed.
    const struct { const char* box; bool enabled; bool checked; } boxes[] = {
        {"WM28", false, false},         {"WM56", false, true},
        {"WM100", true, true},          {"WM300", false, false},
        {"H264_100", true, true},       {"FLASH_300", false, false},
        {"podcast_Audio", true, true},  {"podcast_Video", false, false},
        {"mobilemedia_WMV", false, false}};
    for (const auto& b : boxes) {
        EXPECT_EQ(encoding(b.box)->isEnabled(), b.enabled) << b.box;
        EXPECT_EQ(encoding(b.box)->isChecked(), b.checked) << b.box;
    }
    for (int f = 0; f < 4; ++f)
        EXPECT_TRUE(dialog->encodingFrame(f)->isVisibleTo(dialog.get())) << f;
    EXPECT_TRUE(encoding("podcast_Audio")->isVisibleTo(dialog.get()));
    EXPECT_FALSE(encoding("podcast_Video")->isVisibleTo(dialog.get()));
    EXPECT_FALSE(encoding("mobilemedia_WMV")->isVisibleTo(dialog.get()));

    // Two environments: the list, first one chosen (no stored or recent one, none "Orbette").
    EXPECT_TRUE(dialog->depEnvList()->isVisibleTo(dialog.get()));
    EXPECT_EQ(dialog->depEnvList()->count(), 2);
    EXPECT_EQ(dialog->depEnvList()->currentText(), "Production");
    EXPECT_TRUE(dialog->okButton()->isEnabled());
}

TEST_F(HVProjectInfoTest, TheRecentThemeIsTakenWhenItSuits)
{
    writeSettings(QStringLiteral("<MRU><THEME>THM-GREEN</THEME></MRU>"));
    dialog->Form_Load();
    EXPECT_EQ(dialog->chosenTheme()->guid(), "THM-GREEN");
    // Its record has no video entry: the video groups go.
    for (int f = 0; f < 3; ++f)
        EXPECT_FALSE(dialog->encodingFrame(f)->isVisibleTo(dialog.get())) << f;

    writeSettings(QStringLiteral("<MRU><THEME>THM-AUDIO</THEME></MRU>"));
    dialog->Form_Load();
    EXPECT_EQ(dialog->chosenTheme()->guid(), "THM-BLUE");

    // A theme that says nothing of the synchronisation is not known to suit the project.
    writeSettings(QStringLiteral("<MRU><THEME>THM-NOSYNC</THEME></MRU>"));
    dialog->Form_Load();
    EXPECT_EQ(dialog->chosenTheme()->guid(), "THM-BLUE");
}

TEST_F(HVProjectInfoTest, EnvironmentsSkipTheDefaultsAndPreferOrbette)
{
    struct Case {
        const char* name;
        QJsonArray list;
        const char* mru;  // the settings' recent environment, "" for none
        const char* chosen;
        bool listShown;
        const char* label;
    };
    const Case cases[] = {
        {"orbette names", environments({{1, "Default Zip"}, {5, "Orbette Live"}, {7, "Staging"},
                                        {9, "orbette backup"}, {3, "Default Local"}}),
         "", "orbette backup", true, ""},
        {"recent one", environments({{5, "Orbette Live"}, {7, "Staging"}}), "7", "Staging", true,
         ""},
        {"only one", environments({{1, "Default Zip"}, {7, "Staging"}}), "", "Staging", false,
         "Staging"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(emulator()->setState({{"environments", c.list}}));
        writeSettings(QStringLiteral("<MRU><DEPLOYMENTENVIRONMENTID>%1</DEPLOYMENTENVIRONMENTID></MRU>")
                          .arg(QString::fromLatin1(c.mru)));
        dialog->Form_Load();
        QStringList items;
        for (int i = 0; i < dialog->depEnvList()->count(); ++i)
            items << dialog->depEnvList()->itemText(i);
        EXPECT_FALSE(items.contains("Default Zip") || items.contains("Default Local")) << c.name;
        EXPECT_EQ(dialog->depEnvList()->currentText(), c.chosen) << c.name;
        EXPECT_EQ(dialog->depEnvList()->isVisibleTo(dialog.get()), c.listShown) << c.name;
        EXPECT_EQ(dialog->deployToLabel()->text(), c.label) << c.name;
    }
    ASSERT_TRUE(emulator()->setState({{"environments", environments({{1, "Default Zip"}})}}));
    reopen();
    dialog->Form_Load();
    EXPECT_EQ(dialog->deployToLabel()->text(), "No deployment environments available");
    EXPECT_EQ(dialog->deployToLabel()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_FALSE(dialog->okButton()->isEnabled());

    // A list the service fails to send is not an empty one.
    ASSERT_TRUE(emulator()->setState({{"environments", environments({{5, "Orbette Live"}, {7, "Staging"}})}}));
    ASSERT_TRUE(emulator()->inject(QStringLiteral("getDeploymentEnvironmentList_Array"), QStringLiteral("fault")));
    reopen();
    prompter->prompts.clear();
    dialog->Form_Load();
    EXPECT_EQ(dialog->deployToLabel()->text(), "The deployment environments could not be read from the Halvora service");
    EXPECT_EQ(dialog->deployToLabel()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_FALSE(dialog->depEnvList()->isVisibleTo(dialog.get()));
    EXPECT_FALSE(dialog->okButton()->isEnabled());
}

TEST_F(HVProjectInfoTest, FirstSetUpCreatesAppliesAndWritesTheRecord)
{
    dialog->Form_Load();
    dialog->presentationName()->setText(QStringLiteral("New Talk"));
    auto* title = qobject_cast<TextWidget*>(dialog->dataRecord1()->widgetFor("Page Title"));
    ASSERT_TRUE(title);
    title->widgetValue()->setText(QStringLiteral("Edited title"));
    encoding("WM100")->setChecked(false);
    ASSERT_TRUE(emulator()->clearJournal());
    host.calls.clear();

    dialog->OKButton_Click();
    EXPECT_EQ(dialog->result, 1);
    EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join("|").toStdString();
    EXPECT_EQ(steps(), (QStringList{"createProject", "setProjectType",
                                    "setProjectDeploymentDefinition", "clearProject_Async", "poll",
                                    "clearProject_Result", "applyTheme",
                                    "getProjectTemplateList_Array"}));
    EXPECT_TRUE(dialog->progessCaption()->text().startsWith("Preparing theme "));
    EXPECT_TRUE(dialog->progessCaption()->text().endsWith("% complete"));
    EXPECT_EQ(host.calls, (QStringList{"SetPresenter(Pat)", "SetDescription(Numbers)",
                                       "SetProjectTitle(New Talk)"}));

    pugi::xml_document doc;
    ASSERT_TRUE(loadRecord(doc));
    const pugi::xml_node root = doc.child("HVPROJECT");
    const QString guid = QString::fromUtf8(root.attribute("guid").value());
    EXPECT_FALSE(guid.isEmpty());
    EXPECT_EQ(root.attribute("deploymentEnvironmentID").as_int(), 1);
    EXPECT_STREQ(root.child("THEME").child_value("GUID"), "THM-BLUE");
    // The record's template links are the project's templates, in order.
    QStringList templates;
    for (const pugi::xpath_node& t : root.select_nodes("TEMPLATES/TEMPLATE"))
        templates << QString::fromUtf8(t.node().child_value("GUID"));
    DataRecord record;
    record.readXML(root.child("DATARECORD"));
    QStringList links;
    for (const QVariant& link : record.templateGuidList()->items())
        links << link.toString();
    EXPECT_EQ(links.size(), 2);
    EXPECT_EQ(links, templates);

    EXPECT_EQ(savedEntry("Presentation Name"), "New Talk");
    EXPECT_EQ(savedEntry("ORBETTE Presentation Name"), "New Talk");
    EXPECT_EQ(savedEntry("Page Title"), "Edited title");
    EXPECT_EQ(savedEntry("Has WM 100"), "False");
    EXPECT_EQ(savedEntry("Has H264 100"), "True");
    EXPECT_EQ(savedEntry("Has WM 56"), "True");
    EXPECT_EQ(savedEntry("Has FLASH 300"), "<none>");  // not in the theme's record: not added
    EXPECT_EQ(savedEntry("Presenter Name"), "<none>");
    EXPECT_EQ(owner->settings()->GetMRUThemeGuid(), "THM-BLUE");

    // Opening again keeps the project and its theme: no theme step.
    reopen();
    dialog->Form_Load();
    EXPECT_EQ(dialog->chosenTheme()->guid(), "THM-BLUE");
    EXPECT_EQ(qobject_cast<TextWidget*>(dialog->dataRecord1()->widgetFor("Page Title"))->GetValue(),
              "Edited title");
    EXPECT_FALSE(encoding("WM100")->isChecked());  // the stored value, not the default
    ASSERT_TRUE(emulator()->clearJournal());
    dialog->OKButton_Click();
    EXPECT_EQ(dialog->result, 1);
    EXPECT_EQ(steps(), (QStringList{"projectExists", "setProjectType",
                                    "setProjectDeploymentDefinition"}));
    doc.reset();
    ASSERT_TRUE(loadRecord(doc));
    EXPECT_EQ(QString::fromUtf8(doc.child("HVPROJECT").attribute("guid").value()), guid);
}

TEST_F(HVProjectInfoTest, TheServicesOwnThemeShowsItsProjectData)
{
    // The emulator as it starts, as a presenter meets it: its theme's record types its
    // fields as the service does, and the form shows them.
    resetEmulator();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(service->login(QStringLiteral("presenter@example.com"), CMD5().MD5(QStringLiteral("secret")))
                     .toString()
                     .isEmpty());
    ASSERT_TRUE(service->selectAccount(QStringLiteral("1001")));
    dialog->Form_Load();
    ASSERT_TRUE(dialog->chosenTheme());
    EXPECT_EQ(dialog->chosenTheme()->guid(), "THM-CORPORATE");
    DataRecordManager* form = dialog->dataRecord1();
    auto* title = qobject_cast<TextWidget*>(form->widgetFor(QStringLiteral("Title")));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->GetValue(), "Welcome");
    auto* logo = qobject_cast<CustomWidget*>(form->widgetFor(QStringLiteral("Logo")));
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->widgetButton()->text(), "Choose logo");
    EXPECT_FALSE(form->widgetFor(QStringLiteral("Notes")));  // hidden
    EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join("|").toStdString();
}

TEST_F(HVProjectInfoTest, AnEmptyStoredOutputListIsKeptAndOnlyNoListTakesTheDefaults)
{
    // The settings tick WM 100, H.264 100 and the audio podcast; the theme's record
    // offers the three unticked. A record that stores its outputs, even none of
    // them, keeps the theme's values; only a project without stored entries takes
    // the defaults.
    const struct {
        const char* name;
        const char* record;  // hv.xml, or nullptr for none
        bool defaults;
    } cases[] = {
        {"no record", nullptr, true},
        {"a record without a data record",
         "<HVPROJECT guid='' deploymentEnvironmentID='-1' link=''><TEMPLATES/>"
         "<THEME><GUID>THM-BLUE</GUID><TEMPLATES/></THEME></HVPROJECT>",
         true},
        {"a data record with an empty list",
         "<HVPROJECT guid='' deploymentEnvironmentID='-1' link=''><TEMPLATES/>"
         "<THEME><GUID>THM-BLUE</GUID><TEMPLATES/></THEME>"
         "<DATARECORD guid='' name='Project'><ENTRIES/><TEMPLATES/></DATARECORD></HVPROJECT>",
         false},
    };
    for (const auto& c : cases) {
        QFile::remove(recordPath());
        if (c.record) {
            QFile file(recordPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.record);
        }
        reopen();
        dialog->Form_Load();
        ASSERT_TRUE(dialog->chosenTheme()) << c.name;
        EXPECT_EQ(dialog->chosenTheme()->guid(), "THM-BLUE") << c.name;
        for (const char* name : {"WM100", "H264_100", "podcast_Audio"}) {
            EXPECT_TRUE(encoding(name)->isEnabled()) << c.name << " " << name;
            EXPECT_EQ(encoding(name)->isChecked(), c.defaults) << c.name << " " << name;
        }
        EXPECT_TRUE(encoding("WM56")->isChecked()) << c.name;  // hidden and true in the theme
    }
}

TEST_F(HVProjectInfoTest, WhileTheDialogStillLoadsOkDoesNothingAndCancelClosesIt)
{
    // The last question of the loading is slow; meanwhile the presenter presses OK and
    // Cancel. OK is not offered yet: pressed then, it does nothing, whatever came before or
    // after it; Cancel closes the dialog once it is loaded. Nothing is set up.
    host.title = QStringLiteral("New Talk");  // not on the account yet
    const struct {
        const char* name;
        bool okFirst;
    } cases[] = {{"Cancel, then OK", false}, {"OK, then Cancel", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(recordPath());
        reopen();
        ASSERT_TRUE(emulator()->clearJournal());
        bool okOffered = true;
        HeldAnswer held(*emulator(), QStringLiteral("getDeploymentEnvironmentList_Array"), [&] {
            okOffered = dialog->okButton()->isEnabled();
            QPushButton* first = c.okFirst ? dialog->okButton() : dialog->cancelButton();
            QPushButton* second = c.okFirst ? dialog->cancelButton() : dialog->okButton();
            testsupport::userinput::click(first);
            testsupport::userinput::click(second);
        });
        ASSERT_TRUE(held.scripted()) << emulator()->errorString().toStdString();
        // Were the presenter's input lost, the dialog would wait for ever: end it after a
        // limit only a fault reaches.
        bool hung = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            hung = true;
            dialog->QDialog::done(QDialog::Rejected);
        });
        watchdog.start(30000);
        dialog->exec();
        EXPECT_TRUE(held.arrived());
        EXPECT_FALSE(okOffered);
        EXPECT_FALSE(hung);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result, 2);
        const QStringList done = steps();
        EXPECT_EQ(done.count(QStringLiteral("createProject")), 0) << done.join(u' ').toStdString();
        EXPECT_FALSE(QFile::exists(recordPath()));
        EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join("|").toStdString();
    }
}

TEST_F(HVProjectInfoTest, WithoutASuitableThemeTheDialogSaysWhyAndOkRefuses)
{
    // Only themes that do not suit a camera recording with slides, none at all, or a
    // list that cannot be read (the service client reports that itself).
    QJsonArray unsuitable;
    for (const QJsonValue& theme : setupfixture::state(emulator()->baseUrl())[QStringLiteral("themes")].toArray())
        if (theme[QStringLiteral("guid")] == QLatin1String("THM-AUDIO") ||
            theme[QStringLiteral("guid")] == QLatin1String("THM-NOSYNC"))
            unsuitable.append(theme);
    const QString noneFits =
        QStringLiteral("No theme of the service fits this project's outputs (%1).");
    const struct {
        const char* name;
        QJsonArray themes;
        bool listFails;
        short mediaType, syncType;
        QString note;  // under the theme; "" when hidden
        QString refusal;  // OK's message
    } cases[] = {
        {"no theme suits", unsuitable, false, 2, 1, noneFits.arg("camera video with slides"),
         noneFits.arg("camera video with slides") +
             " The project cannot be set up until the service offers one."},
        {"no theme at all", QJsonArray{}, false, 1, 0, noneFits.arg("audio without slides"),
         noneFits.arg("audio without slides") +
             " The project cannot be set up until the service offers one."},
        {"the list cannot be read", unsuitable, true, 2, 1, "", "Please select a theme before continuing"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(emulator()->setState({{"themes", c.themes}}));
        if (c.listFails)
            ASSERT_TRUE(emulator()->inject(QStringLiteral("getFullThemeList_Array"), QStringLiteral("fault")));
        host.mediaType = c.mediaType;
        host.syncType = c.syncType;
        prompter->prompts.clear();
        reopen();
        dialog->Form_Load();
        EXPECT_FALSE(dialog->chosenTheme()) << c.name;
        EXPECT_EQ(dialog->themeName()->text(), "No theme selected") << c.name;
        EXPECT_EQ(dialog->noThemeNote()->text(), c.note) << c.name;
        EXPECT_EQ(dialog->noThemeNote()->isVisibleTo(dialog.get()), !c.note.isEmpty()) << c.name;
        EXPECT_EQ(prompter->messages().size(), c.listFails ? 1 : 0) << c.name;
        prompter->prompts.clear();
        dialog->OKButton_Click();
        EXPECT_EQ(prompter->messages(), QStringList{c.refusal}) << c.name;
        EXPECT_EQ(dialog->result, 0) << c.name;
        EXPECT_FALSE(QFile::exists(recordPath())) << c.name;
    }
}

// A question of the loading that gets no answer in time leaves the dialog without what OK
// would set the project up with: the user is told what failed, once (by the service object's
// alert, or by the dialog for the theme lookup, which runs with alerts off), the dialog says it
// beside OK, and only Cancel is offered.
TEST_F(HVProjectInfoTest, ALoadingThatGetsNoAnswerSaysWhatFailedAndOffersOnlyCancel)
{
    const QString noAnswer = QStringLiteral("The Halvora service did not answer within 1 second");
    for (const char* call : {"getThemeInfo", "getThemeDataRecord", "getDeploymentEnvironmentList_Array"}) {
        SCOPED_TRACE(call);
        // A recent theme: the loading looks it up.
        writeSettings(QStringLiteral("<MRU><THEME>THM-GREEN</THEME></MRU>"));
        prompter->prompts.clear();
        ASSERT_TRUE(emulator()->inject(QString::fromLatin1(call), QStringLiteral("stall"), 1,
                                       {{QStringLiteral("seconds"), 3}}));
        service->setDefaultTimeoutMs(1000);
        dialog->Form_Load();
        service->setDefaultTimeoutMs(HVService::kDefaultTimeoutMs);
        const QStringList boxes = prompter->messages();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(u'|').toStdString();
        EXPECT_TRUE(boxes.first().startsWith(noAnswer)) << boxes.first().toStdString();
        EXPECT_FALSE(dialog->okButton()->isEnabled());
        EXPECT_TRUE(dialog->cancelButton()->isEnabled());
        EXPECT_TRUE(dialog->progessCaption()->text().startsWith(noAnswer))
            << dialog->progessCaption()->text().toStdString();
        // Deploy To says that the environments could not be read, not that there are none.
        if (QLatin1String(call) == QLatin1String("getDeploymentEnvironmentList_Array")) {
            EXPECT_EQ(dialog->deployToLabel()->text(),
                      "The deployment environments could not be read from the Halvora service");
            EXPECT_EQ(dialog->deployToLabel()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        }
    }
}

TEST_F(HVProjectInfoTest, ADuplicateNameIsTheServicesMessageAndOkStaysAvailable)
{
    dialog->Form_Load();  // "Quarterly Review" already exists on the account
    service->ShowAlerts(true);
    ASSERT_TRUE(emulator()->clearJournal());
    dialog->OKButton_Click();
    EXPECT_EQ(dialog->result, 0);
    EXPECT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(dialog->okButton()->isEnabled());
    EXPECT_FALSE(QFile::exists(recordPath()));
    EXPECT_EQ(steps(), QStringList{"createProject"});
}

TEST_F(HVProjectInfoTest, AFailureAfterCreatingDeletesTheNewProject)
{
    dialog->Form_Load();
    dialog->presentationName()->setText(QStringLiteral("New Talk"));
    dialog->depEnvList()->setCurrentIndex(1);  // "Staging" needs a path: refused
    ASSERT_TRUE(emulator()->clearJournal());
    dialog->OKButton_Click();
    EXPECT_EQ(prompter->messages(),
              (QStringList{"Deployment environment could not be changed",
                           "Failed to complete setup process with Halvora. Please try again when "
                           "error is cleared"}));
    EXPECT_EQ(dialog->result, 0);
    EXPECT_FALSE(QFile::exists(recordPath()));
    EXPECT_EQ(steps(), (QStringList{"createProject", "setProjectType",
                                    "setProjectDeploymentDefinition", "deleteProject"}));
    EXPECT_TRUE(dialog->project().guid().isEmpty());
    std::unique_ptr<Collection> projects(service->getProjectList());
    ASSERT_TRUE(projects);
    for (int i = 1; i <= projects->Count(); ++i)
        EXPECT_NE(projects->itemAs<ProjectInfo>(i)->property("name").toString(), "New Talk");
}

TEST_F(HVProjectInfoTest, AFailedThemeApplySaysThePresentationIsOffline)
{
    dialog->Form_Load();
    dialog->presentationName()->setText(QStringLiteral("New Talk"));
    dialog->OKButton_Click();
    ASSERT_EQ(dialog->result, 1);
    const QByteArray saved = [this] {
        QFile f(recordPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // A new theme for the recorded project; the service refuses to apply it.
    reopen();
    dialog->Form_Load();
    ThemeFrm* picker = dialog->themePicker();
    DialogScript script;
    script.then<ThemeFrm>([](ThemeFrm* frm) {
        frm->themeList1()->clickTheme(1);  // Green Room
        frm->okCmd()->click();
    });
    dialog->selectTheme_Click();
    ASSERT_TRUE(script.finished());
    ASSERT_EQ(picker->result, 1);
    ASSERT_EQ(dialog->chosenTheme()->guid(), "THM-GREEN");
    ASSERT_TRUE(emulator()->inject(QStringLiteral("applyTheme"), QStringLiteral("fault")));
    prompter->prompts.clear();
    dialog->OKButton_Click();
    EXPECT_EQ(dialog->result, 0);  // unchanged by the failure
    const QStringList messages = prompter->messages();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().startsWith("Failed to complete setup process with Halvora."));
    EXPECT_TRUE(messages.last().contains("offline"));
    QFile f(recordPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), saved);
    EXPECT_FALSE(steps().contains("deleteProject"));
}

TEST_F(HVProjectInfoTest, ACancelledPickerChangesNothingAndAPickedThemeIsAppliedAgain)
{
    dialog->Form_Load();
    auto* title = qobject_cast<TextWidget*>(dialog->dataRecord1()->widgetFor("Page Title"));
    title->widgetValue()->setText(QStringLiteral("My edit"));
    encoding("H264_100")->setChecked(false);
    {
        DialogScript script;
        script.then<ThemeFrm>([](ThemeFrm* frm) {
            EXPECT_FALSE(frm->okCmd()->isEnabled());
            frm->close();  // the close box
        });
        dialog->selectTheme_Click();
        ASSERT_TRUE(script.finished());
    }
    EXPECT_EQ(dialog->themePicker()->result, 2);
    EXPECT_EQ(dialog->chosenTheme()->guid(), "THM-BLUE");
    EXPECT_EQ(title->GetValue(), "My edit");
    EXPECT_FALSE(encoding("H264_100")->isChecked());

    // Picking the same theme again still clears and applies it at OK.
    {
        DialogScript script;
        script.then<ThemeFrm>([](ThemeFrm* frm) {
            frm->themeList1()->clickTheme(0);
            frm->okCmd()->click();
        });
        dialog->selectTheme_Click();
        ASSERT_TRUE(script.finished());
    }
    EXPECT_EQ(dialog->chosenTheme()->guid(), "THM-BLUE");
    EXPECT_TRUE(dialog->project().theme()->guid().isEmpty());
}
