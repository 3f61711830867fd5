#pragma once

// What the end-to-end publish test and the publish benchmark share: the
// authoring program's window with the real plug-in file "ZelvoHV.so", the
// capture engine's test devices, the real deck import (LibreOffice), script
// builder, renderer and encoder, and the hosting-service emulator; a project
// made the way a presenter makes it (the three-slide deck, takes recorded
// slide by slide), its "hv.xml" as the project set-up leaves it, and a
// watcher of the modal publish window.

#include "WaitUntil.h"
#include "ShellTestSupport.h"

#include "ClipBuilderObject.h"
#include "FileDigest.h"
#include "MainFrmCapture.h"
#include "PluginInterface.h"
#include "ServiceEmulator.h"
#include "ShownProgress.h"
#include "SlideShow.h"
#include "SuiteSetup.h"
#include "TriStateButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <pugixml.hpp>

#include <limits>

namespace publishe2e {

using namespace shelltest;

inline const QString kTitle = QStringLiteral("Quarterly Review");
inline const QString kProject = QStringLiteral("PRJ-1001-0001");
inline const QString kAccountGuid = QStringLiteral("6F1C2A4E-0B7D-4B1E-9C55-1A2B3C4D5E01");

inline TriStateButton* button(MainFrm& w, const char* name)
{
    return w.findChild<TriStateButton*>(QLatin1String(name));
}

inline bool waitUntil(const std::function<bool()>& done, int limitMs)
{
    return testsupport::waitUntil(done, limitMs);
}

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
            // As long as the recording gets on, however slowly a loaded machine records.
            double seen = -1;
            QElapsedTimer still;
            still.start();
            waitUntil([&] {
                if (e.CaptureTime() != seen) {
                    seen = e.CaptureTime();
                    still.restart();
                }
                return e.CaptureTime() >= until || still.elapsed() > shownprogress::kNoProgressLimitMs;
            }, std::numeric_limits<int>::max());
            ASSERT_GE(e.CaptureTime(), until) << "the recording stood still";
            if (i + 1 < seconds.size())
                button(w, "nextButton")->click();
        }
        button(w, "stopButton")->click();
        ASSERT_TRUE(waitUntil([&] { return !w.isRecording(); }, 30000));
    }

    // The project "Quarterly Review": the three-slide deck, slides 1 and 2 in
    // one take, slide 3 in a second one, each slide recorded for the given
    // seconds at the given frame rate.
    void makeProject(MainFrm& w, const QList<double>& slideSeconds = {1.0, 1.0, 1.0}, int frameRate = 10)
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
        chooseCaptureDevices(*code, QStringLiteral("Test Picture"), QStringLiteral("Test Tone"));
        CaptureEngine& e = code->engine();
        ASSERT_EQ(e.AudioDevices().Item(e.AudioDevices().Selection()).Name, QStringLiteral("Test Tone"));
        e.setUseFrameRate(true);
        e.setFrameRate(frameRate);

        s.ShowSlide(1);
        recordTake(w, slideSeconds.mid(0, 2));
        ASSERT_FALSE(HasFatalFailure());
        s.ShowSlide(3);
        recordTake(w, slideSeconds.mid(2, 1));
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
    // data record asking for the outputs whose switches are given ("Has H264 28" ...).
    void writePublishRecord(const QString& mediaPath,
                            const QStringList& switches = {"Has H264 28", "Has H264 100"},
                            const QList<std::pair<QString, QString>>& moreEntries = {})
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
        const auto addEntry = [&](const QString& label, const QString& value, const char* guids) {
            pugi::xml_node entry = entries.append_child("ENTRY");
            entry.append_attribute("guid") = guids;
            entry.append_attribute("label") = label.toUtf8().constData();
            entry.append_attribute("hidden") = "False";
            entry.append_child("VALUE").append_child(pugi::node_cdata).set_value(value.toUtf8().constData());
        };
        addEntry(QStringLiteral("Title"), kTitle, "MANAGE-TITLE");
        addEntry(QStringLiteral("ORBETTE Video"), {}, "MANAGE-VIDEO-FILE");
        for (const char* label : {"HF video", "HF duration", "Orbette Duration", "HF xml", "ORBETTE Timing XML"})
            addEntry(QString::fromLatin1(label), {}, "");
        for (const char* format : {"WM", "H264", "FLASH"})
            for (int bandwidth : {28, 56, 100, 300}) {
                const QString label = QStringLiteral("Has %1 %2").arg(QLatin1String(format)).arg(bandwidth);
                addEntry(label, switches.contains(label) ? QStringLiteral("True") : QStringLiteral("False"), "");
            }
        for (const auto& [label, value] : moreEntries)
            addEntry(label, value, "");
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
    QList<double> stepSeconds;  // and the wall time of each
    bool timedOut = false;
    // Milliseconds from the watcher's start (just before the click): when the
    // window showed, and when it showed its outcome.
    qint64 shownMs = -1;
    qint64 endedMs = -1;
};

// Watches the modal publish window from the event loop it runs in: keeps the
// bars' values, and once the window shows its link (or its failure) reads it
// and closes the window. A run whose windows show no progress (shownprogress) for
// `noProgressLimitMs` is closed as failed; the whole run has no limit of its own.
class PublishWatcher : public QObject {
    Q_OBJECT
public:
    explicit PublishWatcher(PublishWatch& watch, int noProgressLimitMs = shownprogress::kNoProgressLimitMs)
        : watch_(watch)
    {
        clock_.start();
        connect(&timer_, &QTimer::timeout, this, [this, noProgressLimitMs] { tick(noProgressLimitMs); });
        timer_.start(25);
        qApp->installEventFilter(this);
    }
    ~PublishWatcher() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && object->objectName() == QLatin1String("HVBuild") && !watch_.seen) {
            watch_.seen = true;
            watch_.shownMs = clock_.elapsed();
            QObject::connect(object, SIGNAL(stepFinished(QString, double)), this, SLOT(stepFinished(QString, double)));
        }
        return false;
    }

