/*
 * Drives BuildRequests with a fake window and a fake clip builder, and checks what reaches them
 * and what comes back to the caller. The builder comes from a factory passed to BuildRequests, so
 * it writes its calls to a BuilderLog that the fixture owns and the tests read afterwards. Many
 * tests go through automation::invoke, because a call by name also shows how omitted arguments,
 * output arguments and errors are handled. Both kinds of build hand over the documents, create a
 * script and then run the post step, whose result is the script returned.
 */
#include "BuildRequests.h"
#include "BuildWindow.h"
#include "ClipBuilder.h"
#include "Project.h"
#include "SlideShow.h"

#include "Automation.h"
#include "ScriptedPrompter.h"


#include <gtest/gtest.h>

namespace {

// Most setters add a line to calls, and those for the two buttons also store the state, so a test
// can check both the order and the outcome. Booleans appear in the lines as 1 and 0.
class FakeBuildWindow : public BuildWindow {
public:
    bool buildEnabled = false;
    bool playEnabled = false;
    bool recording = false;
    bool hasAction = true;
    // buildButtonAction fills in these two even when hasAction is false, so its caller has to go
    // by the return value.
    short actionPlugin = 0;
    short actionItem = 1;
    bool playerHidden = false;
    QMap<QString, QString> settings;
    QStringList calls; // in the order they came

    bool isBuildButtonEnabled() const override { return buildEnabled; }
    void setBuildButtonEnabled(bool enabled) override
    {
        buildEnabled = enabled;
        calls << QStringLiteral("BuildButton %1").arg(enabled);
    }
    bool buildButtonAction(short& pluginIndex, short& itemIndex) const override
    {
        pluginIndex = actionPlugin;
        itemIndex = actionItem;
        return hasAction;
    }
    void setPluginMenuItemEnabled(short pluginIndex, short itemIndex, bool enabled) override
    {
        calls << QStringLiteral("menuPlugin%1All(%2) %3")
                     .arg(pluginIndex)
                     .arg(itemIndex)
                     .arg(enabled);
    }
    void setPlayButtonEnabled(bool enabled) override
    {
        playEnabled = enabled;
        calls << QStringLiteral("playButton %1").arg(enabled);
    }
    void SetMenuEnabled(const QString& menuName, bool enabled) override
    {
        calls << QStringLiteral("%1 %2").arg(menuName).arg(enabled);
    }
    // Kept out of calls, so the tests see whether the player was hidden but not when.
    void hideMediaPlayer() override { playerHidden = true; }
    bool isRecording() const override { return recording; }
    void OnProjectUpdate(const QString& updateType, bool curVal) override
    {
        calls << QStringLiteral("OnProjectUpdate %1 %2").arg(updateType).arg(curVal);
    }
    QString LoadGlobalSetting(
        const QString& settingPath, const QString& defaultValue) const override
    {
        return settings.value(settingPath, defaultValue);
    }
};

// Records what it is asked and answers with paths in the media folder.
struct BuilderLog {
    // The log lives outside the builder, so a test can read it without getting hold of the builder
    // itself.
    QStringList calls;
    QString concat, sequences;
    QString failIn; // the call that throws, if any
    bool emptyPost = false;
};

// Durations are fixed and differ by path: 40 for a main script, 41 for an embedded one, and 5 more
// when there is a post definition. A test can tell from the number which steps were taken.
class FakeClipBuilder : public ClipBuilder {
public:
    explicit FakeClipBuilder(BuilderLog& log)
        : log_(log)
    {
    }
    void SetXML(const QString& concatXML, const QString& sequenceXML) override
    {
        log_.concat = concatXML;
        log_.sequences = sequenceXML;
        record(QStringLiteral("SetXML"));
    }
    // The name goes both ways: it comes in bare and is written back as a path, so build becomes
    // /m/build.avs.
    QString CreateMainScript(QString& name, const QString& sourceType, double& audioDelay,
        short width, short height, const QString& stillImage) override
    {
        // Recorded before the name is overwritten, so the log shows what the caller passed in.
        record(QStringLiteral("CreateMainScript %1 %2 %3 %4x%5 [%6]")
                   .arg(name, sourceType)
                   .arg(audioDelay)
                   .arg(width)
                   .arg(height)
                   .arg(stillImage));
        name = QStringLiteral("/m/%1.avs").arg(name);
        duration_ = 40;
        return name;
    }
    QString CreateEmbeddedScript(
        QString& name, double& audioDelay, const QString& multimediaXML, bool option) override
    {
        record(QStringLiteral("CreateEmbeddedScript %1 %2 %3 %4")
                   .arg(name)
                   .arg(audioDelay)
                   .arg(multimediaXML)
                   .arg(option));
        // The caller's name already has its extension here, so none is added: embed.avs becomes
        // /m/embed.avs.
        name = QStringLiteral("/m/%1").arg(name);
        duration_ = 41;
        return name;
    }
    QString CreatePost(const QString& postXML, QString& name, const QString& mainScript) override
    {
        record(QStringLiteral("CreatePost [%1] %2 %3").arg(postXML, name, mainScript));
        // Gives no script without throwing, so the caller has to notice the empty result.
        if (log_.emptyPost)
            return {};
        // Without a post definition the script passes through, with the duration unchanged and an
        // intro of 0.
        if (postXML.isEmpty())
            return mainScript;
        name = QStringLiteral("/m/%1.avs").arg(name);
        // After a main script of 40 seconds this makes 45 in total, 5 of them intro.
        duration_ += 5;
        intro_ = 5;
        return name;
    }
    double duration() const override { return duration_; }
    double intro_duration() const override { return intro_; }

private:
    void record(const QString& call)
    {
        // Logged first, so a call that throws still shows up in the log.
        log_.calls << call;
        // Every string starts with the empty one, so without the isEmpty check each recorded call
        // would throw when no failure is asked for.
        if (!log_.failIn.isEmpty() && call.startsWith(log_.failIn))
            throw automation::Error(QStringLiteral("disk full"));
    }
    BuilderLog& log_;
    double duration_ = 0;
    double intro_ = 0;
};

class BuildRequestsTest : public testing::Test {
protected:
    // Whatever builder the factory makes writes to this one log, so the tests that loop and check
    // the calls clear it in every round.
    BuildRequestsTest()
        : requests(project, window, [this] { return std::make_unique<FakeClipBuilder>(log); })
    {
        project.mediaPath = QStringLiteral("/m");
        project.mediaType = 2;
        // Turns up as the audio delay of 0.25 in the logged script calls.
        project.sync = 0.25;
        project.slides = std::make_shared<SlideShow>();
        project.slides->SetMediaPath(project.mediaPath);
    }

