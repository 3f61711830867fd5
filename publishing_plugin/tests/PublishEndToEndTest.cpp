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
#include <QJsonDocument>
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
const QString kAccountGuid = QStringLiteral("6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01");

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
        ASSERT_TRUE(emulator()->reset(serviceState())) << emulator()->errorString().toStdString();
        for (const char* folder : {"apps", "scripts", "profiles"})
            ASSERT_TRUE(QFile::link(QStringLiteral(ORBETTE_BUILD_APP_DIR "/") + folder, dir.filePath(folder)));
        installPlugin(ZELVOHV_PLUGIN_FILE, QStringLiteral("ZelvoHV"));
        // The emulator's account, its password digest kept in the file.
        writeSettings(4, QStringLiteral("<HALVORA><ACCOUNT selected='true' key='%3'><NAME>Sales</NAME>"
                                        "<URL>%1</URL><USERNAME>presenter@example.com</USERNAME>"
                                        "<PASSWORD>%2</PASSWORD></ACCOUNT></HALVORA>")
                             .arg(emulator()->baseUrl(),
                                  QString::fromLatin1(QCryptographicHash::hash("secret", QCryptographicHash::Md5).toHex()),
                                  kAccountGuid),
                      QStringLiteral("<LOGGING>off</LOGGING>"));
    }

    // Account 1001 under the braced guid the plug-in sends, without quotas;
    // deployments finish after one status poll.
    static QJsonObject serviceState()
    {
        const QJsonObject account{{"id", 1001},
                                  {"guid", QStringLiteral("{%1}").arg(kAccountGuid)},
                                  {"name", "Sales"},
                                  {"key", "K1"},
                                  {"serviceOrderReference", "SO-1001-0001"},
                                  {"quotas", QJsonArray()}};
        return QJsonObject{{"accounts", QJsonArray{account}},
                           {"deployment", QJsonObject{{"polls", 1}, {"fails", QJsonArray()}}}};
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

// What a watcher saw of the publish window while it ran.
struct PublishWatch {
    bool seen = false;
    bool succeeded = false;
    QString failure;
    QString link;
    QList<int> overall;   // each new value of the overall bar
    QList<int> task;      // each new value of the task bar
    QStringList steps;    // the steps the window reported, in order
    bool timedOut = false;
};

// Watches the modal publish window from the event loop it runs in: keeps the
// bars' values, and once the window shows its link (or its failure) reads it
// and closes the window. A run that outlasts `limitMs` is closed as failed.
class PublishWatcher : public QObject {
    Q_OBJECT
public:
    PublishWatcher(PublishWatch& watch, int limitMs)
        : watch_(watch)
    {
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, [this, limitMs] { tick(limitMs); });
        timer_.start(25);
    }

public slots:
    void stepFinished(const QString& step, double seconds)
    {
        watch_.steps << step;
        times << seconds;
    }

public:
    QList<double> times;

private:
    void tick(int limitMs)
    {
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("HVBuild") && w->isVisible())
                window = w;
        if (!window)
            return;
        if (!watch_.seen) {
            watch_.seen = true;
            QObject::connect(window, SIGNAL(stepFinished(QString, double)), this,
                             SLOT(stepFinished(QString, double)));
        }
        const auto note = [](QList<int>& values, QProgressBar* bar) {
            if (bar && (values.isEmpty() || values.last() != bar->value()))
                values << bar->value();
        };
        note(watch_.overall, window->findChild<QProgressBar*>(QStringLiteral("overallProgress")));
        note(watch_.task, window->findChild<QProgressBar*>(QStringLiteral("taskProgress")));

        auto* failure = window->findChild<QGroupBox*>(QStringLiteral("buildFailureFrame"));
        auto* ok = window->findChild<QPushButton*>(QStringLiteral("cmdOK"));
        if (failure && failure->isVisible()) {
            watch_.failure = window->findChild<QLabel*>(QStringLiteral("failMsg"))->text();
            timer_.stop();
            window->close();
        } else if (ok && ok->isVisible()) {
            watch_.succeeded = true;
            watch_.link = window->findChild<QLineEdit*>(QStringLiteral("urlText"))->text();
            timer_.stop();
            ok->click();
        } else if (clock_.elapsed() > limitMs) {
            watch_.timedOut = true;
            timer_.stop();
            window->close();
        }
    }

    PublishWatch& watch_;
    QTimer timer_;
    QElapsedTimer clock_;
};

