#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Hints a QuickTime or MP4 movie for RTP streaming: ffmpeg copies its video and sound
// streams with hint tracks (-movflags rtphint) into a partial file beside the movie (see
// PartialFile), and the copy then replaces the movie in one rename, so that a reader sees
// either the old or the hinted movie, never a half-written one.
class MovieHinter {
public:
    struct Options {
        QString ffmpegProgram; // empty: defaultFfmpegProgram()
        int timeoutMs = -1;    // -1: the default bound, by the movie's size
        std::function<bool()> cancelRequested;
        // Called with the temporary copy's path once it is chosen, before ffmpeg runs.
        std::function<void(const QString&)> temporaryChosen;
    };
    struct Result {
        bool ok = false;
        QString errorText; // the reason, when not ok
    };

    // The muxer that writes the movie back in its own kind: "mp4" for .mp4, .m4v and .m4a,
    // "3gp" for .3gp, "mov" for everything else.
    static QString containerFormat(const QString& moviePath);
    static QStringList ffmpegArguments(const QString& moviePath, const QString& temporaryPath);
    // apps/ffmpeg under the application folder, the ffmpeg beside the running program
    // (for programs in apps/), else ffmpeg from PATH.
    static QString defaultFfmpegProgram();

    // The movie is replaced only after ffmpeg succeeded; on any failure it is left as it
    // was and the temporary copy is removed.
    static Result hint(const QString& moviePath, const Options& options);
    static Result hint(const QString& moviePath);
};
