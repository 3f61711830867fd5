// A publish from start to end: the authoring program's window with the real
// plug-in file, a project made the way a presenter makes it (a deck of three
// slides imported through LibreOffice, two takes recorded with the capture
// engine's test picture and tone), the real script builder, renderer and
// encoder, and the hosting-service emulator.

#include "ShellTestSupport.h"

#include "ClipBuilderObject.h"
#include "MainFrmCapture.h"
#include "PluginInterface.h"
#include "ServiceEmulator.h"
#include "SlideShow.h"
#include "SuiteSetup.h"
#include "TriStateButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <pugixml.hpp>

using namespace shelltest;

namespace {

const QString kTitle = QStringLiteral("Quarterly Review");
const QString kProject = QStringLiteral("PRJ-1001-0001");

TriStateButton* button(MainFrm& w, const char* name)
{
    return w.findChild<TriStateButton*>(QLatin1String(name));
}

bool waitUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

QByteArray sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

}  // namespace

class PublishEndToEnd : public ShellTest {
protected:
    static void SetUpTestSuite()
    {
        s_setup.run([] {
            emulator() = std::make_unique<ServiceEmulator>();
            ASSERT_TRUE(emulator()->start()) << emulator()->errorString().toStdString();
        });
    }
    static void TearDownTestSuite() { emulator().reset(); }

    static std::unique_ptr<ServiceEmulator>& emulator()
    {
        static std::unique_ptr<ServiceEmulator> instance;
        return instance;
    }

    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(s_setup.succeeded());
        // Deployments finish after one status poll.
        ASSERT_TRUE(emulator()->reset(QJsonObject{{"deployment", QJsonObject{{"polls", 1}, {"fails", QJsonArray()}}}}))
            << emulator()->errorString().toStdString();
        for (const char* folder : {"apps", "scripts", "profiles"})
            ASSERT_TRUE(QFile::link(QStringLiteral(ORBETTE_BUILD_APP_DIR "/") + folder, dir.filePath(folder)));
        installPlugin(ZELVOHV_PLUGIN_FILE, QStringLiteral("ZelvoHV"));
        // The emulator's account, its password digest kept in the file.
        writeSettings(4, QStringLiteral("<HALVORA><ACCOUNT selected='true' key='K1'><NAME>Sales</NAME>"
                                        "<URL>%1</URL><USERNAME>presenter@example.com</USERNAME>"
                                        "<PASSWORD>%2</PASSWORD></ACCOUNT></HALVORA>")
                             .arg(emulator()->baseUrl(), QString::fromLatin1(QCryptographicHash::hash("secret", QCryptographicHash::Md5).toHex())),
                      QStringLiteral("<LOGGING>off</LOGGING>"));
    }

    // The window with the real capture engine (its test devices offered), the
    // real deck import and the real script builder.
    MainFrm& startAuthoring()
    {
        MainFrmServices s = services();
        s.capture = nullptr;
        s.slideImporter = nullptr;
        s.clipBuilders = [this] {
            return std::unique_ptr<ClipBuilder>(new ClipBuilderObject(window ? window->GetMediaPath() : QString()));
        };
        qputenv("ORBETTE_CAPTURE_TEST_DEVICES", "1");
        window = std::make_unique<MainFrm>(s);
        qunsetenv("ORBETTE_CAPTURE_TEST_DEVICES");
        waitUntil([this] { return window->startRefused() || window->startUpDone(); }, 10000);
        EXPECT_EQ(window->pluginHost()->pluginCount(), 1) << qPrintable(prompter->messages().join("\n"));
        return *window;
    }

    SlideShow& slides(MainFrm& w) { return *static_cast<SlideShow*>(w.GetSlideShow()); }

    // Records from the current slide: `seconds` per slide, Next between
    // slides, Stop after the last one.
    void recordTake(MainFrm& w, const QList<double>& seconds)
    {
        CaptureEngine& e = w.captureCode()->engine();
        button(w, "recButton")->click();
        ASSERT_TRUE(w.isRecording()) << qPrintable(prompter->messages().join("\n"));
        double until = 0;
        for (int i = 0; i < seconds.size(); ++i) {
            until += seconds.at(i);
            ASSERT_TRUE(waitUntil([&] { return e.CaptureTime() >= until; }, 60000)) << e.CaptureTime();
            if (i + 1 < seconds.size())
                button(w, "nextButton")->click();
        }
        button(w, "stopButton")->click();
        ASSERT_TRUE(waitUntil([&] { return !w.isRecording(); }, 30000));
    }

    // The project "Quarterly Review": the three-slide deck, slides 1 and 2 in
    // one take, slide 3 in a second one.
    void makeProject(MainFrm& w)
    {
        const QString deck = dir.filePath(QStringLiteral("three-slides.fodp"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORBETTE_SOURCE_DIR "/tests/decks/three-slides.fodp"), deck));
        ShellDialogs::NewProjectChoice choice = FakeDialogs::newProject(kTitle, 2);
        choice.syncType = 1;
        choice.syncFile = deck;
        dialogs->newProjectAnswers.push_back(choice);
        ASSERT_TRUE(w.NewProject()) << qPrintable(prompter->messages().join("\n"));
        SlideShow& s = slides(w);
        ASSERT_EQ(s.count(), 3) << qPrintable(prompter->messages().join("\n"));

        MainFrmCapture* code = w.captureCode();
        ASSERT_NE(code, nullptr);
        for (QAction* a : code->videoDeviceItems())
            if (a->text() == QLatin1String("Test Picture"))
                a->trigger();
        for (QAction* a : code->audioDeviceItems())
            if (a->text() == QLatin1String("Test Tone"))
                a->trigger();
        CaptureEngine& e = code->engine();
        ASSERT_EQ(e.AudioDevices().Item(e.AudioDevices().Selection()).Name, QStringLiteral("Test Tone"));
        e.setUseFrameRate(true);
        e.setFrameRate(10);

        s.ShowSlide(1);
        recordTake(w, {1.0, 1.0});
        ASSERT_FALSE(HasFatalFailure());
        s.ShowSlide(3);
        recordTake(w, {1.0});
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join("\n"));
        ASSERT_NE(s.GetRawVideoFilename(1), s.GetRawVideoFilename(3));
        ASSERT_EQ(s.GetRawVideoFilename(1), s.GetRawVideoFilename(2));
        for (short n = 1; n <= 3; ++n)
            ASSERT_GT(s.GetEndTime(n), s.GetStartTime(n)) << n;
        prompter->files.push_back(dir.filePath(kTitle + QStringLiteral(".hvo")));
        ASSERT_TRUE(w.DoSave()) << qPrintable(prompter->messages().join("\n"));
        ASSERT_EQ(w.GetProjectTitle(), kTitle);
    }

    // "hv.xml" as the project set-up leaves it for the emulator's project
    // PRJ-1001-0001: its presentation and lobby templates, the theme, and a
    // data record asking for two H.264 outputs.
    void writePublishRecord(const QString& mediaPath)
    {
        pugi::xml_document document;
        pugi::xml_node root = document.append_child("HVPROJECT");
        root.append_attribute("guid") = kProject.toUtf8().constData();
        root.append_attribute("deploymentEnvironmentID") = 1;
        root.append_attribute("link") = "";
        pugi::xml_node templates = root.append_child("TEMPLATES");
        for (const auto& [guid, flags] : {std::pair{"TPL-P1-PRES", "P"}, std::pair{"TPL-P1-LOBBY", "B"}}) {
            pugi::xml_node t = templates.append_child("TEMPLATE");
            t.append_child("GUID").text() = guid;
            t.append_child("NAME").text() = guid;
            t.append_child("WIDTH").text() = "0";
            t.append_child("HEIGHT").text() = "0";
            t.append_child("FLAGS").text() = flags;
        }
        pugi::xml_node theme = root.append_child("THEME");
        theme.append_child("GUID").text() = "THM-CORPORATE";
        theme.append_child("TEMPLATES");
        pugi::xml_node record = root.append_child("DATARECORD");
        record.append_attribute("guid") = "";
        record.append_attribute("name") = "Project";
        pugi::xml_node entries = record.append_child("ENTRIES");
        const struct {
            const char* label;
            const char* value;
            const char* guids;
        } values[] = {
            {"Title", "Quarterly Review", "MANAGE-TITLE"},
            {"ORBETTE Video", "", "MANAGE-VIDEO-FILE"},
            {"HF video", "", ""},
            {"Has H264 28", "True", ""},
            {"Has H264 100", "True", ""},
            {"Has FLASH 100", "False", ""},
            {"HF duration", "", ""},
            {"Orbette Duration", "", ""},
            {"HF xml", "", ""},
            {"ORBETTE Timing XML", "", ""},
        };
        for (const auto& v : values) {
            pugi::xml_node entry = entries.append_child("ENTRY");
            entry.append_attribute("guid") = v.guids;
            entry.append_attribute("label") = v.label;
            entry.append_attribute("hidden") = "False";
            entry.append_child("VALUE").append_child(pugi::node_cdata).set_value(v.value);
        }
        pugi::xml_node recordTemplates = record.append_child("TEMPLATES");
        recordTemplates.append_child("TEMPLATE").text() = "TPL-P1-PRES";
        recordTemplates.append_child("TEMPLATE").text() = "TPL-P1-LOBBY";
        ASSERT_TRUE(document.save_file((mediaPath + QStringLiteral("/hv.xml")).toUtf8().constData(), "",
                                       pugi::format_raw | pugi::format_no_declaration));
    }

    static inline SuiteSetup s_setup;
};

