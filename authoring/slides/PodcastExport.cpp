#include "PodcastExport.h"

#include "MediaProbe.h"
#include "PartialFile.h"
#include "Renderer.h"
#include "Script.h"
#include "StorageCall.h"

#include <QDir>

#include <chrono>
#include <optional>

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
    // The media folder may be a share that stopped answering: the script is read, the outputs'
    // partial files are claimed and the outputs looked at by calls of their own, and what is
    // claimed on storage that kept silent goes once it answers.
    const std::optional<avs::Script> script = storage::script(scriptPath);
    if (!script || !script->isValid()) {
        result.errorText = script ? script->errorText() : avs::MediaProbe::stalledText(scriptPath);
        return result;
    }
    std::optional<PartialFile> claimed[2];
    for (int k = 0; k < 2; ++k) {
        const QString target = k == 0 ? psp : ipod;
        claimed[k] = storage::ask<PartialFile>([target] { return PartialFile(target); });
        const QString why = !claimed[k] ? avs::MediaProbe::stalledReason()
                                        : claimed[k]->isValid() ? QString() : claimed[k]->errorString();
        if (!why.isEmpty()) {
            if (!claimed[k] && k > 0)
                PartialFile::discardWhenAnswered(std::move(*claimed[0]));
            result.errorText = QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(target), why);
            return result;
        }
    }
    PartialFile& pspPart = *claimed[0];
    PartialFile& ipodPart = *claimed[1];
    // The partial files are committed or taken away by calls of their own too.
    const std::chrono::seconds limit(avs::MediaProbe::stallSeconds());
    avs::RenderOptions render;
    render.cancelRequested = options.cancelRequested;
    render.timeoutMs = options.timeoutMs;
    render.stallSeconds = avs::MediaProbe::stallSeconds();
    render.outputPaths = {pspPart.path(), ipodPart.path()};
    // The encoding ffmpeg holds the partial files' locks with us while it writes them.
    render.inheritedDescriptors = {pspPart.lockDescriptor(), ipodPart.lockDescriptor()};
    const avs::RenderResult encoded = avs::Renderer::serveInto(
        *script, avs::Renderer::ffmpegProgram(), arguments(title, author, pspPart.path(), ipodPart.path()), render);
    QString failure = encoded.ok ? QString() : encoded.errorText;
    bool answers = true;
    for (const PartialFile* part : {&pspPart, &ipodPart}) {
        if (!failure.isEmpty())
            break;
        const avs::MediaProbe::Look written = storage::look(part->path());
        answers = written.answer != avs::MediaProbe::Look::Answer::Stalled;
        if (!answers)
            failure = QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(part->target()), written.reason);
        else if (!written.isFile)
            failure = QStringLiteral("the encoder wrote no output");
    }
    if (!failure.isEmpty()) {
        result.errorText = failure;
        result.cancelled = encoded.stopped && options.cancelRequested && options.cancelRequested();
        // Taking the partial files away would wait for storage that does not answer: they go
        // once it answers.
        const bool silent = !answers || (encoded.stopped && !avs::Renderer::outputAnswers(psp));
        for (PartialFile* part : {&pspPart, &ipodPart}) {
            if (silent)
                PartialFile::discardWhenAnswered(std::move(*part));
            else
                storage::discardWithin(std::move(*part), limit);
        }
        return result;
    }
    // A commit that fails takes its partial file away, and the one not committed yet goes too.
    for (PartialFile* part : {&pspPart, &ipodPart}) {
        const QString target = part->target();
        const std::optional<QString> committed = storage::commitWithin(std::move(*part), limit);
        const QString reason = committed ? *committed : avs::MediaProbe::stalledReason();
        if (!reason.isEmpty()) {
            result.errorText = QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(target), reason);
            if (part == &pspPart)
                storage::discardWithin(std::move(ipodPart), limit);
            return result;
        }
    }
    result.pspFile = psp;
    result.ipodFile = ipod;
    return result;
}
