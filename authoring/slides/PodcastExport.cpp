#include "PodcastExport.h"

#include "PartialFile.h"
#include "Renderer.h"
#include "Script.h"

#include <QDir>
#include <QFile>

namespace {

QStringList outputArguments(const QString& title, const QString& author, const QStringList& codec,
                            const QString& format, const QString& path)
{
    QStringList args{QStringLiteral("-metadata"), QStringLiteral("title=") + title, QStringLiteral("-metadata"),
                     QStringLiteral("author=") + author};
    args << codec
         << QStringList{QStringLiteral("-s"),      QStringLiteral("320x240"), QStringLiteral("-r"),
                        QStringLiteral("15"),      QStringLiteral("-b:v"),    QStringLiteral("384k"),
                        QStringLiteral("-aspect"), QStringLiteral("4:3"),     QStringLiteral("-g"),
                        QStringLiteral("300"),     QStringLiteral("-af"),     QStringLiteral("volume=1.5625"),
                        QStringLiteral("-c:a"),    QStringLiteral("aac"),     QStringLiteral("-ac"),
                        QStringLiteral("2"),       QStringLiteral("-ar"),     QStringLiteral("48000"),
                        QStringLiteral("-b:a"),    QStringLiteral("128k"),    QStringLiteral("-f"),
                        format,                    QStringLiteral("file:") + path};
    return args;
}

} // namespace

QStringList PodcastExport::arguments(const QString& title, const QString& author, const QString& pspPath,
                                     const QString& ipodPath)
{
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-v"),
                     QStringLiteral("error"),        QStringLiteral("-y"),       QStringLiteral("-f"),
                     QStringLiteral("nut"),          QStringLiteral("-i"),       QStringLiteral("pipe:0")};
    // 4:2:0 pictures in the Main profile: what portable players and browsers decode (the
    // served pictures are RGB, which x264 would keep as 4:4:4).
    args << outputArguments(title, author,
                            {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                             QStringLiteral("yuv420p"), QStringLiteral("-profile:v"), QStringLiteral("main"),
                             QStringLiteral("-coder"), QStringLiteral("1")},
                            QStringLiteral("psp"), pspPath);
    args << outputArguments(title, author, {QStringLiteral("-c:v"), QStringLiteral("libxvid")}, QStringLiteral("mp4"),
                            ipodPath);
    return args;
}

PodcastExport::Result PodcastExport::run(const QString& scriptPath, const QString& mediaFolder, const QString& title,
                                         const QString& author, const Options& options)
{
    Result result;
    const QString psp = QDir(mediaFolder).absoluteFilePath(QLatin1String(PspName));
    const QString ipod = QDir(mediaFolder).absoluteFilePath(QLatin1String(IpodName));
    const avs::Script script = avs::Script::fromFile(scriptPath);
    if (!script.isValid()) {
        result.errorText = script.errorText();
        return result;
    }
    PartialFile pspPart(psp);
    PartialFile ipodPart(ipod);
    for (const PartialFile* part : {&pspPart, &ipodPart}) {
        if (!part->isValid()) {
            result.errorText = QStringLiteral("%1 cannot be written: %2")
                                   .arg(QDir::toNativeSeparators(part->target()), part->errorString());
            return result;
        }
    }
    avs::RenderOptions render;
    render.cancelRequested = options.cancelRequested;
    render.timeoutMs = options.timeoutMs;
    // The encoding ffmpeg holds the partial files' locks with us while it writes them.
    render.inheritedDescriptors = {pspPart.lockDescriptor(), ipodPart.lockDescriptor()};
    const avs::RenderResult encoded = avs::Renderer::serveInto(
        script, avs::Renderer::ffmpegProgram(), arguments(title, author, pspPart.path(), ipodPart.path()), render);
    const bool complete = encoded.ok && QFile::exists(pspPart.path()) && QFile::exists(ipodPart.path());
    if (!complete) {
        result.errorText = encoded.ok ? QStringLiteral("the encoder wrote no output") : encoded.errorText;
        result.cancelled = encoded.stopped && options.cancelRequested && options.cancelRequested();
        return result;
    }
    for (PartialFile* part : {&pspPart, &ipodPart}) {
        if (!part->commit()) {
            result.errorText = QStringLiteral("%1 cannot be written: %2")
                                   .arg(QDir::toNativeSeparators(part->target()), part->errorString());
            return result;
        }
    }
    result.pspFile = psp;
    result.ipodFile = ipod;
    return result;
}
