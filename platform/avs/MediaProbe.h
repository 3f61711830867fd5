#pragma once

#include "ClipInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace avs {

// What a media file holds, in the terms a clip needs.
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
    // Whether decoding may start at any keyframe (ffmpeg's -ss on the input) and still give
    // each frame and sample the time stamp that a decode from the file's start gives it,
    // counted from 0 there: an AVI file whose streams start at 0, whose pictures are stored
    // in the order they show (no B-frames) from a keyframe on, and whose sound is PCM. A
    // decode from the start then shows its first frame and sample at 0, and after a seek
    // every frame from the keyframe on, and every sample, at its own time.
    bool seekExact = false;

    // How long the file plays: its pictures or its sound, whichever lasts longer.
    double seconds() const;
};

struct MediaReport;

// Reads the facts of media files in this process, through ffmpeg's libraries, several
// files at a time. A file is opened once, without waiting, and read through that handle
// only when it is a regular file; only that file is read (no playlist, list or sequence
// leads to others), and every reading ends within its time limits (MediaReadLimits).
// Facts are cached by path and the file's size, inode and times, and kept on disk for the
// next program, so that a script's length is known again without reading its sources once
// they were read. ffmpeg's libraries are loaded only while files are read (ReadingScope).
// Thread-safe.
class MediaProbe {
public:
    // While a scope lives, ffmpeg's libraries, once loaded to read a file, stay loaded for
    // the next file; when the last scope ends they are unloaded. facts() and prefetch()
    // hold one while they read; whatever reads files one after another (a script's
    // evaluation) holds one around them all, so that the libraries are loaded once.
    class ReadingScope {
    public:
        ReadingScope();
        ~ReadingScope();
        ReadingScope(const ReadingScope&) = delete;
        ReadingScope& operator=(const ReadingScope&) = delete;
    };

    // Throws ScriptError (no line) with the reason when the file is missing, not a regular
    // file, unreadable, of a kind that is not read, or not read within its time limits.
    static MediaFacts facts(const QString& absolutePath);
    // Why a script cannot open the file at `path` ("\"<path>\" does not exist", "... is not
    // a regular file": a pipe or a device is never opened), or "" when it can.
    static QString unusableFile(const QString& path);
    // Reads the files not yet known side by side, so that a script with many sources learns
    // their facts at once. Files that are missing or fail are left to facts(), which gives
    // the reason.
    static void prefetch(const QStringList& absolutePaths);
    // The facts made of what the file at absolutePath states of itself. Throws ScriptError
    // when it holds no usable stream, or numbers beyond what is read (pictures larger than
    // 65535 pixels a side, counts beyond their ceiling).
    static MediaFacts fromReport(const QString& absolutePath, const MediaReport& report);
    // The facts in a record kept on disk, when it was written for this path at this stamp
    // (the file's size, inode and times), every entry is of its kind, and its numbers lie
    // within the ranges of facts read from a file; nothing otherwise.
    static std::optional<MediaFacts> fromRecord(const QString& absolutePath, const QString& stamp,
                                                const QByteArray& record);
    // The record kept on disk of the facts of the file at absolutePath, read at this stamp.
    static QByteArray toRecord(const QString& absolutePath, const QString& stamp, const MediaFacts& facts);
    // The options that open a path as one plain file: file protocol only, and for picture
    // files no image-sequence patterns.
    static QStringList fileInputOptions(const QString& absolutePath, bool forcePicture = false);
    // "file:" + path, so that no protocol name in a path is ever honoured.
    static QString fileUrl(const QString& absolutePath);
    static QString ffmpegProgram();
    static void clearCache();
    // How many files were read through ffmpeg's libraries, for tests of the cache.
    static int probeCount();
};

} // namespace avs
