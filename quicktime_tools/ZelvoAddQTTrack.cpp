// Console program: adds one timed text track to a QuickTime movie in place.
//   ZelvoAddQTTrack MOVIE DATAFILE href|chapter
// The data file alternates time lines (milliseconds) and text lines. "href" adds a
// disabled text track named "HREFTrack" whose texts a player treats as links; "chapter"
// adds chapter titles that the movie's first enabled sound track refers to.
// Exit code 0 when the track was added, 1 when it could not be (the movie is unchanged),
// 2 for a wrong command line.

#include "QuickTimeMovie.h"
#include "ReadableFile.h"
#include "TextTrackData.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

void print(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

int failed(const QString& message, const QString& reason)
{
    print(message + QStringLiteral("\n"));
    std::fprintf(stderr, "%s\n", reason.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    print(QStringLiteral("\nStarting To Add Your Movie Track.\n"));
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 3) {
        print(QStringLiteral("\nWrong Number of Params\n"));
        return 2;
    }
    const QString moviePath = args[0];
    const QString dataPath = args[1];
    print(QStringLiteral("\nUsing Input Video:") + moviePath + QStringLiteral("\nUsing Input HREF Data File:") +
          dataPath + QStringLiteral("\nHREF or Chapters Equals: ") + args[2] + QStringLiteral("\nPlease Wait\n"));
    TextTrackKind kind;
    if (args[2] == QLatin1String("href")) {
        kind = TextTrackKind::Href;
        print(QStringLiteral("\nUsing HREF Track\n"));
    } else if (args[2] == QLatin1String("chapter")) {
        kind = TextTrackKind::Chapter;
        print(QStringLiteral("\nUsing Chapter Track\n"));
    } else {
        print(QStringLiteral("\nWrong Type Param\n"));
        return 2;
    }

    QFile dataFile;
    Unreadable why;
    if (!openReadable(dataFile, dataPath, &why).isEmpty())
        return failed(QStringLiteral("Could Not Open Data File"),
                      QStringLiteral("\"%1\" cannot be read: %2").arg(dataPath, why.reason));
    const QByteArray contents = dataFile.readAll();
    if (dataFile.error() != QFileDevice::NoError)
        return failed(QStringLiteral("Could Not Open Data File"),
                      QStringLiteral("\"%1\" cannot be read: %2").arg(dataPath, dataFile.errorString()));
    const TextTrackData data = TextTrackData::parse(contents);

    QuickTimeMovie movie;
    if (!movie.open(moviePath))
        return failed(QStringLiteral("Could Not Get NewMovieFromFile"), movie.errorText());

    QuickTimeMovie::TextTrack track;
    if (kind == TextTrackKind::Href) {
        track.name = QByteArrayLiteral("HREFTrack");
    } else if (movie.hasEnabledSoundTrack()) {
        track.referenceFromSound = true;
        print(QStringLiteral("Added ChapterTrack"));
    }
    print(QStringLiteral("\nGetMovieDuration Is %1\nGetMovieTimeScale Is %2\n")
              .arg(movie.duration())
              .arg(movie.timeScale()));

    const TextTrackPlan plan = TextTrackPlan::make(data, kind, movie.timeScale(), movie.duration());
    if (plan.hasBegin)
        print(QStringLiteral("\nZero Event MyNewMediaTime is 0"));
    if (!plan.failure.isEmpty()) {
        if (plan.failure.endsWith(QLatin1Char('2')) && plan.failedPair == data.pairs.size() - 1)
            print(QStringLiteral("\nLAST ONE\n "));
        return failed(plan.failure, plan.failureDetail);
    }
    if (!data.pairs.isEmpty())
        print(QStringLiteral("\nLAST ONE\n "));
    track.samples = plan.samples;
    track.visibleDuration = plan.endTime;
    if (!movie.addTextTrack(track))
        return failed(QStringLiteral("Could Not Add Text Samples To QuickTime2"), movie.errorText());
    if (!movie.save())
        return failed(QStringLiteral("Could Not AddMovieResource"), movie.errorText());
    return 0;
}
