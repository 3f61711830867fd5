// The hinting program, run as the encoder runs it: one movie path, hinted in place.

#include "MovieHinter.h"

#include "Leftover.h"
#include "Process.h"
#include "ChildLimits.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the hinting program on small movies that ffmpeg makes, then checks its messages, the
// movie's streams as ffprobe lists them, and that no hidden file stays in the folder. The
// fixture's tests run once for each file extension, each with a fresh movie. One test calls
// MovieHinter directly instead, because it has to replace ffmpeg with a script, and the program
// offers no argument for that.
const QString kApp = QStringLiteral(ORBETTE_BUILD_APP_DIR);

// ORBETTE_APP_DIR goes into the child's options only, so the environment of the test process
// itself stays as it was.
process::RunResult run(const QString& program, const QStringList& args)
{
    process::RunOptions options;
    options.program = program;
    options.arguments = args;
    options.captureOutput = true;
    testsupport::boundByProgress(options);
    options.environment.insert("ORBETTE_APP_DIR", kApp);
    return process::runAndWait(options);
}

process::RunResult hintMovie(const QStringList& args)
{
    return run(kApp + "/apps/ZelvoQTHintMovie", args);
}

struct Streams {
    QStringList kinds; // "video:h264", "audio:aac", "data:rtp"
    QString brand;
};

// Hint tracks are data streams, for which the codec tag is the telling value and not the codec
// name. Tags and brands are padded with spaces to four characters, so "rtp " becomes "rtp" by
// trimming.
Streams probe(const QString& path)
{
    const process::RunResult r =
        run(kApp + "/apps/ffprobe", {"-v", "error", "-show_entries",
                                     "stream=codec_type,codec_name,codec_tag_string:format_tags=major_brand", "-of",
                                     "json", path});
    Streams s;
    const QJsonObject root = QJsonDocument::fromJson(r.standardOutput).object();
    for (const QJsonValue& v : root.value("streams").toArray()) {
        const QJsonObject o = v.toObject();
        const QString type = o.value("codec_type").toString();
        s.kinds << type + ":" + (type == "data" ? o.value("codec_tag_string").toString().trimmed()
                                                : o.value("codec_name").toString());
    }
    s.brand = root.value("format").toObject().value("tags").toObject().value("major_brand").toString().trimmed();
    return s;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class HintMovieTest : public ::testing::TestWithParam<const char*> {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can rely
    // on a complete movie being there.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The parameter is the file extension, from which ffmpeg chooses the container. The space
        // and the percent sign check that the path passes through unharmed.
        movie = dir.filePath(QString("my 100% clip.%1").arg(GetParam()));
        const process::RunResult made = run(
            kApp + "/apps/ffmpeg",
            {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=15:duration=1",
             "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-c:a", "aac", movie});
        ASSERT_TRUE(made.succeeded()) << made.standardError.toStdString();
    }
    QTemporaryDir dir;
    QString movie;
};

TEST_P(HintMovieTest, AddsHintTracksInPlaceAndKeepsTheKindOfMovie)
{
    // Has to be read before the first run, as hinting replaces the movie in place.
    const QString brand = probe(movie).brand;
    // The copy that a killed run left is taken away.
    const QString stale = leaveLeftover(movie);
    // Without a real leftover, the check below for hidden names would say nothing about the
    // removal of old copies.
    ASSERT_FALSE(stale.isEmpty());

    for (int pass = 0; pass < 2; ++pass) {
        const process::RunResult r = hintMovie({movie});
        ASSERT_EQ(r.exitCode, 0) << r.standardOutput.toStdString() << r.standardError.toStdString();
        const QString out = QString::fromLocal8Bit(r.standardOutput);
        EXPECT_TRUE(out.contains("Hinting Input Video:" + movie)) << out.toStdString();
        EXPECT_TRUE(out.contains("Movie Hinted"));
        // The temporary copy lies in the movie's own folder under a name that starts with a dot,
        // which is why hiddenNames can tell whether it is gone.
        EXPECT_TRUE(out.contains("\n Temp file is " + dir.path() + "/.")) << out.toStdString();
        EXPECT_EQ(hiddenNames(dir.path()), QStringList());

        // Hinting again renews the hint tracks instead of adding more.
        const Streams s = probe(movie);
        // One hint track for the pictures and one for the sound. Hinting that only added tracks
        // would show four data streams in the second pass.
        EXPECT_EQ(s.kinds.join(' '), "video:h264 audio:aac data:rtp data:rtp") << "pass " << pass;
        EXPECT_EQ(s.brand, brand);
    }
}

TEST_P(HintMovieTest, AFileThatIsNoMovieIsLeftAsItWas)
{
    // Overwrites the movie from SetUp, so the name still looks like a movie and only the contents
    // are wrong.
    QFile f(movie);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("not a movie at all");
    f.close();

    const process::RunResult r = hintMovie({movie});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.standardOutput.contains("Could Not Hint Movie"));
    EXPECT_FALSE(r.standardError.isEmpty());
    EXPECT_EQ(contents(movie), "not a movie at all");
    EXPECT_EQ(hiddenNames(dir.path()), QStringList());
}

// The last argument names the tests after their extension instead of a bare index; such names may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, HintMovieTest, ::testing::Values("mp4", "mov"),
                         [](const auto& info) { return std::string(info.param); });

TEST(MovieHinterFailure, AHintedCopyThatCannotReplaceTheMovieIsRemoved)
{
    // This ffmpeg writes the hinted copy (its last argument) and then puts a folder with
    // content where the movie was, so that the copy cannot be renamed over it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString movie = dir.filePath("clip.mov");
    QFile file(movie);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("movie");
    file.close();
    const QString fake = dir.filePath("fake-ffmpeg");
    QFile script(fake);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The empty loop leaves the last argument in "last", and ${last#file:} removes a leading
    // "file:" so that the shell can write to the plain path.
    script.write("#!/bin/sh\n"
                 "for last; do :; done\n"
                 "printf hinted > \"${last#file:}\"\n"
                 "rm -f \"$MOVIE\" && mkdir \"$MOVIE\" && touch \"$MOVIE/inside\"\n");
    // Must come before the script is run: Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The script learns the movie's path from the environment it inherits. The variable is removed
    // right after the call so that it does not reach later tests.
    qputenv("MOVIE", movie.toUtf8());

    MovieHinter::Options options;
    options.ffmpegProgram = fake;
    const MovieHinter::Result result = MovieHinter::hint(movie, options);
    qunsetenv("MOVIE");
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.errorText.contains("could not replace")) << result.errorText.toStdString();
    EXPECT_EQ(hiddenNames(dir.path()), QStringList()) << "the hinted copy or its lock stayed";
}

// The number of arguments is checked before any path is used, so the two names need not exist.
TEST(HintMovieCommandLine, WantsExactlyOneMovie)
{
    for (const QStringList& args : {QStringList{}, QStringList{"a.mov", "b.mov"}}) {
        const process::RunResult r = hintMovie(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(QString::fromLocal8Bit(r.standardOutput),
                  "\nStarting To Hint Your Movie.\n\nWrong Number of Params\n");
    }
}

TEST(HintMovieCommandLine, AMissingMovieFails)
{
    QTemporaryDir dir;
    const process::RunResult r = hintMovie({dir.filePath("missing.mov")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.standardError.contains("does not exist"));
}

} // namespace
