/*
 * Parses clip and slide XML into documents the object keeps, has MainScript, EmbedScript and
 * PostScript turn them into script text, writes that text to the media folder and measures how
 * long it plays. SetXML comes before the main and embedded scripts, which read the documents it
 * loaded. The main script is made first, and its path is handed to the layout or post script built
 * around it. The target and duration left by these calls are what GetPercentComplete later works
 * from.
 */
#include "ClipBuilderObject.h"

#include "DosCall.h"
#include "EmbedScript.h"
#include "PostScript.h"
#include "MainScript.h"

#include "AppPath.h"
#include "Automation.h"
#include "MediaProbe.h"
#include "Script.h"
#include "StorageCall.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace {

// Enough of ffmpeg's output to show why it failed.
constexpr qsizetype OutputTailBytes = 2000;

// Replaces what the document held. An empty text counts as corrupt too, having no root element, so
// callers with an optional text test for empty first.
void load(pugi::xml_document& document, const QString& text, const QString& corrupt)
{
    const QByteArray bytes = text.toUtf8();
    // The encoding is fixed because the text has just been converted: an XML declaration naming
    // another one must not change how the bytes are read. The offset in the error therefore counts
    // UTF-8 bytes, not characters.
    const pugi::xml_parse_result parsed = document.load_buffer(
        bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        // pugixml keeps the part it parsed before the error; without the reset a later build would
        // use half a document.
        document.reset();
        throw automation::Error(QStringLiteral("%1: %2 at offset %3")
                                    .arg(corrupt, QString::fromUtf8(parsed.description()))
                                    .arg(parsed.offset));
    }
}

} // namespace

ClipBuilderObject::ClipBuilderObject(const QString& mediaFolder, QObject* parent)
    : QObject(parent)
    , mediaFolder_(mediaFolder)
{
}

ClipBuilderObject::~ClipBuilderObject() = default;

void ClipBuilderObject::registerClass(std::function<QString()> mediaFolder)
{
    // The folder function is copied into the factory and called at each creation, so a project
    // opened later is picked up. Without a function the folder is empty.
    automation::registerClass(QString::fromLatin1(ProgId), [mediaFolder] {
        return static_cast<QObject*>(
            new ClipBuilderObject(mediaFolder ? mediaFolder() : QString()));
    });
}

void ClipBuilderObject::SetXML(const QString& concatXML, const QString& sequenceXML)
{
    // Loaded first and in place: if the sequence text then fails, the new clip list stays beside
    // the earlier sequences.
    load(concat_, concatXML, QStringLiteral("Concatenation definition is corrupt"));
    // An empty sequence text keeps the sequences loaded before; it does not clear them.
    if (sequenceXML.isEmpty())
        return;
    // Parsed into a separate document and swapped in after success, as load() empties the one it
    // fails on.
    auto sequences = std::make_unique<pugi::xml_document>();
    load(*sequences, sequenceXML, QStringLiteral("Sequence definition is corrupt"));
    sequences_ = std::move(sequences);
}

QString ClipBuilderObject::CreateMainScript(QString& name, const QString& sourceType,
    double& audioDelay, short width, short height, const QString& stillImage)
{
    return writeMainScript(name, sourceType, audioDelay, width, height, stillImage, false);
}

QString ClipBuilderObject::CreateMainScript_Transitions(QString& name, const QString& sourceType,
    double& audioDelay, short width, short height, const QString& stillImage)
{
    return writeMainScript(name, sourceType, audioDelay, width, height, stillImage, true);
}

QString ClipBuilderObject::writeMainScript(QString& name, const QString& sourceType,
    double audioDelay, short width, short height, const QString& stillImage, bool transitions)
{
    MainScript::Options options;
    options.sourceType = sourceType;
    options.sync = audioDelay;
    options.width = width;
    options.height = height;
    options.stillImage = stillImage;
    options.joining
        = transitions ? MainScript::Joining::Transitions : MainScript::Joining::CrossFade;
    const MainScript::Result script = MainScript::build(concat_, GetAppPath(), options);

    // The name goes in as a base name and comes out as a path: with folder "/m", "clip" becomes
    // "/m/clip.avs". A caller that builds again must set the base name anew.
    const QString path = mediaFolder_ + QLatin1Char('/') + name + QStringLiteral(".avs");
    writeScript(path, script.text);
    // Set before measuring, so a script that cannot be measured still leaves its target here,
    // while duration_ and the caller's name keep their earlier values.
    target_ = script.target;

    // A script without clips has nothing to play; the renderer would refuse its empty "out =".
    double length = 0;
    if (script.clipCount > 0)
        length = GetDuration(path);

    duration_ = length;
    name = path;
    return path;
}

