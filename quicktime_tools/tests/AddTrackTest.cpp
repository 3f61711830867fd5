// The track tool: its data file, the samples it makes of it, and the program run on
// movies that ffmpeg makes, checked with ffprobe.

#include "QuickTimeMovie.h"
#include "TextTrackData.h"

#include "Process.h"
#include "SharedMedia.h"
#include "SpecialFiles.h"
#include "ChildLimits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Covers the track tool from the inside out. The parser and the planner are called directly, and
// their results are flattened by the two describe overloads into short strings that a table of
// cases can state. The program itself runs as a child process: the fixture puts a copy of a movie
// into a temporary folder, the test writes a data file beside it and runs the tool, and then
// ffprobe and ffmpeg read the changed movie back. Program tests must call makeMovie before they
// use movie, and writeData before they use data, as both paths are empty until then.
const QString kApp = QStringLiteral(ORBETTE_BUILD_APP_DIR);

// Gives one "time=text" string for each pair. QString::number writes a double with six significant
// digits, so 250.5 stays "250.5", but a time that needs more digits would come out rounded and
// should be compared as a number instead.
QStringList describe(const TextTrackData& data)
{
    QStringList out;
    for (const TextTrackPair& p : data.pairs)
        out << QString::number(p.timeMs) + "=" + QString::fromUtf8(p.text);
    return out;
}

TEST(TextTrackDataFile, SplitsIntoPairs)
{
    struct Case {
        const char* name;
        QByteArray contents;
        QStringList pairs;
        double firstTime;
    };
    // The fourth case holds several rules at once: the space before " 3e3xyz" is skipped, the
    // exponent is read (3000), the letters after it are dropped, the trailing space of "x y " is
    // kept, and an empty text line still makes a pair. In the fifth case 4000 has no text line, so
    // it makes no pair.
    const QList<Case> cases = {
        {"LF", "0\nfirst\n1500\nsecond\n", {"0=first", "1500=second"}, 0},
        {"CR LF", "0\r\nfirst\r\n1500\r\nsecond\r\n", {"0=first", "1500=second"}, 0},
        {"last line without a break", "0\nfirst\n1500\nsecond", {"0=first", "1500=second"}, 0},
        {"text after the number", "250.5 ms\nx y \n 3e3xyz\n\n", {"250.5=x y ", "3000="}, 250.5},
        {"a time without its text", "2000\nfirst\n4000\n", {"2000=first"}, 2000},
        {"only a time", "2000", {}, 2000},
        {"not a number reads as 0", "soon\nfirst\n", {"0=first"}, 0},
    };
    for (const Case& c : cases) {
        const TextTrackData data = TextTrackData::parse(c.contents);
        EXPECT_EQ(describe(data), c.pairs) << c.name;
        // This has to be an ASSERT, because the next line dereferences the optional, which is
        // undefined when it holds no value.
        ASSERT_TRUE(data.firstTimeMs.has_value()) << c.name;
        EXPECT_EQ(*data.firstTimeMs, c.firstTime) << c.name;
    }
    // Empty contents have no time line at all, which differs from a time line that reads as 0: the
    // "soon" case above does have a first time.
    EXPECT_FALSE(TextTrackData::parse("").firstTimeMs.has_value());

    // Contents that are a view of a larger buffer: the digits after the view are not read.
    static const char buffer[] = "1201220199";
    // fromRawData neither copies the four bytes nor puts a zero after them. A parser that looked
    // for a terminating zero would run on into the buffer and return 1201220199 instead of 1201.
    EXPECT_EQ(TextTrackData::parse(QByteArray::fromRawData(buffer, 4)).firstTimeMs, 1201);

    // No limit of 1,000 pairs or of 99 characters a line.
    QByteArray many;
    const QByteArray longText(300, 'w');
    // The times are 0, 10, 20 and so on, so the last pair, at index 1499, has the time 1499 × 10 =
    // 14990.
    for (int i = 0; i < 1500; ++i)
        many += QByteArray::number(i * 10) + "\n" + longText + "\n";
    const TextTrackData data = TextTrackData::parse(many);
    // Stops the test when the count is wrong, since the lines below index the last pair directly.
    ASSERT_EQ(data.pairs.size(), 1500);
    EXPECT_EQ(data.pairs[1499].timeMs, 14990);
    EXPECT_EQ(data.pairs[1499].text, longText);
}