namespace {

QString xmlDecoded(QString text)
{
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// The journal as operation names ("upload" for the upload pages); requests
// the emulator refused or answered with a fault are marked.
QStringList operationsOf(const QJsonArray& journal)
{
    QStringList operations;
    for (const QJsonValue& e : journal) {
        QString name = e[QStringLiteral("page")].toBool() ? QStringLiteral("upload")
                                                          : e[QStringLiteral("operation")].toString();
        if (!e[QStringLiteral("accepted")].toBool())
            name += QStringLiteral(" (refused: ") + e[QStringLiteral("reason")].toString() + QLatin1Char(')');
        if (e[QStringLiteral("faulted")].toBool())
            name += QStringLiteral(" (fault)");
        operations << name;
    }
    return operations;
}

// Whether `wanted` appears in `all` in this order (other calls between).
bool inOrder(const QStringList& all, const QStringList& wanted)
{
    qsizetype at = 0;
    for (const QString& name : wanted) {
        at = all.indexOf(name, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

QString paramOf(const QJsonArray& journal, const QString& operation, const QString& param)
{
    for (const QJsonValue& e : journal)
        if (e[QStringLiteral("operation")].toString() == operation)
            for (const QJsonValue& p : e[QStringLiteral("params")].toArray())
                if (p[QStringLiteral("name")].toString() == param)
                    return p[QStringLiteral("value")].toVariant().toString();
    return {};
}

}  // namespace

TEST_F(PublishEndToEnd, TheBuildButtonPublishesARecordedProjectThroughTheEmulator)
{
    MainFrm& w = startAuthoring();
    ASSERT_FALSE(HasFatalFailure());
    makeProject(w);
    ASSERT_FALSE(HasFatalFailure());
    const QString media = w.GetMediaPath();
    writePublishRecord(media);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(emulator()->clearJournal());
    prompter->prompts.clear();

    PublishWatch watch;
    {
        PublishWatcher watcher(watch, 240000);
        w.buildButton()->click();
    }
    const QJsonArray journal = emulator()->journal();
    const QStringList operations = operationsOf(journal);
    ASSERT_TRUE(watch.seen) << qPrintable(prompter->messages().join("\n") + "\n" + operations.join(", "));
    ASSERT_FALSE(watch.timedOut) << qPrintable(operations.join(", "));
    ASSERT_TRUE(watch.succeeded) << qPrintable(watch.failure + "\n" + operations.join(", "));
    EXPECT_TRUE(prompter->messages().isEmpty()) << qPrintable(prompter->messages().join("\n"));
    EXPECT_TRUE(w.buildButton()->isEnabled());

    // The calls in the pipeline's order, every one accepted, two outputs uploaded.
    EXPECT_TRUE(inOrder(operations, {"userLogin", "selectAccountByGuid", "getQuotaList_Array", "createFolder",
                                     "clearFolder_Async", "isProcessComplete", "getComponents", "upload",
                                     "upload", "addAsset_XML", "createDataRecord", "setDataRecordSyncData",
                                     "deploy", "getDeploymentStatusList_Array", "getDeploymentInfo",
                                     "setDeploymentVersionDuration", "userLogout"}))
        << qPrintable(operations.join(", "));
    EXPECT_EQ(operations.filter(QStringLiteral("(")), QStringList());
    EXPECT_EQ(operations.count(QStringLiteral("upload")), 2);
    EXPECT_EQ(operations.last(), QStringLiteral("userLogout"));
    EXPECT_EQ(paramOf(journal, "createFolder", "folderPath"), QStringLiteral("/HVOrbette/") + kTitle);
    EXPECT_EQ(watch.steps, (QStringList{"Preparing", "Creating Asset Folder", "Encoding Video", "Creating Video Asset",
                                        "Creating Datarecord", "Deploying Project", "Finalizing Build"}));

    // The bars moved while the publish ran, not only at its end.
    QStringList overall;
    for (int v : watch.overall)
        overall << QString::number(v);
    EXPECT_GE(std::count_if(watch.overall.begin(), watch.overall.end(), [](int v) { return v > 0 && v < 100; }), 3)
        << qPrintable(overall.join(", "));
    EXPECT_EQ(watch.overall.last(), 100);

    // The uploaded bytes are the encoded files.
    const QStringList outputs = QDir(media).entryList({QStringLiteral("Quarterly_Review_*.mp4")}, QDir::Files, QDir::Name);
    EXPECT_EQ(outputs, (QStringList{"Quarterly_Review_100.mp4", "Quarterly_Review_28.mp4"}));
    QStringList encoded, uploaded;
    for (const QString& name : outputs)
        encoded << QString::fromLatin1(sha256(media + QLatin1Char('/') + name));
    const QJsonObject uploads = emulator()->controlAction(QStringLiteral("uploads"));
    for (const QJsonValue& f : uploads[QStringLiteral("files")].toArray())
        uploaded << f[QStringLiteral("sha256")].toString();
    encoded.sort();
    uploaded.sort();
    EXPECT_EQ(uploaded.join(", "), encoded.join(", "));
    const QJsonArray assets = uploads[QStringLiteral("assets")].toArray();
    ASSERT_EQ(assets.size(), 1);
    const QString videoAsset = assets.first()[QStringLiteral("guid")].toString();
    EXPECT_FALSE(videoAsset.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(media + QStringLiteral("/Quarterly_Review.outputs")));

    // The data record on the service holds what the publish writes.
    QMap<QString, QString> entries;
    QJsonObject syncData;
    const QJsonObject noBody;
    const QJsonObject state = emulator()->controlAction(QStringLiteral("state"), &noBody)[QStringLiteral("state")].toObject();
    for (const QJsonValue& record : state[QStringLiteral("dataRecords")].toArray()) {
        if (record[QStringLiteral("project")].toString() != kProject)
            continue;
        syncData = record[QStringLiteral("syncData")].toObject();
        for (const QJsonValue& entry : record[QStringLiteral("entries")].toArray())
            entries.insert(entry[QStringLiteral("label")].toString(),
                           entry[QStringLiteral("value")][QStringLiteral("value")].toString());
    }
    EXPECT_EQ(entries.value("HF video"), videoAsset);
    EXPECT_EQ(entries.value("ORBETTE Video"), videoAsset);
    double duration = 0, intro = 0;
    w.CreateVideo(duration, intro);
    EXPECT_EQ(entries.value("HF duration"), entries.value("Orbette Duration"));
    EXPECT_NEAR(entries.value("HF duration").toDouble(), duration, 0.01);
    EXPECT_EQ(entries.value("HF xml"), entries.value("ORBETTE Timing XML"));
    const QString temporal = xmlDecoded(entries.value("HF xml"));
    EXPECT_TRUE(temporal.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"))) << qPrintable(temporal);
    EXPECT_TRUE(temporal.endsWith(QStringLiteral("<ZELVOTEMPORALDATA><HEAD></HEAD>") + w.GetSequenceXML(intro)
                                  + QStringLiteral("</ZELVOTEMPORALDATA>")))
        << qPrintable(temporal);
    // The sync data: the video component's data, one camera marker at the start.
    pugi::xml_document sync;
    ASSERT_TRUE(sync.load_string(syncData[QStringLiteral("TPL-P1-PRES")].toString().toUtf8().constData()))
        << qPrintable(QString::fromUtf8(QJsonDocument(syncData).toJson()));
    const pugi::xml_node data = sync.first_element_by_path("PRESENTATION/SYNCHRONIZATION/DATA");
    EXPECT_STREQ(data.attribute("guid").value(), "CMP-VIDEO");
    const pugi::xml_node marker = data.child("MARKERS").child("MARKER");
    EXPECT_STREQ(marker.attribute("target").value(), "CMP-VIDEO-TYPE");
    EXPECT_STREQ(marker.attribute("time").value(), "0");
    EXPECT_STREQ(marker.child("PARAM").child_value(), "CameraCapture");
    EXPECT_FALSE(marker.next_sibling("MARKER"));

    // "hv.xml" holds the link the window showed: the lobby's new deployment.
    pugi::xml_document record;
    ASSERT_TRUE(record.load_file((media + QStringLiteral("/hv.xml")).toUtf8().constData()));
    const QString link = QString::fromUtf8(record.child("HVPROJECT").attribute("link").value());
    EXPECT_EQ(link, watch.link);
    EXPECT_TRUE(link.startsWith(emulator()->baseUrl() + QStringLiteral("/p/"))) << qPrintable(link);
    QStringList lobbyLinks;
    for (const QJsonValue& d : state[QStringLiteral("deployments")].toArray())
        if (d[QStringLiteral("templateGuid")].toString() == QLatin1String("TPL-P1-LOBBY"))
            lobbyLinks << d[QStringLiteral("link")].toString();
    EXPECT_TRUE(lobbyLinks.contains(link)) << qPrintable(lobbyLinks.join(", "));

    // A second publish with nothing changed keeps the encoded files and
    // uploads the same bytes again.
    QMap<QString, QDateTime> times;
    for (const QString& name : outputs)
        times.insert(name, QFileInfo(media + QLatin1Char('/') + name).lastModified());
    ASSERT_TRUE(emulator()->clearJournal());
    PublishWatch again;
    {
        PublishWatcher watcher(again, 240000);
        w.buildButton()->click();
    }
    ASSERT_TRUE(again.succeeded) << qPrintable(again.failure + "\n" + operationsOf(emulator()->journal()).join(", "));
    for (const QString& name : outputs)
        EXPECT_EQ(QFileInfo(media + QLatin1Char('/') + name).lastModified(), times.value(name)) << qPrintable(name);
    QStringList reuploaded;
    for (const QJsonValue& f : emulator()->controlAction(QStringLiteral("uploads"))[QStringLiteral("files")].toArray())
        reuploaded << f[QStringLiteral("sha256")].toString();
    ASSERT_EQ(reuploaded.size(), 2 * encoded.size());
    reuploaded = reuploaded.mid(encoded.size());
    reuploaded.sort();
    EXPECT_EQ(reuploaded.join(", "), encoded.join(", "));
    EXPECT_TRUE(w.buildButton()->isEnabled());
}

#include "PublishEndToEndTest.moc"