void ClipBuilderObject::setSlideFileNames(std::function<QString(int)> slideFileName)
{
    slideFileName_ = std::move(slideFileName);
}

void ClipBuilderObject::setSourceType(std::function<QString()> sourceType)
{
    sourceType_ = std::move(sourceType);
}

void ClipBuilderObject::writeScript(const QString& path, const QString& text)
{
    // Written whole into a temporary file and renamed: a failed write leaves the earlier script.
    // The media folder may be a share that stopped answering: it is written by a call of its own.
    const QString reason = storage::writeWhole(path, text.toUtf8());
    if (!reason.isEmpty())
        throw automation::Error(QStringLiteral("Cannot write the script %1: %2").arg(path, reason));
}

QString ClipBuilderObject::CreateEmbeddedScript(
    QString& name, double& audioDelay, const QString& multimediaXML, bool option)
{
    EmbedScript::Settings settings;
    if (!multimediaXML.isEmpty()) {
        pugi::xml_document multimedia;
        load(multimedia, multimediaXML, QStringLiteral("Embed definition is corrupt"));
        settings = EmbedScript::read(multimedia);
    }

    // A variable of its own takes the main script's path, leaving the caller's name free for the
    // layout script.
    QString mainName = QStringLiteral("embed_out");
    const QString sourceType = sourceType_ ? sourceType_() : QStringLiteral("AVI");
    const QString mainScript
        = CreateMainScript(mainName, sourceType, audioDelay, 320, 240, settings.stillImage);

    const EmbedScript::Sequences slides = EmbedScript::sequences(sequences_.get(), slideFileName_);
    QString text;
    // The main script is already written and measured here, so it can be returned as it is; the
    // caller's name stays unchanged.
    if (slides.count == 0 || settings.kind == QLatin1String("none"))
        return mainScript;
    if (settings.kind == QLatin1String("slidesonly") || settings.kind == QLatin1String("overlay")) {
        // The count can be above zero while no slide has a picture, so this list is tested
        // separately.
        if (slides.slides.isEmpty()) {
            throw automation::Error(
                QStringLiteral("None of the slides of the sequence has a picture to show"));
        }
        text = EmbedScript::slidesScript(settings, slides, GetAppPath(), mainScript, option);
    } else if (settings.kind == QLatin1String("interleave")) {
        text = EmbedScript::interleaveScript(settings, slides, GetAppPath(), mainScript);
    } else {
        return {};
    }
    // No extension is added here, unlike for the main and post scripts. The layout script is not
    // measured either: duration_ stays that of the main script.
    const QString path = mediaFolder_ + QLatin1Char('/') + name;
    writeScript(path, text + QStringLiteral("\r\n"));
    name = path;
    return path;
}

QString ClipBuilderObject::CreatePost(const QString& postXML, QString& name, const QString& mainScript)
{
    if (postXML.isEmpty())
        return mainScript;
    pugi::xml_document post;
    load(post, postXML, QStringLiteral("Post definition is corrupt"));
    const PostScript::Result script = PostScript::build(post, GetAppPath(), mainScript);
    // Nothing has been written or measured yet, so the durations of the earlier build still stand.
    if (!script.made)
        return mainScript;

    const QString path = mediaFolder_ + QLatin1Char('/') + name + QStringLiteral(".avs");
    // The intro's length is measured: the script up to the intro, then the wrapped script.
    writeScript(path, script.introPart + QStringLiteral("return out\r\n"));
    // Example: 65 seconds with the intro and 60 for the main script give an intro of 5.
    const double withIntro = GetDuration(path);
    const double mainLength = GetDuration(mainScript);
    duration_ = withIntro;
    if (duration_ <= mainLength)
        duration_ = mainLength;
    else
        introDuration_ = duration_ - mainLength;

    // Overwrites the measuring script under the same path, so this must follow the measurement
    // above.
    writeScript(path, script.introPart + script.rest);
    name = path;
    // Measured again because the rest can change the length. With a main script of 60 seconds, a
    // result of 63 is kept and one of 58 is raised to 60.
    duration_ = std::max(GetDuration(path), mainLength);
    return path;
}