    void addSlide(
        double start, double end, short type = 0, const QString& label = QStringLiteral("S"))
    {
        project.slides->AddSlide(QStringLiteral("p.jpg"), true, label, {}, {}, start, end,
            QStringLiteral("1.avi"), true, type, 0, 0);
    }

    // The arguments are passed by reference and go both ways: after a successful build args[0]
    // holds the duration and, for CreateVideo, args[1] the length of the intro.
    automation::CallResult call(const QString& member, QVariantList& args)
    {
        return automation::invoke(&requests, member, args);
    }

    ScopedScriptedPrompter prompter;
    Project project;
    FakeBuildWindow window;
    BuilderLog log;
    // Stays last, since it is constructed from project and window and its factory uses log;
    // members are built in the order of declaration and destroyed in reverse.
    BuildRequests requests;
};

TEST_F(BuildRequestsTest, CreateVideoByNameHandsTheDocumentsToTheBuilderAndReturnsTheScript)
{
    addSlide(0, 10);
    addSlide(10, 20);
    project.post = QStringLiteral("<POST version='1'><INTRO/></POST>");
    // Passed on as the source type, which is why DIRECTSHOW appears in the logged call.
    window.settings[QStringLiteral("LOCAL/SYNCTYPE")] = QStringLiteral("DIRECTSHOW");

    QVariantList args {0.0, 0.0}; // isPreview left out
    const automation::CallResult result = call(QStringLiteral("CreateVideo"), args);
    ASSERT_TRUE(result) << result.error.toStdString();
    EXPECT_EQ(result.value.toString(), QStringLiteral("/m/post.avs"));
    EXPECT_EQ(args[0].toDouble(), 45);
    EXPECT_EQ(args[1].toDouble(), 5);
    EXPECT_EQ(log.concat, requests.GetConcatXML());
    // CreateVideo hands over no slide durations, whereas CreateMultimedia does.
    EXPECT_EQ(log.sequences, QString());
    EXPECT_EQ(log.calls,
        (QStringList {QStringLiteral("SetXML"),
            QStringLiteral("CreateMainScript build DIRECTSHOW 0.25 320x240 []"),
            QStringLiteral("CreatePost [<POST version='1'><INTRO/></POST>] post /m/build.avs")}));
    EXPECT_TRUE(window.playerHidden);
}

// A slide of type 1 asks for the larger frame unless the caller wants a preview; leaving isPreview
// out counts as false.
TEST_F(BuildRequestsTest, CreateVideoFrameSize)
{
    const struct {
        bool screenCapture;
        QVariantList args; // with or without isPreview
        const char* size;
    } cases[] = {
        {true, {0.0, 0.0}, "800x600"},
        {true, {0.0, 0.0, false}, "800x600"},
        {true, {0.0, 0.0, true}, "320x240"},
        {false, {0.0, 0.0, false}, "320x240"},
    };
    for (const auto& c : cases) {
        // Drops the slide of the round before, whose type could otherwise still affect the size.
        project.slides->SetSize(0);
        addSlide(0, 10, c.screenCapture ? 1 : 0);
        log.calls.clear();
        QVariantList args = c.args;
        const automation::CallResult result = call(QStringLiteral("CreateVideo"), args);
        ASSERT_TRUE(result) << result.error.toStdString();
        ASSERT_EQ(log.calls.size(), 3);
        EXPECT_TRUE(log.calls[1].contains(QString::fromLatin1(c.size)))
            << log.calls[1].toStdString() << " for " << c.args.size() << " arguments";
        // Without post-production the main script is the result.
        EXPECT_EQ(result.value.toString(), QStringLiteral("/m/build.avs"));
        EXPECT_EQ(args[0].toDouble(), 40);
        EXPECT_EQ(args[1].toDouble(), 0);
    }
}

TEST_F(BuildRequestsTest, CreateMultimediaBuildsTheLayoutFromBothDocuments)
{
    addSlide(0, 10);
    project.multimedia = QStringLiteral("<MULTIMEDIA type=\"interleave\"/>");
    QVariantList args {0.0, 0.0};
    const automation::CallResult result = call(QStringLiteral("CreateMultimedia"), args);
    ASSERT_TRUE(result) << result.error.toStdString();
    EXPECT_EQ(result.value.toString(), QStringLiteral("/m/embed.avs"));
    EXPECT_EQ(args[0].toDouble(), 41);
    // The durations carry no intro here: the document equals the one for an intro of 0.
    EXPECT_EQ(log.sequences, requests.GetSequenceXML(0));
    EXPECT_EQ(log.calls.value(1),
        QStringLiteral("CreateEmbeddedScript embed.avs 0.25 <MULTIMEDIA type=\"interleave\"/> 0"));
    // The post step runs even without a definition and then gives back the embedded script.
    EXPECT_EQ(log.calls.value(2), QStringLiteral("CreatePost [] post /m/embed.avs"));
    EXPECT_FALSE(window.playerHidden);
}

// A failed build must reach the caller as a failed call with its reason, leave the duration
// argument alone and show the user nothing. Definitions are checked for their root element as well
// as their form: TITLE is a well-formed element but is refused as a post definition.
TEST_F(BuildRequestsTest, ABuildThatCannotProduceAScriptFailsToItsCaller)
{
    addSlide(0, 10);
    const struct {
        const char* what;
        const char* member;
        QString post, multimedia, failIn;
        bool emptyPost;
        const char* error;
    } cases[] = {
        {"POST not well-formed", "CreateVideo", QStringLiteral("<POST><A></POST>"), {}, {}, false,
            "Post definition is corrupt"},
        {"POST of another name", "CreateVideo", QStringLiteral("<TITLE/>"), {}, {}, false,
            "Post definition is corrupt"},
        {"POST not well-formed", "CreateMultimedia", QStringLiteral("<POST"), {}, {}, false,
            "Post definition is corrupt"},
        {"MULTIMEDIA not well-formed", "CreateMultimedia", {}, QStringLiteral("<MULTIMEDIA a='1>"),
            {}, false, "Embed definition is corrupt"},
        {"builder fails", "CreateVideo", {}, {}, QStringLiteral("CreateMainScript"), false,
            "disk full"},
        {"builder fails", "CreateMultimedia", {}, {}, QStringLiteral("SetXML"), false, "disk full"},
        {"builder gives no post script", "CreateVideo", QStringLiteral("<POST/>"), {}, {}, true,
            "could not be built"},
    };
    for (const auto& c : cases) {
        project.post = c.post;
        project.multimedia = c.multimedia;
        log.failIn = c.failIn;
        log.emptyPost = c.emptyPost;
        // The builder's durations are not negative, so a -1 that survives shows that the argument
        // was not written.
        QVariantList args {-1.0, -1.0};
        const automation::CallResult result = call(QString::fromLatin1(c.member), args);
        EXPECT_EQ(result.status, automation::CallStatus::Failed) << c.what << " in " << c.member;
        EXPECT_TRUE(result.error.contains(QString::fromLatin1(c.error)))
            << c.what << ": " << result.error.toStdString();
        EXPECT_EQ(args[0].toDouble(), -1) << c.what;
    }
    EXPECT_TRUE(prompter->messages().isEmpty());
}

// A missing list and an empty one have to give the same message, before the builder gets a single
// call.
TEST_F(BuildRequestsTest, ABuildWithoutSlidesSaysThereIsNothingToBuild)
{
    for (const char* member : {"CreateVideo", "CreateMultimedia"}) {
        for (const bool withList : {true, false}) {
            SCOPED_TRACE(testing::Message() << member << (withList ? " with an empty list" : " without a list"));
            if (withList)
                project.slides = std::make_shared<SlideShow>();
            else
                project.slides.reset();
            log.calls.clear();
            QVariantList args {-1.0, -1.0};
            const automation::CallResult result = call(QString::fromLatin1(member), args);
            EXPECT_EQ(result.status, automation::CallStatus::Failed);
            EXPECT_EQ(result.error, QStringLiteral("There is nothing to build: the project has no slides"));
            EXPECT_TRUE(log.calls.isEmpty()) << log.calls.join(", ").toStdString();
            EXPECT_EQ(args[0].toDouble(), -1);
        }
    }
}

// Slide 1 runs on into slide 2 in the same file, so no pad is taken off: it gives 10 without an
// intro and 10 + 2.5 = 12.5 with one.
TEST_F(BuildRequestsTest, GetSequenceXMLByNameTakesAnOptionalIntroDuration)
{
    addSlide(0, 10);
    addSlide(10, 20);
    const automation::CallResult without
        = automation::invoke(&requests, QStringLiteral("GetSequenceXML"));
    const automation::CallResult with
        = automation::invoke(&requests, QStringLiteral("GetSequenceXML"), {2.5});
    ASSERT_TRUE(without);
    ASSERT_TRUE(with);
    EXPECT_TRUE(without.value.toString().contains(QStringLiteral("<![CDATA[10]]>")));
    EXPECT_TRUE(with.value.toString().contains(QStringLiteral("<![CDATA[12.5]]>")));
    EXPECT_TRUE(prompter->messages().isEmpty());
}

TEST_F(BuildRequestsTest, ClampedSlidesAreReportedToTheUser)
{
    addSlide(0, 10, 0, QStringLiteral("Intro"));
    // Lasts 0.3 seconds and would get 0.3 - 0.5 = -0.2, so it is raised to 0.1. The first slide
    // gets 9.5 and causes no message.
    addSlide(11, 11.3, 0, QStringLiteral("Blink"));
    const QString xml = requests.GetSequenceXML();
    EXPECT_TRUE(xml.contains(QStringLiteral("<![CDATA[0.1]]>")));
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages()[0].contains(QStringLiteral("\"Blink\"")));
}