public slots:
    void stepFinished(const QString& step, double seconds)
    {
        watch_.steps << step;
        watch_.stepSeconds << seconds;
    }

private:
    void tick(int noProgressLimitMs)
    {
        const qint64 quietMs = quiet_.ms(watch_.steps.join(u'|'));
        QWidget* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("HVBuild") && w->isVisible())
                window = w;
        if (!window)
            return;
        const auto note = [](QList<int>& values, QProgressBar* bar) {
            if (bar && (values.isEmpty() || values.last() != bar->value()))
                values << bar->value();
        };
        note(watch_.overall, window->findChild<QProgressBar*>(QStringLiteral("overallProgress")));
        note(watch_.task, window->findChild<QProgressBar*>(QStringLiteral("taskProgress")));

        auto* failure = window->findChild<QGroupBox*>(QStringLiteral("buildFailureFrame"));
        auto* ok = window->findChild<QPushButton*>(QStringLiteral("cmdOK"));
        if (failure && failure->isVisible()) {
            watch_.endedMs = clock_.elapsed();
            watch_.failure = window->findChild<QLabel*>(QStringLiteral("failMsg"))->text();
            timer_.stop();
            window->close();
        } else if (ok && ok->isVisible()) {
            watch_.endedMs = clock_.elapsed();
            watch_.succeeded = true;
            watch_.link = window->findChild<QLineEdit*>(QStringLiteral("urlText"))->text();
            timer_.stop();
            ok->click();
        } else if (quietMs > noProgressLimitMs) {
            watch_.timedOut = true;
            timer_.stop();
            window->close();
        }
    }

    PublishWatch& watch_;
    QTimer timer_;
    QElapsedTimer clock_;
    shownprogress::Quiet quiet_;
};

// Answers the set-up dialog "Project Options" when a publish shows it: once its theme
// picture has been read or has failed (or after 20 s), notes what the dialog shows and
// presses OK with only the outputs `ticked` ticked.
class SetupAnswerer : public QObject {
    Q_OBJECT
public:
    explicit SetupAnswerer(QStringList ticked)
        : ticked_(std::move(ticked))
    {
        qApp->installEventFilter(this);
    }
    ~SetupAnswerer() override { qApp->removeEventFilter(this); }

    bool shown = false;
    bool pictureEnded = false;
    bool pictureShown = false;
    bool stayedOpen = false;  // OK did not end the dialog
    QString themeName;

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && object->objectName() == QLatin1String("HVProjectInfo") && !shown) {
            shown = true;
            dialog_ = qobject_cast<QWidget*>(object);
            if (QObject* picture = object->findChild<QObject*>(QStringLiteral("themeWebImage")))
                QObject::connect(picture, SIGNAL(pictureFinished(bool)), this, SLOT(pictureFinished(bool)));
            QTimer::singleShot(20000, this, &SetupAnswerer::answer);
        }
        return false;
    }

public slots:
    void pictureFinished(bool ok)
    {
        pictureEnded = true;
        pictureShown = ok;
        QTimer::singleShot(0, this, &SetupAnswerer::answer);
    }

private:
    void answer()
    {
        if (!dialog_ || answered_)
            return;
        // The dialog fills itself from the service, keeping its events running: its
        // last step lists the deployment environments. Until then OK would meet a
        // request still running.
        auto* environments = dialog_->findChild<QComboBox*>(QStringLiteral("depEnvList"));
        auto* deployTo = dialog_->findChild<QLabel*>(QStringLiteral("deployToLabel"));
        if (environments && environments->count() == 0 && deployTo && deployTo->text().isEmpty()) {
            QTimer::singleShot(100, this, &SetupAnswerer::answer);
            return;
        }
        answered_ = true;
        if (auto* name = dialog_->findChild<QLabel*>(QStringLiteral("themeName")))
            themeName = name->text();
        static const char* const outputs[] = {"WM28", "WM56", "WM100", "WM300", "H264_28", "H264_56",
                                              "H264_100", "H264_300", "FLASH_28", "FLASH_56", "FLASH_100",
                                              "FLASH_300", "podcast_Audio", "podcast_Video", "mobilemedia_WMV"};
        for (const char* output : outputs)
            if (auto* box = dialog_->findChild<QAbstractButton*>(QLatin1String(output)); box && box->isEnabled())
                box->setChecked(ticked_.contains(QLatin1String(output)));
        if (auto* ok = dialog_->findChild<QPushButton*>(QStringLiteral("OKButton")))
            ok->click();
        // OK ends the dialog or says why not; a dialog still open is closed, so that
        // the publish ends rather than waits for a presenter.
        if (dialog_ && dialog_->isVisible()) {
            stayedOpen = true;
            QMetaObject::invokeMethod(dialog_, "reject", Qt::QueuedConnection);
        }
    }

    QStringList ticked_;
    QPointer<QWidget> dialog_;
    bool answered_ = false;
};

inline QString xmlDecoded(QString text)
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
inline QStringList operationsOf(const QJsonArray& journal)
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
inline bool inOrder(const QStringList& all, const QStringList& wanted)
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

inline QString paramOf(const QJsonArray& journal, const QString& operation, const QString& param)
{
    for (const QJsonValue& e : journal)
        if (e[QStringLiteral("operation")].toString() == operation)
            for (const QJsonValue& p : e[QStringLiteral("params")].toArray())
                if (p[QStringLiteral("name")].toString() == param)
                    return p[QStringLiteral("value")].toVariant().toString();
    return {};
}

}  // namespace publishe2e
