#pragma once

#include "ClipInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace avs {

// What ffprobe reports of a media file, in the terms a clip needs.
struct MediaFacts {
    QString path; // absolute
    bool hasVideo = false;
    int width = 0;
    int height = 0;
    Rational fps;
    qint64 frameCount = 0;
    bool videoHasAlpha = false;
    bool hasAudio = false;
    int audioRate = 0;
    int audioChannels = 0;
    qint64 audioSamples = 0;
    // For a picture read from its header: its format, bit depth and colour type ("png 8 2");
    // pictures of one kind decode into one pixel format. Empty for other files.
    QString pictureKind;
    // ffmpeg input options that make the file open as exactly this one file.
    QStringList inputOptions;
};

// Probes media files with apps/ffprobe (PATH when it is missing). Facts are cached by
// path, size and modification time, so a script's length is known again without running
// ffprobe once its sources were probed. Thread-safe.
class MediaProbe {
public:
    // Throws ScriptError (no line) with the reason when the file is missing or unreadable.
    static MediaFacts facts(const QString& absolutePath);
    // Why a script cannot open the file at `path` ("\"<path>\" does not exist", "... is not
    // a regular file": a pipe or a device is never opened), or "" when it can.
    static QString unusableFile(const QString& path);
    // Probes the files not yet known, several at a time, so that a script with many sources
    // learns their facts at once. Files that are missing or fail are left to facts(), which
    // gives the reason.
    static void prefetch(const QStringList& absolutePaths);
    // The facts of the file at absolutePath from ffprobe's JSON output (the probe's
    // entries). Throws ScriptError when the output is unusable.
    static MediaFacts fromProbeOutput(const QString& absolutePath, const QByteArray& output);
    // The options that open a path as one plain file: file protocol only, and for picture
    // files no image-sequence patterns.
    static QStringList fileInputOptions(const QString& absolutePath, bool forcePicture = false);
    // "file:" + path, so that no protocol name in a path is ever honoured.
    static QString fileUrl(const QString& absolutePath);
    static QString ffprobeProgram();
    static QString ffmpegProgram();
    static void clearCache();
    // How many times ffprobe was started, for tests of the cache.
    static int probeCount();
};

} // namespace avs
