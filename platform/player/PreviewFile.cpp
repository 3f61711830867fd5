#include "PreviewFile.h"

#include "MediaProbe.h"
#include "Script.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("PreviewFile", text);
}

// Every script renders to the same codecs, whatever its size, rate or sound: MPEG-4 part 2
// takes odd picture sizes (H.264 in 4:2:0 does not), and both decode with the stock
// GStreamer and FFmpeg plug-ins Qt plays through.
const QStringList kPreviewCodecs = {"-c:v", "mpeg4", "-q:v", "3", "-pix_fmt", "yuv420p",
                                    "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"};

} // namespace

QStringList PreviewFile::codecArguments()
{
    return kPreviewCodecs;
}

bool PreviewFile::isScript(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("avs"), Qt::CaseInsensitive) == 0;
}

QString PreviewFile::previewPath(const QString& scriptPath)
{
    const QFileInfo script(scriptPath);
    return script.absolutePath() + QLatin1Char('/') + script.completeBaseName()
        + QStringLiteral(".preview.mp4");
}

bool PreviewFile::discard(const QString& scriptPath)
{
    const QString preview = previewPath(scriptPath);
    return !QFileInfo::exists(preview) || QFile::remove(preview);
}

PreviewFile::Result PreviewFile::prepare(const QString& path, const avs::RenderOptions& options)
{
    // The storage is asked as a reading asks it: a share that stopped answering ends the
    // preparation with that reason once it has not answered for the stall limit.
    const avs::MediaProbe::Look source = avs::MediaProbe::look(path);
    if (source.answer == avs::MediaProbe::Look::Answer::Stalled)
        return {{}, avs::MediaProbe::stalledText(path)};
    if (!source.isFile)
        return {{}, tr("%1 does not exist.").arg(path)};
    if (!isScript(path))
        return {QFileInfo(path).absoluteFilePath(), {}};

    const QString preview = previewPath(path);
    const avs::MediaProbe::Look existing = avs::MediaProbe::look(preview);
    if (existing.isFile && existing.modified > source.modified)
        return {preview, {}};

    const avs::Script script = avs::Script::fromFile(path);
    if (!script.isValid())
        return {{}, script.errorText()};

    // Rendered under another name and moved into place, so that a failed or cancelled
    // render never leaves a partial file that looks newer than the script.
    const QString part = preview.chopped(4) + QStringLiteral(".part.mp4");
    const avs::RenderResult rendered = avs::Renderer::renderToFile(script, part, kPreviewCodecs, options);
    if (!rendered.ok) {
        QFile::remove(part);
        return {{}, tr("The preview of %1 could not be made: %2").arg(path, rendered.errorText)};
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(preview).constData()) != 0) {
        QFile::remove(part);
        return {{}, tr("The preview %1 could not be put in place.").arg(preview)};
    }
    return {preview, {}};
}
