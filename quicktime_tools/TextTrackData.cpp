/*
 * Turns a text file of alternating time and text lines into the samples of a movie text track.
 * TextTrackData::parse() splits the lines into pairs with times in milliseconds, movieUnits()
 * converts a time to the movie's time scale, and TextTrackPlan::make() lays the texts end to end
 * as samples with durations. Parsing accepts any bytes; times that are out of range or out of
 * order are refused in make(), which reports them in the plan's failure fields.
 */
#include "TextTrackData.h"

#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

// The leading decimal number of a line as C's atof reads it, whatever the locale.
double leadingNumber(const QByteArray& line)
{
    // The locale is created on the first call and kept for later ones.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    // A QByteArray may be a view of bytes that go on past its end (fromRawData), so the
    // number is read from a copy that ends where the line does.
    const std::string terminated(line.constData(), size_t(line.size()));
    // A line that starts with no number gives 0.
    return strtod_l(terminated.c_str(), nullptr, c);
}

} // namespace

TextTrackData TextTrackData::parse(const QByteArray& contents)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    // "0\r\nHi\n500\nBye" gives the pairs (0, "Hi") and (500, "Bye"). A line break at the very end
    // adds no empty line, and a last line without a break keeps its carriage return.
    while (start < contents.size()) {
        qsizetype end = contents.indexOf('\n', start);
        const bool broken = end >= 0;
        if (!broken)
            end = contents.size();
        QByteArray line = contents.mid(start, end - start);
        if (broken && line.endsWith('\r'))
            line.chop(1);
        lines << line;
        start = end + 1;
    }

    TextTrackData data;
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        const double time = leadingNumber(lines[i]);
        // The first time is kept on its own because a file with a single line has a time but no
        // pair.
        if (!data.firstTimeMs)
            data.firstTimeMs = time;
        if (i + 1 < lines.size())
            data.pairs.append({time, lines[i + 1]});
    }
    return data;
}

std::optional<qint64> movieUnits(double timeMs, qint64 timeScale)
{
    // Fractions are cut towards zero: 1001 ms at scale 600 is 600.6 and becomes 600. The range is
    // checked before the cast, which is undefined for a value that does not fit.
    const double units = std::trunc(timeMs * double(timeScale) * 0.001);
    // Times are kept far inside the range of a 64-bit atom field.
    if (!std::isfinite(units) || std::fabs(units) > 9.0e15)
        return std::nullopt;
    return qint64(units);
}

// For Href at scale 600 and duration 6000, times of 1000 and 4000 ms become 600 and 2400. The
// samples last 600 ("begin"), 1800, 3599 and 1 ("end"), together 6000, and endTime is 5999. A
// failed plan may already hold samples, so look at failure first.
TextTrackPlan TextTrackPlan::make(const TextTrackData& data, TextTrackKind kind, qint64 timeScale, qint64 duration)
{
    TextTrackPlan plan;
    QList<qint64> times;
    for (const TextTrackPair& pair : data.pairs) {
        const std::optional<qint64> t = movieUnits(pair.timeMs, timeScale);
        if (!t) {
            plan.failure = QStringLiteral("Could Not Add Text Samples To QuickTime2");
            plan.failureDetail = QStringLiteral("the time %1 ms is out of range").arg(pair.timeMs);
            plan.failedPair = times.size();
            return plan;
        }
        times << *t;
    }

    qint64 position = 0;
    if (kind == TextTrackKind::Href) {
        const std::optional<qint64> first = movieUnits(data.firstTimeMs.value_or(0), timeScale);
        // A missing first time counts as 0 and needs no "begin" sample, so the message below is
        // reached only when firstTimeMs has a value.
        position = first.value_or(-1);
        if (position != 0) {
            if (position < 0) {
                plan.failure = QStringLiteral("Could Not Add Text Samples To QuickTime1");
                plan.failureDetail =
                    QStringLiteral("the first time (%1 ms) is before the start of the movie").arg(*data.firstTimeMs);
                return plan;
            }
            plan.samples.append({QByteArrayLiteral("begin"), position});
            plan.hasBegin = true;
        }
    }

    // A text lasts until the next time. For kinds other than Href the first one starts at 0
    // whatever its own time; the last one stops a unit early to leave room for "end".
    for (qsizetype k = 0; k < times.size(); ++k) {
        const bool last = k + 1 == times.size();
        const qint64 sampleDuration = last ? duration - position - 1 : times[k + 1] - position;
        if (sampleDuration <= 0) {
            plan.failure = QStringLiteral("Could Not Add Text Samples To QuickTime2");
            plan.failureDetail =
                last ? QStringLiteral("the last time (%1 ms) is not before the end of the movie").arg(data.pairs[k].timeMs)
                     : QStringLiteral("the time %1 ms does not come after the time before it").arg(data.pairs[k + 1].timeMs);
            plan.failedPair = k;
            return plan;
        }
        plan.samples.append({data.pairs[k].text, sampleDuration});
        if (!last)
            position = times[k + 1];
        else
            position += sampleDuration;
    }
    plan.endTime = position;
    plan.samples.append({QByteArrayLiteral("end"), 1});
    return plan;
}
