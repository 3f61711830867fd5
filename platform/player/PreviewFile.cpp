#include "PreviewFile.h"

#include "MediaProbe.h"
#include "Script.h"
#include "StorageCall.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <optional>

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
    return storage::remove(previewPath(scriptPath)).isEmpty();
}

PreviewFile::Result PreviewFile::prepare(const QString& path, const avs::RenderOptions& options)
{
    // The storage is asked by a call of its own, as a reading asks it: a share that stopped
    // answering ends the preparation with that reason once it has not answered for the stall
    // limit, and holds up no window meanwhile.
    const avs::MediaProbe::Look source = storage::look(path);
    if (source.answer == avs::MediaProbe::Look::Answer::Stalled)
        return {{}, avs::MediaProbe::stalledText(path)};
    if (!source.isFile)
        return {{}, tr("%1 does not exist.").arg(path)};
    if (!isScript(path))
        return {QFileInfo(path).absoluteFilePath(), {}};

    const QString preview = previewPath(path);
    const avs::MediaProbe::Look existing = storage::look(preview);
    if (existing.answer == avs::MediaProbe::Look::Answer::Stalled)
        return {{}, avs::MediaProbe::stalledText(preview)};
    if (existing.isFile && existing.modified > source.modified)
        return {preview, {}};

    const std::optional<avs::Script> read = storage::script(path);
    if (!read)
        return {{}, avs::MediaProbe::stalledText(path)};
    const avs::Script& script = *read;
    if (!script.isValid())
        return {{}, script.errorText()};

    // The preview's name is ours: a pipe or a device put there is replaced, never written into.
    if (existing.found() && !existing.isFile && !existing.isFolder) {
        const QString left = storage::remove(preview);
        if (!left.isEmpty())
            return {{}, tr("The preview %1 could not be put in place: %2").arg(preview, left)};
    }
    // The render writes under a partial name and gives the file its name only when it is
    // complete, so that a failed or cancelled render never leaves a file that looks newer than
    // the script; what it leaves on storage that stopped answering goes once that answers.
    const avs::RenderResult rendered = avs::Renderer::renderToFile(script, preview, kPreviewCodecs, options);
    if (!rendered.ok)
        return {{}, tr("The preview of %1 could not be made: %2").arg(path, rendered.errorText)};
    return {preview, {}};
}