// Plug-ins hear of the change before the button and the menu item follow. The menu item is touched
// for plug-in index 0 and 2 but not for 3, nor when the button has no action.
TEST_F(BuildRequestsTest, SetBuildStateTellsThePluginsFirst)
{
    const struct {
        short plugin;
        bool hasAction;
        QStringList calls;
    } cases[] = {
        {0, true, {"OnProjectUpdate build 1", "BuildButton 1", "menuPlugin0All(1) 1"}},
        {2, true, {"OnProjectUpdate build 1", "BuildButton 1", "menuPlugin2All(1) 1"}},
        {3, true, {"OnProjectUpdate build 1", "BuildButton 1"}},
        {0, false, {"OnProjectUpdate build 1", "BuildButton 1"}},
    };
    for (const auto& c : cases) {
        window.calls.clear();
        window.actionPlugin = c.plugin;
        window.hasAction = c.hasAction;
        ASSERT_TRUE(automation::invoke(&requests, QStringLiteral("SetBuildState"), {true}));
        EXPECT_EQ(window.calls, c.calls) << c.plugin;
        EXPECT_TRUE(automation::invoke(&requests, QStringLiteral("hasContent")).value.toBool());
    }
    requests.SetBuildState(false);
    EXPECT_FALSE(requests.hasContent());
}

