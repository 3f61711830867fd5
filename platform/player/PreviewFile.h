#pragma once

#include "Renderer.h"

#include <QString>
#include <QStringList>

// The file the preview plays for a path. A script (".avs") is rendered into
// "<script's name>.preview.mp4" beside it (MPEG-4 pictures, AAC sound), which is kept and
// reused while it is newer than the script; a script whose sources change without the
// script changing needs discard() first. Any other file is played as it is.
class PreviewFile {
public:
    struct Result {
        QString path;      // the file to play; empty when it failed
        QString errorText; // the reason, when it failed
        bool ok() const { return !path.isEmpty(); }
    };

    // Renders the script when its preview is missing or older; blocks while ffmpeg runs.
    static Result prepare(const QString& path, const avs::RenderOptions& options = {});

    static bool isScript(const QString& path);
    // The codec options every preview is rendered with.
    static QStringList codecArguments();
    // Where the preview of a script goes.
    static QString previewPath(const QString& scriptPath);
    // Deletes a script's preview, so that the next prepare() renders again.
    static bool discard(const QString& scriptPath);
};
