#pragma once

#include "FactsReading.h"

#include <QString>

#include <functional>

// Converts an imported media file into an AVI in the project's media folder that the
// player and the script builder read: 320 x 240 pictures at 15 frames a second in MPEG-4
// v2, through the encoder library's one ffmpeg run. The sound is copied where AVI holds it
// (PCM, MPEG audio, AAC, AC-3 and the like); other sound (Opus from browser recorders and
// phones, Vorbis, FLAC, ALAC, cameras' big-endian PCM) becomes MP3 at the task's 320 kbit/s.
// The output holds the streams that the source's facts describe: its first pictures that are
// no cover and its first sound; a file of sound alone (an MP3 with a cover picture) gives an
// AVI of sound alone. Every program of the conversion (ffprobe,
// ffmpeg) reads the source as the reading of its facts opened it, whatever its name leads to
// meanwhile.
//
// The output is named after the source ("My Talk.final.mov" gives "My Talk.final.avi")
// unless that name is taken or is a name the recordings use ("3.avi"): then a free name
// "{base} (imported).avi", "{base} (imported 2).avi"... is chosen, so no recording, earlier
// import or the source itself is ever overwritten or deleted. The file appears under its
// name only after a conversion that ffmpeg reported as successful and whose output plays.
class ImportTranscoder {
public:
    struct Result {
        QString file;      // the converted file; empty when it failed
        QString errorText; // why it failed; empty after a cancel
        bool cancelled = false;
        bool ok() const { return !file.isEmpty(); }
    };

    // The name the output of `source` gets in `mediaFolder`.
    static QString outputPath(const QString& source, const QString& mediaFolder);

    // Runs the conversion, keeping the application's events running: the source's facts are
    // read on a thread of their own (FactsReading), then ffmpeg converts it. `cancelRequested`
    // is polled all along, the reading included; `reading` is told how far the reading of the
    // source has come while it runs; `writingTo` learns where the output is written until
    // the conversion has succeeded, before the conversion starts.
    static Result run(const QString& source, const QString& output, std::function<bool()> cancelRequested = {},
                      std::function<void(const QString&)> writingTo = {},
                      const FactsReading::Progress& reading = {});
};