TEST_F(PublishEndToEnd, AProjectOfTwoTakesAndThreeSlidesIsMadeAndReadyToPublish)
{
    MainFrm& w = startAuthoring();
    ASSERT_FALSE(HasFatalFailure());
    makeProject(w);
    ASSERT_FALSE(HasFatalFailure());
    writePublishRecord(w.GetMediaPath());
    ASSERT_FALSE(HasFatalFailure());

    // What the publish starts from: the render script and the timing document.
    double duration = 0, intro = 0;
    const QString script = w.CreateVideo(duration, intro);
    ASSERT_TRUE(QFileInfo::exists(script)) << qPrintable(script);
    pugi::xml_document sequences;
    ASSERT_TRUE(sequences.load_string(w.GetSequenceXML(0).toUtf8().constData()));
    double slideTimes = 0;
    int count = 0;
    for (pugi::xml_node sequence : sequences.child("SEQUENCES").children("SEQUENCE")) {
        ++count;
        slideTimes += sequence.find_child_by_attribute("ACTION", "type", "slideduration").child("PARAM").text().as_double();
    }
    EXPECT_EQ(count, 3);
    EXPECT_GT(duration, 1.5);
    EXPECT_NEAR(duration, slideTimes, 0.2);
    EXPECT_EQ(emulator()->journal().size(), 0);
    EXPECT_FALSE(w.buildButton()->isHidden());
}