// Gives "text:duration" for each sample, joined by spaces, with durations in movie units and not
// milliseconds.
QString describe(const TextTrackPlan& plan)
{
    QStringList out;
    for (const TextTrackSample& s : plan.samples)
        out << QString::fromUtf8(s.text) + ":" + QString::number(s.duration);
    return out.join(' ');
}

// Worked through for the first case: 5000 ms × 600 × 0.001 is 3000 units and 12000 ms is 7200, so
// a lasts 3000, b lasts 7200 − 3000 = 4200, and c runs to 8999, which is 1799. In the fractions
// case 1.9999 ms is 1.19994 units, cut to 1. Without pairs the "end" sample follows directly on
// what came before, so endTime is 1200 after a "begin" sample and 0 without one.
TEST(TextTrackSamples, FollowTheTimesOfThePairs)
{
    struct Case {
        const char* name;
        QByteArray data;
        TextTrackKind kind;
        QString samples;
        qint64 endTime;
    };
    // A movie of 15 s at 600 units a second: 9,000 units.
    const QList<Case> cases = {
        {"href", "0\na\n5000\nb\n12000\nc\n", TextTrackKind::Href, "a:3000 b:4200 c:1799 end:1", 8999},
        {"href starting late", "2000\na\n5000\nb\n", TextTrackKind::Href, "begin:1200 a:1800 b:5999 end:1", 8999},
        {"href of one pair", "0\nx\n", TextTrackKind::Href, "x:8999 end:1", 8999},
        {"chapters start at 0", "2000\na\n5000\nb\n", TextTrackKind::Chapter, "a:3000 b:5999 end:1", 8999},
        {"href without pairs", "2000\n", TextTrackKind::Href, "begin:1200 end:1", 1200},
        {"chapters without pairs", "2000\n", TextTrackKind::Chapter, "end:1", 0},
        {"empty href", "", TextTrackKind::Href, "end:1", 0},
        {"fractions are cut off", "0\na\n1.9999\nb\n", TextTrackKind::Href, "a:1 b:8998 end:1", 8999},
    };
    for (const Case& c : cases) {
        const TextTrackPlan plan = TextTrackPlan::make(TextTrackData::parse(c.data), c.kind, 600, 9000);
        EXPECT_TRUE(plan.failure.isEmpty()) << c.name << ": " << plan.failureDetail.toStdString();
        EXPECT_EQ(describe(plan), c.samples) << c.name;
        EXPECT_EQ(plan.endTime, c.endTime) << c.name;
    }
}

// A movie header of tracks inside tracks, far deeper than any movie nests its atoms: it
// is refused at once, without reading the levels one copy inside the other.
TEST(MovieHeader, AtomsNestedBeyondAnyMovieAreRefused)
{
    // Builds one atom: a big-endian 32-bit size that counts its own 8-byte header, the
    // four-character type, then the contents. The type must have at least four characters, because
    // exactly four bytes are read from it.
    const auto atom = [](const char* type, const QByteArray& contents) {
        QByteArray out(8, '\0');
        qToBigEndian(quint32(8 + contents.size()), out.data());
        out.replace(4, 4, QByteArray(type, 4));
        return out + contents;
    };
    // The nest is built from the inside out: an empty "free" atom of 8 bytes is the core, and each
    // round wraps the whole body in one more "trak" header. After 20,000 rounds the body is 8 +
    // 20,000 × 8 = 160,008 bytes, so the file is small although it is very deep.
    QByteArray body = atom("free", {});
    for (int k = 0; k < 20000; ++k)
        body = atom("trak", body);
    const QTemporaryDir dir;
    const QString path = dir.filePath("deep.mov");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(atom("ftyp", "qt  ") + atom("moov", body));
    // Closing writes out what QFile still buffers; open() below reads the file by its path and has
    // to find all of it.
    file.close();
    QuickTimeMovie movie;
    EXPECT_FALSE(movie.open(path));
    // The text is checked as well as the result, so that a refusal for some other reason, such as
    // a badly built test file, does not pass for the depth limit.
    EXPECT_TRUE(movie.errorText().contains("is damaged: its atoms nest more than 32 deep")) << movie.errorText().toStdString();
}

