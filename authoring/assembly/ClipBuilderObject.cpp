#include "ClipBuilderObject.h"

#include "DosCall.h"
#include "MainScript.h"

#include "AppPath.h"
#include "Automation.h"
#include "MediaProbe.h"
#include "Script.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Enough of ffmpeg's output to show why it failed.
constexpr qsizetype OutputTailBytes = 2000;

void load(pugi::xml_document& document, const QString& text, const QString& corrupt)
{
    const QByteArray bytes = text.toUtf8();
    const pugi::xml_parse_result parsed = document.load_buffer(
        bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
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
    automation::registerClass(QString::fromLatin1(ProgId), [mediaFolder] {
        return static_cast<QObject*>(
            new ClipBuilderObject(mediaFolder ? mediaFolder() : QString()));
    });
}

void ClipBuilderObject::SetXML(const QString& concatXML, const QString& sequenceXML)
{
    load(concat_, concatXML, QStringLiteral("Concatenation definition is corrupt"));
    if (sequenceXML.isEmpty())
        return;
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

    const QString path = mediaFolder_ + QLatin1Char('/') + name + QStringLiteral(".avs");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw automation::Error(
            QStringLiteral("Cannot write the script %1: %2").arg(path, file.errorString()));
    }
    file.write(script.text.toUtf8());
    if (!file.commit()) {
        throw automation::Error(
            QStringLiteral("Cannot write the script %1: %2").arg(path, file.errorString()));
    }
    target_ = script.target;

    // A script without clips has nothing to play; the renderer would refuse its empty "out =".
    double length = 0;
    if (script.clipCount > 0)
        length = GetDuration(path);

    duration_ = length;
    name = path;
    return path;
}

QString ClipBuilderObject::CreateEmbeddedScript(QString&, double&, const QString&, bool)
{
    throw automation::Error(
        QStringLiteral("The multimedia script cannot be built yet: slide layouts over the video "
                       "are not available in this version"));
}

QString ClipBuilderObject::CreatePost(const QString& postXML, QString&, const QString& mainScript)
{
    if (postXML.isEmpty())
        return mainScript;
    throw automation::Error(
        QStringLiteral("The post-production script cannot be built yet: intro, outro, titles "
                       "and credits are not available in this version"));
}

double ClipBuilderObject::GetDuration(const QString& fName)
{
    if (QFileInfo(fName).suffix().compare(QLatin1String("avs"), Qt::CaseInsensitive) == 0) {
        const avs::Script script = avs::Script::fromFile(fName);
        if (!script.isValid()) {
            throw automation::Error(
                QStringLiteral("Cannot measure the script %1: %2").arg(fName, script.errorText()));
        }
        return script.duration();
    }

    avs::MediaFacts facts;
    try {
        facts = avs::MediaProbe::facts(QFileInfo(fName).absoluteFilePath());
    } catch (const std::exception& error) {
        throw automation::Error(QStringLiteral("Cannot measure %1: %2")
                                    .arg(fName, QString::fromLocal8Bit(error.what())));
    }
    double seconds = 0;
    if (facts.hasVideo && facts.fps.isValid())
        seconds = double(facts.frameCount) / facts.fps.toDouble();
    if (facts.hasAudio && facts.audioRate > 0)
        seconds = std::max(seconds, double(facts.audioSamples) / facts.audioRate);
    return seconds;
}

short ClipBuilderObject::GetPercentComplete()
{
    double percent = 0;
    const QFileInfo target(target_);
    if (!target_.isEmpty() && target.isFile() && duration_ > 0)
        percent = std::nearbyint(double(target.size()) / (duration_ * 1100));
    return short(std::clamp(percent, 1.0, 100.0));
}

QStringList ClipBuilderObject::transcodeArguments(const QString& srcFile, const QString& destFile)
{
    return { QStringLiteral("-y"), QStringLiteral("-i"), srcFile, QStringLiteral("-c:v"),
        QStringLiteral("msmpeg4v2"), QStringLiteral("-r"), QStringLiteral("15"),
        QStringLiteral("-b:v"), QStringLiteral("3000k"), QStringLiteral("-b:a"),
        QStringLiteral("320k"), QStringLiteral("-f"), QStringLiteral("avi"), destFile };
}

void ClipBuilderObject::Transcode(const QString& srcFile, const QString& destFile)
{
    QByteArray tail;
    RunCommandOptions options;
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