double ClipBuilderObject::GetDuration(const QString& fName)
{
    if (QFileInfo(fName).suffix().compare(QLatin1String("avs"), Qt::CaseInsensitive) == 0) {
        // Read by a call of its own, with the sources it names, as the media folder may be a
        // share that stopped answering.
        const std::optional<avs::Script> read = storage::script(fName);
        // No value means the reading did not come back; a script that was read but cannot be
        // played is reported below with its own error text.
        if (!read)
            throw automation::Error(
                QStringLiteral("Cannot measure the script %1: %2").arg(fName, avs::MediaProbe::stalledReason()));
        const avs::Script& script = *read;
        if (!script.isValid()) {
            throw automation::Error(
                QStringLiteral("Cannot measure the script %1: %2").arg(fName, script.errorText()));
        }
        return script.duration();
    }

    // Probe failures are turned into automation::Error, so callers handle one type for scripts and
    // media alike.
    try {
        return avs::MediaProbe::facts(QFileInfo(fName).absoluteFilePath()).seconds();
    } catch (const std::exception& error) {
        throw automation::Error(QStringLiteral("Cannot measure %1: %2")
                                    .arg(fName, QString::fromLocal8Bit(error.what())));
    }
}

short ClipBuilderObject::GetPercentComplete()
{
    double percent = 0;
    // Asked as a reading asks the storage: a media folder that stopped answering holds up no
    // window that shows the build's progress.
    if (!target_.isEmpty() && duration_ > 0) {
        const avs::MediaProbe::Look target = avs::MediaProbe::look(target_);
        // Example: a target of 5,500,000 bytes and a duration of 100 seconds give 5,500,000 /
        // 110,000 = 50.
        if (target.isFile)
            percent = std::nearbyint(double(target.size) / (duration_ * 1100));
    }
    // Raises the 0 of a missing or barely started target to 1, and holds a file larger than
    // estimated at 100.
    return short(std::clamp(percent, 1.0, 100.0));
}

QStringList ClipBuilderObject::transcodeArguments(const QString& srcFile, const QString& destFile)
{
    // Order matters to ffmpeg: options after the input apply to the output file that ends the
    // list. "-y" overwrites an existing file instead of asking, and "-f avi" sets the format
    // whatever the file's extension.
    return { QStringLiteral("-y"), QStringLiteral("-i"), srcFile, QStringLiteral("-c:v"),
        QStringLiteral("msmpeg4v2"), QStringLiteral("-r"), QStringLiteral("15"),
        QStringLiteral("-b:v"), QStringLiteral("3000k"), QStringLiteral("-b:a"),
        QStringLiteral("320k"), QStringLiteral("-f"), QStringLiteral("avi"), destFile };
}

void ClipBuilderObject::Transcode(const QString& srcFile, const QString& destFile)
{
    QByteArray tail;
    RunCommandOptions options;
    // Keeps the end of the output, where ffmpeg states its error, and bounds memory on long
    // conversions: 1,900 bytes plus a chunk of 300 are cut to the last 2,000. The capture by
    // reference relies on the call below waiting for the command to end.
    options.onOutput = [&tail](const QByteArray& chunk) {
        tail += chunk;
        if (tail.size() > OutputTailBytes)
            tail = tail.right(OutputTailBytes);
    };
    const int exitCode = RunCommandAndWait(QStringList { AppFile(QStringLiteral("apps/ffmpeg")) }
            + transcodeArguments(srcFile, destFile),
        options);
    if (exitCode != 0) {
        throw automation::Error(
            QStringLiteral("ffmpeg could not convert %1 (exit code %2): %3")
                .arg(srcFile, QString::number(exitCode), QString::fromLocal8Bit(tail).trimmed()));
    }
}