// A sample lasts until the next pair's time, so the pair that fails is the one before the time
// that does not increase. For 3000 and then 1000 ms, pair 1 would last 600 − 1800 = −1200 units. A
// last time of 20000 ms is 12000 units, past the end at 8999, so that pair itself fails. A first
// time of −10 ms spoils the "begin" sample, which belongs to no pair: hence −1 and the message
// that ends in 1.
TEST(TextTrackSamples, TimesThatDoNotIncreaseAreRefused)
{
    struct Case {
        const char* name;
        QByteArray data;
        QString failure;
        qsizetype pair;
    };
    const QList<Case> cases = {
        {"same time twice", "0\na\n3000\nb\n3000\nc\n", "Could Not Add Text Samples To QuickTime2", 1},
        {"going back", "0\na\n3000\nb\n1000\nc\n", "Could Not Add Text Samples To QuickTime2", 1},
        {"last one after the end", "0\na\n20000\nb\n", "Could Not Add Text Samples To QuickTime2", 1},
        {"before the start", "-10\na\n", "Could Not Add Text Samples To QuickTime1", -1},
    };
    for (const Case& c : cases) {
        const TextTrackPlan plan = TextTrackPlan::make(TextTrackData::parse(c.data), TextTrackKind::Href, 600, 9000);
        EXPECT_EQ(plan.failure, c.failure) << c.name;
        EXPECT_EQ(plan.failedPair, c.pair) << c.name;
        EXPECT_FALSE(plan.failureDetail.isEmpty()) << c.name;
    }
}

// Starts the tool as well as ffprobe and ffmpeg. Output has to be captured, because the tests
// judge a run by its standard output and standard error as well as by its exit code.
process::RunResult run(const QString& program, const QStringList& args)
{
    process::RunOptions options;
    options.program = program;
    options.arguments = args;
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    return process::runAndWait(options);
}

process::RunResult addTrack(const QStringList& args)
{
    return run(kApp + "/apps/ZelvoAddQTTrack", args);
}

// A file that cannot be opened reads as empty, so a comparison with the expected bytes fails in
// the test that asked for it.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate matters where a path is written again: without it the tail of a longer earlier data
// file could stay behind the new bytes. A short write counts as a failure.
bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Adds the options that keep ffprobe's messages down to errors and make it answer in JSON. Output
// that is not JSON gives an empty object, and lookups in that give empty arrays, empty strings or
// 0.
QJsonObject probe(const QString& path, const QStringList& what)
{
    const process::RunResult r = run(kApp + "/apps/ffprobe", QStringList{"-v", "error"} + what + QStringList{"-of", "json", path});
    return QJsonDocument::fromJson(r.standardOutput).object();
}

// The text streams' packets as "pts+duration:text", decoded by ffmpeg.
QString textPackets(const QString& path)
{
    // Times and texts come from two separate runs, ffprobe for the packets and ffmpeg for the
    // text, and are matched by position. This works because both read the same single text stream
    // in order.
    const QJsonObject packets = probe(path, {"-select_streams", "s", "-show_entries", "packet=pts,duration"});
    const process::RunResult srt =
        run(kApp + "/apps/ffmpeg", {"-v", "error", "-i", path, "-map", "0:s:0", "-f", "srt", "-"});
    // SRT output separates its blocks by an empty line and ends with one as well; SkipEmptyParts
    // drops the empty part that this would leave.
    const QStringList blocks = QString::fromUtf8(srt.standardOutput).split("\n\n", Qt::SkipEmptyParts);
    QStringList out;
    const QJsonArray list = packets.value("packets").toArray();
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject p = list[i].toObject();
        // The first two lines of an SRT block are its number and its time range, so the text
        // starts at section 2 and may itself have several lines. A packet without a block shows as
        // "?", so a mismatch is visible in the result.
        const QString text = i < blocks.size() ? blocks[i].section('\n', 2) : QString("?");
        // The text goes in last, so a percent sign followed by a digit in it is not taken for a
        // placeholder by a later arg().
        out << QString("%1+%2:%3").arg(p.value("pts").toInteger()).arg(p.value("duration").toInteger()).arg(text);
    }
    return out.join(" | ");
}

