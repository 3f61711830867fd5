#pragma once

// What the shell's tests share: a temporary application folder (settings
// file, media root, the test plug-ins), fakes of the main window's services
// that write what happens to them into one event list, and a prompter that
// writes its prompts there too. The test plug-in adds its own events
// (Initialize, Execute, LoadSettings, OnProjectLoad, Release) to that list.

#include "WaitUntil.h"
#include "CaptureControl.h"
#include "ScopedAppDir.h"

#include <optional>
#include "ClipBuilder.h"
#include "MainFrm.h"
#include "MainFrmCapture.h"
#include "ScreenProvider.h"
#include "ShellDialogs.h"
#include "testing/ScriptedPrompter.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace shelltest {

inline void logEvent(const QString& event)
{
    QStringList events = qApp->property("shellEvents").toStringList();
    events.append(event);
    qApp->setProperty("shellEvents", events);
}

inline QStringList events() { return qApp->property("shellEvents").toStringList(); }

inline void clearEvents() { qApp->setProperty("shellEvents", QStringList()); }

// The events that start with `prefix`, in order.
inline QStringList eventsStartingWith(const QString& prefix)
{
    QStringList found;
    for (const QString& event : events())
        if (event.startsWith(prefix))
            found.append(event);
    return found;
}

inline int indexOfEvent(const QString& prefix)
{
    const QStringList all = events();
    for (int i = 0; i < all.size(); ++i)
        if (all.at(i).startsWith(prefix))
            return i;
    return -1;
}

// Chooses the devices captioned `video` and `audio` in the window's Capture menu, as the
// presenter does.
inline void chooseCaptureDevices(MainFrmCapture& code, const QString& video, const QString& audio)
{
    for (QAction* a : code.videoDeviceItems())
        if (a->text() == video)
            a->trigger();
    for (QAction* a : code.audioDeviceItems())
        if (a->text() == audio)
            a->trigger();
}

class FakeScreen : public ScreenProvider {
public:
    explicit FakeScreen(QSize size = { 1280, 1024 })
        : size_(size)
    {
    }
    QSize screenSize() const override { return size_; }

private:
    QSize size_;
};

class FakeCapture : public CaptureControl {
public:
    void SaveSettings(const QString& file) override
    {
        logEvent(QStringLiteral("capture:save ") + file);
    }
    void InitCaptureSettings() override { logEvent(QStringLiteral("capture:init")); }
    void ShowCaptureOptionMenus() override { }
    void setVisible(bool) override { }
    bool HasAudioDevice() override { return true; }
    bool HasScreenDevice() override { return true; }
    // The capture menu's items that the shell itself shows and hides.
    void createMenus(QMenuBar* bar, QAction*) override
    {
        QMenu* capture = bar->addMenu(QStringLiteral("Capture"));
        capture->menuAction()->setObjectName(QStringLiteral("menuCaptureA"));
        QMenu* video = capture->addMenu(QStringLiteral("Video &Device"));
        video->menuAction()->setObjectName(QStringLiteral("menuOptionsVideoDevice"));
        video->addSeparator()->setObjectName(QStringLiteral("N67"));
        video->addAction(QStringLiteral("Refresh Devices"))->setObjectName(QStringLiteral("menuOptionsVideoDeviceRefresh"));
        capture->addSeparator()->setObjectName(QStringLiteral("N38"));
        capture->addMenu(QStringLiteral("&Options"))->menuAction()->setObjectName(QStringLiteral("menuOptions"));
    }
};