// Build needs some timed slide, while play needs the current slide to be timed: with slide 1 timed
// and slide 2 current, build is on and play is off. During a recording nothing is called, and
// without a slide list the post and multimedia menus are left alone.
TEST_F(BuildRequestsTest, PlayAndBuildFollowTheTimedSlides)
{
    const struct {
        const char* what;
        bool slideList, recording;
        double end1, end2;
        short current;
        bool build, play;
        QStringList calls;
    } cases[] = {
        {"no slide list", false, false, 0, 0, 1, false, false,
            {"playButton 0", "OnProjectUpdate build 0", "BuildButton 0", "menuPlugin0All(1) 0"}},
        {"recording", true, true, 10, 20, 1, true, true, {}},
        {"nothing timed", true, false, 0, 0, 1, false, false,
            {"playButton 0", "OnProjectUpdate build 0", "BuildButton 0", "menuPlugin0All(1) 0",
                "menuFilePost 0", "menuToolsMultimedia 0"}},
        {"current slide timed", true, false, 10, 0, 1, true, true,
            {"playButton 1", "OnProjectUpdate build 1", "BuildButton 1", "menuPlugin0All(1) 1",
                "menuFilePost 1", "menuToolsMultimedia 1"}},
        {"current slide untimed", true, false, 10, 0, 2, true, false,
            {"playButton 0", "OnProjectUpdate build 1", "BuildButton 1", "menuPlugin0All(1) 1",
                "menuFilePost 1", "menuToolsMultimedia 1"}},
    };
    for (const auto& c : cases) {
        project.slides = std::make_shared<SlideShow>();
        addSlide(0, c.end1);
        // With a start of 10, an end of 0 leaves the slide untimed.
        addSlide(10, c.end2);
        project.slides->ShowSlide(c.current);
        // Removed this late because addSlide and ShowSlide above need a list to work on.
        if (!c.slideList)
            project.slides.reset();
        window.recording = c.recording;
        // In the recording case both start as on, so the expected values show that nothing
        // switched them off; in the other cases both start as off.
        window.buildEnabled = window.playEnabled = c.recording;
        window.calls.clear();
        requests.SetPlayBuildButtons();
        EXPECT_EQ(window.calls, c.calls) << c.what;
        EXPECT_EQ(window.buildEnabled, c.build) << c.what;
        EXPECT_EQ(window.playEnabled, c.play) << c.what;
    }
}

} // namespace