class AddTrackProgram : public ::testing::Test {
protected:
    // A movie of 15 s, its header before its data (the harder case: every chunk of
    // data moves when the header is taken out), with sound when asked.
    // Made once for the run's test processes; each test changes a copy of its own.
    void makeMovie(bool withSound, const QString& name = "talk 100%.mov")
    {
        // 15 frames a second for 15 seconds make the 225 frames that the tests later count with
        // decodedFrames.
        const QString pictures = QStringLiteral("testsrc=size=160x120:rate=15:duration=15");
        static const SharedMedia movies(
            QStringLiteral("orbette-add-track-test-media-%1"),
            {{"sound.mov", {"-f", "lavfi", "-i", pictures, "-f", "lavfi", "-i", "sine=duration=15", "-c:a", "aac",
                            "-c:v", "libx264", "-movflags", "faststart"}},
             {"silent.mov", {"-f", "lavfi", "-i", pictures, "-c:v", "libx264", "-movflags", "faststart"}}});
        movie = dir.filePath(name);
        // copy() gives back an empty string on success; anything else is shown as the reason for
        // the failure.
        const QString copied = movies.copy(withSound ? "sound.mov" : "silent.mov", movie);
        ASSERT_EQ(copied, QString()) << copied.toStdString();
    }
    // Returns void because ASSERT macros can be used only in functions that do. A failed ASSERT
    // leaves this function, not the test that called it.
    void writeData(const QByteArray& bytes)
    {
        data = dir.filePath("links.txt");
        ASSERT_TRUE(write(data, bytes));
    }
    // With -count_frames ffprobe really decodes the pictures instead of trusting the header, so
    // sample positions that went wrong when the movie was rewritten lower the count. ffprobe gives
    // the number as a JSON string, hence toString() before toInt(); a missing value counts as 0.
    int decodedFrames()
    {
        const QJsonObject o = probe(movie, {"-count_frames", "-select_streams", "v", "-show_entries",
                                            "stream=nb_read_frames"});
        return o.value("streams").toArray().at(0).toObject().value("nb_read_frames").toString().toInt();
    }
    // GoogleTest makes a new fixture object for each test, so every test has a folder of its own,
    // which is deleted with everything in it when the test ends.
    QTemporaryDir dir;
    QString movie, data;
};