// Answers the dialogs from queues; an empty queue answers Cancel.
class FakeDialogs : public ShellDialogs {
public:
    std::deque<SettingsWindow::DialogOutcome> settingsAnswers;
    // Runs before an OK answer is returned, as the real dialog writes the file.
    std::function<void()> onSettingsOk;
    std::deque<NewProjectChoice> newProjectAnswers;
    // The earlier choice each showing of the new-project dialog was filled with.
    QList<NewProjectChoice> newProjectShownWith;
    std::deque<OffsetChoice> offsetAnswers;
    // The picture formats the conversion dialog answers; empty: closed without OK.
    std::deque<short> conversionAnswers;
    std::deque<TrimChoice> trimAnswers;
    std::function<void()> onTrim; // runs while the dialog is open
    std::deque<MultimediaChoice> multimediaAnswers;
    // What the editor does with the host before it closes; none: Cancel.
    std::function<short(PostHost&)> onPost;
    QStringList postInputs; // CONCAT, SEQUENCES and POST texts of the last opening
    std::deque<Transcoded> transcodeAnswers; // empty: the conversion failed
    std::function<void()> onTranscode; // runs as the conversion would
    QStringList openedLinks;

    SettingsWindow::DialogOutcome ShowSettingsDialog(
        QWidget*, PluginInterface*, bool, bool) override
    {
        logEvent(QStringLiteral("dialog:settings"));
        SettingsWindow::DialogOutcome outcome;
        if (!settingsAnswers.empty()) {
            outcome = settingsAnswers.front();
            settingsAnswers.pop_front();
        }
        if (outcome.DialogResult == 1 && onSettingsOk)
            onSettingsOk();
        return outcome;
    }
    NewProjectChoice ShowNewProjectDialog(MainFrm*, const NewProjectChoice& earlier) override
    {
        logEvent(QStringLiteral("dialog:newproject"));
        newProjectShownWith.push_back(earlier);
        return next(newProjectAnswers);
    }
    OffsetChoice ShowSkewDialog(QWidget*, double) override
    {
        logEvent(QStringLiteral("dialog:skew"));
        return next(offsetAnswers);
    }
    OffsetChoice ShowSyncDialog(QWidget*, double) override
    {
        logEvent(QStringLiteral("dialog:sync"));
        return next(offsetAnswers);
    }
    void ShowAboutBox(QWidget*) override { logEvent(QStringLiteral("dialog:about")); }
    short ShowPPTConversionDialog(QWidget*, short selected) override
    {
        logEvent(QStringLiteral("dialog:pptconversion %1").arg(selected));
        if (conversionAnswers.empty())
            return -1;
        const short answer = conversionAnswers.front();
        conversionAnswers.pop_front();
        return answer;
    }
    void ShowPreview(QWidget*, const QString& file) override
    {
        logEvent(QStringLiteral("dialog:preview ") + file);
    }
    TrimChoice ShowTrimVideo(QWidget*, const QString& file, double clipStart, double clipEnd, double markIn,
        double markOut) override
    {
        logEvent(QStringLiteral("dialog:trim %1 %2 %3 %4 %5").arg(file).arg(clipStart).arg(clipEnd).arg(markIn).arg(markOut));
        if (onTrim)
            onTrim();
        return next(trimAnswers);
    }
    MultimediaChoice ShowMultimediaDialog(QWidget*, const QString& xml, short mediaType,
        const MultimediaPreviewSource&) override
    {
        logEvent(QStringLiteral("dialog:multimedia %1 %2").arg(mediaType).arg(xml));
        return next(multimediaAnswers);
    }
    short ShowPost(QWidget*, PostHost& host, const QString& concatXML, const QString& sequenceXML,
        const QString& postXML, double sync) override
    {
        logEvent(QStringLiteral("dialog:post %1").arg(sync));
        postInputs = {concatXML, sequenceXML, postXML};
        if (onPost)
            return onPost(host);
        return 2;
    }
    Transcoded ShowTranscoder(QWidget*, const QString& file, const QString& mediaFolder) override
    {
        logEvent(QStringLiteral("dialog:transcode %1 %2").arg(file, mediaFolder));
        if (onTranscode)
            onTranscode();
        return next(transcodeAnswers);
    }
    void OpenLink(const QString& address) override { openedLinks.append(address); }

