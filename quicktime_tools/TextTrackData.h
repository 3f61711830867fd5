#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The data file of the track tool: lines that alternate between a time line (a decimal
// number of milliseconds from the start of the movie, read from the start of the line;
// anything after the number is ignored) and a text line (the sample's text). "\r\n" and
// "\n" both end a line; a last line without a line break counts as well.
struct TextTrackPair {
    double timeMs = 0;
    QByteArray text;
};

struct TextTrackData {
    QList<TextTrackPair> pairs;
    // The time of the first time line, also when it has no text line after it.
    std::optional<double> firstTimeMs;

    static TextTrackData parse(const QByteArray& contents);
};

// One sample of the text track, in movie time units.
struct TextTrackSample {
    QByteArray text;
    qint64 duration = 0;
};

enum class TextTrackKind { Href, Chapter };

// The samples of the new track for a movie of `duration` units at `timeScale` units per
// second: in HREF mode a "begin" sample up to the first time when that is not 0, each
// pair's text up to the next pair's time (the last one up to one unit before the movie's
// end), then the one-unit "end" sample. Chapters start at 0 whatever the first time says.
struct TextTrackPlan {
    QList<TextTrackSample> samples; // the last one is "end"
    bool hasBegin = false;
    // Where the track's visible range ends: the start of the "end" sample.
    qint64 endTime = 0;
    // Empty when the plan is good; otherwise the message of the sample that cannot be
    // added (a duration that is not positive).
    QString failure;
    QString failureDetail;
    qsizetype failedPair = -1; // the pair whose sample failed, if one did

    static TextTrackPlan make(const TextTrackData& data, TextTrackKind kind, qint64 timeScale, qint64 duration);
};

// t × timeScale × 0.001, truncated toward zero; nullopt when that is no usable time.
std::optional<qint64> movieUnits(double timeMs, qint64 timeScale);