TEST_F(AddTrackProgram, AddsADisabledHrefTrackWithTheTimesAndTexts)
{
    makeMovie(true);
    writeData("2000\r\n<http://example.com/a>T<frame>\r\n5000\r\nsecond link\r\n12000\r\nlast, no line break");
    const process::RunResult r = addTrack({movie, data, "href"});
    ASSERT_EQ(r.exitCode, 0) << r.standardOutput.toStdString() << r.standardError.toStdString();
    const QString out = QString::fromLocal8Bit(r.standardOutput);
    // The paths must come out unchanged, including the percent sign in the movie's default name,
    // which would suffer if the path were used as a format string.
    EXPECT_TRUE(out.startsWith("\nStarting To Add Your Movie Track.\n\nUsing Input Video:" + movie +
                               "\nUsing Input HREF Data File:" + data +
                               "\nHREF or Chapters Equals: href\nPlease Wait\n\nUsing HREF Track\n"))
        << out.toStdString();
    // ffmpeg wrote the movie with a time scale of 1000.
    EXPECT_TRUE(out.contains("\nGetMovieDuration Is 15000\nGetMovieTimeScale Is 1000\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("\nZero Event MyNewMediaTime is 0"));
    EXPECT_TRUE(out.contains("\nLAST ONE\n "));

    // At 1000 units a second the times equal the milliseconds. The last text runs from 12000 to
    // one unit before the end: 14999 − 12000 = 2999. The "end" sample does not appear, because the
    // track's visible range stops where it starts.
    EXPECT_EQ(textPackets(movie), "0+2000:begin | 2000+3000:<http://example.com/a>T<frame> | "
                                  "5000+7000:second link | 12000+2999:last, no line break");
    const QJsonArray streams =
        probe(movie, {"-show_entries", "stream=codec_type,codec_tag_string:stream_disposition=default"})
            .value("streams")
            .toArray();
    // The new track comes after the picture and sound tracks, so it is stream 2. A default
    // disposition of 0 shows that it is disabled, while the pictures keep theirs.
    ASSERT_EQ(streams.size(), 3);
    EXPECT_EQ(streams[2].toObject().value("codec_type").toString(), "subtitle");
    EXPECT_EQ(streams[2].toObject().value("codec_tag_string").toString(), "text");
    EXPECT_EQ(streams[2].toObject().value("disposition").toObject().value("default").toInt(), 0);
    EXPECT_EQ(streams[0].toObject().value("disposition").toObject().value("default").toInt(), 1);
    // The track's name, a "name" atom of 8 + 9 bytes.
    EXPECT_TRUE(contents(movie).contains(QByteArray("\0\0\0\x11nameHREFTrack", 17)));
    // Pictures and sound still play: every frame decodes.
    EXPECT_EQ(decodedFrames(), 225);
    // Decodes the whole movie and throws the result away. At this message level an intact movie
    // prints nothing, so any text on standard error is a failure.
    const process::RunResult decode = run(kApp + "/apps/ffmpeg", {"-v", "error", "-i", movie, "-f", "null", "-"});
    EXPECT_TRUE(decode.succeeded() && decode.standardError.isEmpty()) << decode.standardError.toStdString();
    // Nothing is left beside the movie.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"links.txt", QFileInfo(movie).fileName()}));
}

TEST_F(AddTrackProgram, ChaptersAreListedFromTheSoundTrack)
{
    makeMovie(true);
    writeData("500\nIntroduction\n4000\nZweites Kapitel \xc3\xa4\n9000\nEnd\n");
    const process::RunResult r = addTrack({movie, data, "chapter"});
    ASSERT_EQ(r.exitCode, 0) << r.standardOutput.toStdString() << r.standardError.toStdString();
    // "Added ChapterTrack" is printed without a line break of its own; the break comes from the
    // start of the duration message, so this one string also checks the order of the messages.
    EXPECT_TRUE(r.standardOutput.contains("\nUsing Chapter Track\nAdded ChapterTrack\nGetMovieDuration Is 15000"))
        << r.standardOutput.toStdString();
    EXPECT_FALSE(r.standardOutput.contains("Zero Event"));

    QStringList chapters;
    for (const QJsonValue& v : probe(movie, {"-show_chapters"}).value("chapters").toArray()) {
        const QJsonObject c = v.toObject();
        chapters << QString("%1-%2 %3").arg(c.value("start").toInteger()).arg(c.value("end").toInteger()).arg(
                        c.value("tags").toObject().value("title").toString());
    }
    // The first chapter starts at 0 whatever its time line says; the last ends one unit
    // before the movie does.
    EXPECT_EQ(chapters, QStringList({"0-4000 Introduction", "4000-9000 Zweites Kapitel \u00e4", "9000-14999 End"}));
    EXPECT_EQ(decodedFrames(), 225);
}

// ffprobe finds chapters through the reference from the sound track. Without sound there is none,
// so the chapter list is empty, yet the texts are still in the movie as packets: 3000 units, then
// 14999 − 3000 = 11999.
TEST_F(AddTrackProgram, ChaptersOfAMovieWithoutSoundAreATrackWithoutReference)
{
    makeMovie(false, "silent.mov");
    writeData("0\nOne\n3000\nTwo\n");
    const process::RunResult r = addTrack({movie, data, "chapter"});
    ASSERT_EQ(r.exitCode, 0) << r.standardOutput.toStdString() << r.standardError.toStdString();
    EXPECT_FALSE(r.standardOutput.contains("Added ChapterTrack"));
    EXPECT_TRUE(probe(movie, {"-show_chapters"}).value("chapters").toArray().isEmpty());
    EXPECT_EQ(textPackets(movie), "0+3000:One | 3000+11999:Two");
    EXPECT_EQ(decodedFrames(), 225);
}

TEST_F(AddTrackProgram, FailuresLeaveTheMovieAsItWas)
{
    makeMovie(true);
    // Taken before the first run and compared after each case, so a change shows up at the case
    // that caused it.
    const QByteArray before = contents(movie);
    struct Case {
        const char* name;
        QStringList args;
        QByteArray data;
        int exitCode;
        QString message;
    };
    const QString missing = dir.filePath("missing.txt");
    const QString notAMovie = dir.filePath("notes.mov");
    ASSERT_TRUE(write(notAMovie, "these are no pictures at all"));
    const QString dataPath = dir.filePath("d.txt");
    // Pipes are refused, never waited on.
    const QString pipe = dir.filePath("pipe.txt");
    ASSERT_TRUE(testsupport::makePipe(pipe));
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. The watchdog has to exist before the cases run, and its state is checked after
    // them.
    testsupport::PipeWatchdog watchdog(pipe, 5000);
    // The two timing cases differ in their message. With 6000 and then 3000 the failing pair is 1
    // of 0 to 2, so "LAST ONE" is not expected; with 16000 in a 15-second movie the last pair
    // itself fails, and the tool prints "LAST ONE" before the error.
    const QList<Case> cases = {
        {"mode in capitals", {movie, dataPath, "HREF"}, "0\nx\n", 2, "\nWrong Type Param\n"},
        {"missing data file", {movie, missing, "href"}, "", 1, "Could Not Open Data File"},
        {"times going back", {movie, dataPath, "href"}, "0\na\n6000\nb\n3000\nc\n", 1,
         "Could Not Add Text Samples To QuickTime2"},
        {"last time after the end", {movie, dataPath, "chapter"}, "0\na\n16000\nb\n", 1,
         "\nLAST ONE\n Could Not Add Text Samples To QuickTime2"},
        {"no movie", {notAMovie, dataPath, "href"}, "0\nx\n", 1, "Could Not Get NewMovieFromFile"},
        {"missing movie", {dir.filePath("gone.mov"), dataPath, "href"}, "0\nx\n", 1, "Could Not Get NewMovieFromFile"},
        {"a data file that is a pipe", {movie, pipe, "href"}, "", 1, "Could Not Open Data File"},
        {"a movie that is a pipe", {pipe, dataPath, "href"}, "0\nx\n", 1, "Could Not Get NewMovieFromFile"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(write(dataPath, c.data));
        const process::RunResult r = addTrack(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_TRUE(QString::fromLocal8Bit(r.standardOutput).contains(c.message)) << c.name << ": "
                                                                                 << r.standardOutput.toStdString();
        // Exit code 1 comes with a reason on standard error; a wrong command line, code 2, is
        // reported on standard output alone.
        if (c.exitCode == 1) {
            EXPECT_FALSE(r.standardError.trimmed().isEmpty()) << c.name;
        }
        EXPECT_EQ(contents(movie), before) << c.name;
    }
    EXPECT_EQ(contents(notAMovie), "these are no pictures at all");
    // The three are the movie, notes.mov and d.txt. QDir::Files does not list pipes, and the two
    // missing paths must not have been created.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    EXPECT_FALSE(watchdog.fired()) << "the program waited in open() for a writer of the pipe";

    // Tries none, two and four arguments around the required three. The whole output is compared,
    // which shows that the tool stops before it prints or opens any path.
    for (const QStringList& args : {QStringList{}, QStringList{movie, dataPath}, QStringList{movie, dataPath, "href", "x"}}) {
        const process::RunResult r = addTrack(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(QString::fromLocal8Bit(r.standardOutput),
                  "\nStarting To Add Your Movie Track.\n\nWrong Number of Params\n");
    }
}

} // namespace