    static NewProjectChoice newProject(const QString& name, short mediaType = 2)
    {
        NewProjectChoice choice;
        choice.DialogResult = 1;
        choice.projectType = 1;
        choice.projectName = name;
        choice.MediaType = mediaType;
        return choice;
    }
    static NewProjectChoice existingProject(const QString& path)
    {
        NewProjectChoice choice;
        choice.DialogResult = 1;
        choice.projectType = 2;
        choice.projectName = path;
        return choice;
    }

private:
    template <typename T> static T next(std::deque<T>& queue)
    {
        if (queue.empty())
            return T {};
        T answer = queue.front();
        queue.pop_front();
        return answer;
    }
};

class LoggingPrompter : public ScriptedPrompter {
public:
    QMessageBox::StandardButton message(QWidget* parent, const QString& text, const QString& title,
        QMessageBox::StandardButtons buttons, Icon icon) override
    {
        logEvent(QStringLiteral("prompt:") + text);
        return ScriptedPrompter::message(parent, text, title, buttons, icon);
    }
};

// A fresh application folder for one test: ORBETTE_APP_DIR points at it
// while the fixture lives, prompts are answered by a LoggingPrompter, and
// the event list starts empty.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        appDir.emplace(dir.path());
        auto owned = std::make_unique<LoggingPrompter>();
        prompter = owned.get();
        previousPrompter = Prompter::install(std::move(owned));
        clearEvents();
        QDir(dir.path()).mkpath(QStringLiteral("plugins"));
        mediaRoot = dir.filePath(QStringLiteral("media"));
    }

    void TearDown() override
    {
        window.reset();
        Prompter::install(std::move(previousPrompter));
        appDir.reset();
    }

    // A settings file with the given start-up mode, extra elements under
    // SETTINGS (such as MENUS) and under LOCAL (these come first, so they
    // win over the file's own TIPS).
    void writeSettings(int startupMode = 4, const QString& extra = {}, const QString& local = {})
    {
        const QString xml
            = QStringLiteral("<SETTINGS><LOCAL>%4<MEDIAPATH>%1</MEDIAPATH><STARTUP type='%2'/>"
                             "<TIPS>False</TIPS><PRESENTER>Pat</PRESENTER></LOCAL>%3</SETTINGS>")
                  .arg(mediaRoot)
                  .arg(startupMode)
                  .arg(extra, local);
        writeFile(QStringLiteral("orbette.xml"), xml.toUtf8());
    }

    void writeFile(const QString& relative, const QByteArray& bytes)
    {
        QFile file(dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString readSettings() const
    {
        QFile file(dir.filePath(QStringLiteral("orbette.xml")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Copies a test plug-in into the application folder's plugins folder.
    void installPlugin(const char* builtFile, const QString& baseName)
    {
        const QString target = dir.filePath(QStringLiteral("plugins/%1.so").arg(baseName));
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(builtFile), target)) << builtFile;
    }

    MainFrmServices services(QSize screen = { 1280, 1024 }, const QString& commandLine = {})
    {
        MainFrmServices s;
        s.screen = std::make_shared<FakeScreen>(screen);
        s.dialogs = dialogs;
        s.capture = std::make_shared<FakeCapture>();
        // No script builder unless a test brings one: nothing here renders.
        s.clipBuilders = [] { return std::unique_ptr<ClipBuilder>(); };
        s.commandLine = commandLine;
        return s;
    }

    // Builds the window and lets its deferred start-up run.
    MainFrm& start(QSize screen = { 1280, 1024 }, const QString& commandLine = {})
    {
        window = std::make_unique<MainFrm>(services(screen, commandLine));
        QObject::connect(window.get(), &MainFrm::unloaded, [this] { unloaded = true; });
        testsupport::waitUntil([this] { return window->startRefused() || window->startUpDone(); }, 5000);
        return *window;
    }

    QTemporaryDir dir;
    QString mediaRoot;
    LoggingPrompter* prompter = nullptr;
    std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
    std::unique_ptr<MainFrm> window;
    bool unloaded = false;

private:
    std::optional<ScopedAppDir> appDir;
    std::unique_ptr<Prompter> previousPrompter;
};

} // namespace shelltest
