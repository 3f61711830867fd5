/*
 * Carries out build requests for the open project: its slides become XML, a fresh script builder
 * turns that into a main or layout script, and a post-production step wraps the result. Slides and
 * stored definitions are checked before a builder is made, and a step that yields no path ends the
 * request with an exception. The rest keeps the window's controls in step with the slides; the
 * Build button's enabled state is itself the record of whether there is content to build.
 */
#include "BuildRequests.h"

#include "BuildDocuments.h"
#include "BuildWindow.h"
#include "ClipBuilder.h"
#include "Project.h"
#include "SlideShow.h"

#include "Automation.h"
#include "Prompter.h"

#include <pugixml.hpp>

namespace {

// The builder would only show a message box for a document it cannot load
// and carry on; checking first lets the request fail with the reason.
void checkDocument(const QString& xml, const char* element, const QString& corrupt)
{
    // An empty text means that nothing was defined and passes. For an empty POST text CreatePost
    // then hands the main script back unchanged.
    if (xml.isEmpty())
        return;
    const QByteArray bytes = xml.toUtf8();
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(
        bytes.constData(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        throw automation::Error(QStringLiteral("%1: %2 at offset %3")
                                    .arg(corrupt, QString::fromUtf8(parsed.description()))
                                    .arg(parsed.offset));
    }
    // The comparison is case-sensitive: a root named "post" is refused where "POST" is expected.
    if (qstrcmp(document.document_element().name(), element) != 0) {
        throw automation::Error(QStringLiteral("%1: it is not a %2 element")
                                    .arg(corrupt, QString::fromLatin1(element)));
    }
}

void requireSlides(const SlideShow* slides)
{
    if (!slides || slides->count() == 0)
        throw automation::Error(QStringLiteral("There is nothing to build: the project has no slides"));
}

QString requireScript(const QString& path, const QString& what)
{
    // An empty path stops the request here, before the next step could take it for a script.
    if (path.isEmpty())
        throw automation::Error(QStringLiteral("The %1 script could not be built").arg(what));
    return path;
}

} // namespace

BuildRequests::BuildRequests(
    const Project& project, BuildWindow& window, ClipBuilderFactory newClipBuilder, QObject* parent)
    : QObject(parent)
    , project_(project)
    , window_(window)
    , newClipBuilder_(std::move(newClipBuilder))
{
}

BuildRequests::~BuildRequests() = default;

std::unique_ptr<ClipBuilder> BuildRequests::newBuilder()
{
    // An empty factory and one that returns null end in the same error; calling an empty
    // std::function would throw std::bad_function_call instead.
    std::unique_ptr<ClipBuilder> builder = newClipBuilder_ ? newClipBuilder_() : nullptr;
    if (!builder)
        throw automation::Error(QStringLiteral("The script builder is not available"));
    return builder;
}

QString BuildRequests::GetSequenceXML(double introDuration)
{
    const BuildDocuments::Sequences sequences
        = BuildDocuments::sequenceXML(project_.slides.get(), project_.skew, introDuration);
    // The warning only informs: the XML already holds the raised durations.
    if (!sequences.clamped.isEmpty()) {
        Prompter::instance().message(nullptr, BuildDocuments::clampReport(sequences.clamped), {},
            QMessageBox::Ok, Prompter::Icon::Warning);
    }
    return sequences.xml;
}

QString BuildRequests::GetConcatXML()
{
    return BuildDocuments::concatXML(project_.slides.get(), project_.mediaPath, project_.mediaType);
}

QString BuildRequests::GetSlideFileName(short n)
{
    return project_.slides ? project_.slides->GetFilename(n) : QString();
}

bool BuildRequests::HasScreenCapture()
{
    return BuildDocuments::hasScreenCapture(project_.slides.get());
}

QString BuildRequests::CreateVideo(double& duration, double& intro_duration, bool isPreview)
{
    requireSlides(project_.slides.get());
    checkDocument(project_.post, "POST", QStringLiteral("Post definition is corrupt"));
    std::unique_ptr<ClipBuilder> builder = newBuilder();
    builder->SetXML(GetConcatXML(), QString());

    const QString sourceType
        = window_.LoadGlobalSetting(QStringLiteral("LOCAL/SYNCTYPE"), QStringLiteral("AVI"));
    // A preview stays at 320 x 240 and skips the search through the slides.
    const bool large = !isPreview && HasScreenCapture();
    QString name = QStringLiteral("build");
    // A copy, because the builder takes the delay by non-const reference while the project is
    // const here. The script name is a local variable for the same reason: the builder stores the
    // path into it.
    double audioDelay = project_.sync;
    const QString mainScript = requireScript(builder->CreateMainScript(name, sourceType, audioDelay,
                                                 large ? 800 : 320, large ? 600 : 240, QString()),
        QStringLiteral("main"));

    QString postName = QStringLiteral("post");
    const QString script = requireScript(builder->CreatePost(project_.post, postName, mainScript),
        QStringLiteral("post-production"));
    // Read only now, because CreatePost sets both values. If an earlier step throws, the caller's
    // variables keep what they held and the media player is not hidden.
    duration = builder->duration();
    intro_duration = builder->intro_duration();
    window_.hideMediaPlayer();
    return script;
}

QString BuildRequests::CreateMultimedia(double& duration, double& intro_duration)
{
    requireSlides(project_.slides.get());
    checkDocument(project_.multimedia, "MULTIMEDIA", QStringLiteral("Embed definition is corrupt"));
    checkDocument(project_.post, "POST", QStringLiteral("Post definition is corrupt"));
    std::unique_ptr<ClipBuilder> builder = newBuilder();
    // The intro is passed as 0 because its length is read from the builder only after CreatePost.
    // Slides that are too short are reported to the user at this point, before the builder writes
    // a script.
    builder->SetXML(GetConcatXML(), GetSequenceXML(0));

    QString name = QStringLiteral("embed.avs");
    double audioDelay = project_.sync;
    const QString embedded
        = requireScript(builder->CreateEmbeddedScript(name, audioDelay, project_.multimedia, false),
            QStringLiteral("multimedia"));

    QString postName = QStringLiteral("post");
    const QString script = requireScript(
        builder->CreatePost(project_.post, postName, embedded), QStringLiteral("post-production"));
    duration = builder->duration();
    intro_duration = builder->intro_duration();
    return script;
}

void BuildRequests::SetBuildState(bool enabled)
{
    // A plug-in that asks hasContent() during this call still gets the old state, because the
    // button changes afterwards.
    window_.OnProjectUpdate(QStringLiteral("build"), enabled);
    window_.setBuildButtonEnabled(enabled);
    short pluginIndex = -1;
    short itemIndex = -1;
    // Only the first three plug-in menus route their items.
    if (window_.buildButtonAction(pluginIndex, itemIndex) && pluginIndex >= 0 && pluginIndex <= 2)
        window_.setPluginMenuItemEnabled(pluginIndex, itemIndex, enabled);
}

bool BuildRequests::hasContent()
{
    return window_.isBuildButtonEnabled();
}

void BuildRequests::SetPlayBuildButtons()
{
    const SlideShow* slides = project_.slides.get();
    // Tested before the recording flag, so without a slide list Play and Build go off even during
    // a recording.
    if (!slides) {
        window_.setPlayButtonEnabled(false);
        SetBuildState(false);
        return;
    }
    if (window_.isRecording())
        return;

    bool timed = false;
    for (int n = 1; n <= slides->count() && !timed; ++n)
        timed = slides->GetEndTime(n) != 0;

    // Play also needs the current slide to be timed: with slide 1 timed and an untimed slide 2
    // current, Play is off and Build is on. Testing timed first avoids looking up the current
    // slide in an empty list.
    window_.setPlayButtonEnabled(timed && slides->GetEndTime(slides->GetCurrentIndex()) != 0);
    SetBuildState(timed);
    window_.SetMenuEnabled(QStringLiteral("menuFilePost"), timed);
    window_.SetMenuEnabled(QStringLiteral("menuToolsMultimedia"), timed);
}
