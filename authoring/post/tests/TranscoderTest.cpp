#include "DeadShare.h"
#include "DyingShareFolder.h"
#include "Deadline.h"
#include "FactsReading.h"
#include "ImportTranscoder.h"
#include "MediaProbe.h"
#include "PartialFile.h"
#include "PostTestSupport.h"
#include "SharedMedia.h"
#include "SlowStorage.h"
#include "SpecialFiles.h"
#include "TranscodeDialog.h"
#include "UserInput.h"
#include "WaitUntil.h"
#include "testing/ScriptedPrompter.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLineEdit>
#include <QList>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace {

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

TEST(ImportTranscoder, NamesTheOutputSoThatNothingIsOverwritten)
{
    QTemporaryDir media;
    ASSERT_TRUE(media.isValid());
    const QString m = media.path();
    EXPECT_EQ(ImportTranscoder::outputPath("/any/where/My Talk.final.mov", m), m + "/My Talk.final.avi");
    EXPECT_EQ(ImportTranscoder::outputPath("/any/where/clip", m), m + "/clip.avi");
    // A name the recordings use ("{index}.avi") is never taken, even while it is free.
    EXPECT_EQ(ImportTranscoder::outputPath("/cam/3.mov", m), m + "/3 (imported).avi");
    touch(m + "/talk.avi");
    EXPECT_EQ(ImportTranscoder::outputPath("/other/talk.wmv", m), m + "/talk (imported).avi");
    touch(m + "/talk (imported).avi");
    EXPECT_EQ(ImportTranscoder::outputPath("/other/talk.wmv", m), m + "/talk (imported 2).avi");
    // The source itself is never the output.
    EXPECT_EQ(ImportTranscoder::outputPath(m + "/talk.avi", m), m + "/talk (imported 2).avi");
}

// An imported MOV becomes an AVI in the media folder that lasts as long as the source,
// 320 x 240 in MPEG-4 v2 at 15 frames a second, and the source stays.
TEST(ImportTranscoder, ImportedMovBecomesAProjectAviOfTheSameLength)
{
    qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("My Talk.final.mov");
    ASSERT_EQ(makeClip(source, 3, {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}), QString());
    QDir(dir.path()).mkdir("media");
    const QString media = dir.filePath("media");
    auto* prompter = new ScriptedPrompter;
    auto previous = Prompter::install(std::unique_ptr<Prompter>(prompter));

    TranscodeDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Transcoder"));
    dialog.Init(source, media);
    dialog.DoTranscode();
    EXPECT_TRUE(prompter->prompts.isEmpty());
    EXPECT_EQ(dialog.transcodedFile, media + "/My Talk.final.avi");
    EXPECT_NEAR(probeDuration(dialog.transcodedFile), probeDuration(source), 0.1);
    EXPECT_EQ(probeVideo(dialog.transcodedFile, "codec_name"), QStringLiteral("msmpeg4v2"));
    EXPECT_EQ(probeVideo(dialog.transcodedFile, "width"), QStringLiteral("320"));
    EXPECT_EQ(probeVideo(dialog.transcodedFile, "r_frame_rate"), QStringLiteral("15/1"));
    EXPECT_TRUE(QFileInfo(source).isFile());
    EXPECT_EQ(QDir(media).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"My Talk.final.avi"})
        << "the partial file or its lock stayed";
    EXPECT_EQ(dialog.findChild<QLineEdit*>("bytesText")->text().toLongLong(), QFileInfo(dialog.transcodedFile).size());

    // The same source again: the first conversion is kept, the new one gets its own name.
    TranscodeDialog again;
    again.Init(source, media);
    again.DoTranscode();
    EXPECT_EQ(again.transcodedFile, media + "/My Talk.final (imported).avi");
    EXPECT_TRUE(QFileInfo(media + "/My Talk.final.avi").isFile());
    Prompter::install(std::move(previous));
}

// A clip for makeClips: `pictures` (a lavfi source: testPictures(), colourPictures()) with a
// tone, for `seconds`, in `codecs`.
struct ClipToMake {
    QString path;
    QString pictures;
    double seconds;
    QStringList codecs;
};

// makeClip's pictures.
QString testPictures()
{
    return QStringLiteral("testsrc=size=160x120:rate=25");
}

// Pictures of one colour, of makeClip's size and rate.
QString colourPictures(const char* colour)
{
    return QStringLiteral("color=c=%1:size=160x120:rate=25").arg(QLatin1String(colour));
}

// Makes clips as makeClip does, all in one run of ffmpeg: its start costs more than a small
// clip's encoding. Empty on success, else the reason.
QString makeClips(const QList<ClipToMake>& clips)
{
    QStringList pictures; // one input each, then the tone
    for (const ClipToMake& clip : clips) {
        if (!pictures.contains(clip.pictures))
            pictures << clip.pictures;
    }
    QStringList arguments{"-v", "error", "-nostdin", "-y"};
    for (const QString& source : pictures)
        arguments << "-f" << "lavfi" << "-i" << source;
    arguments << "-f" << "lavfi" << "-i" << "sine=sample_rate=44100";
    for (const ClipToMake& clip : clips) {
        arguments << "-map" << QStringLiteral("%1:v").arg(pictures.indexOf(clip.pictures)) << "-map"
                  << QStringLiteral("%1:a").arg(pictures.size()) << "-t" << QString::number(clip.seconds)
                  << clip.codecs << clip.path;
    }
    const process::RunResult r = runTool("ffmpeg", arguments);
    return r.succeeded() ? QString() : r.errorText + QString::fromUtf8(r.standardError);
}

// What one run of ffprobe tells of a file: its container's duration and its streams in turn.
// One start of ffprobe costs more than the asking, so a test asks it all at once.
struct ProbedFile {
    struct Stream {
        QString kind;       // codec_type: "video", "audio", ...
        QString codec;      // codec_name
        QString channels;   // "" but for sound
        QString framesRead; // nb_read_frames, when they were counted
    };
    double duration = -1; // -1 when ffprobe cannot tell
    QList<Stream> streams;
    QString failure; // why ffprobe told nothing, or ""

    // The kinds of the streams, as ffprobe lists them: "audio", "video,audio".
    QString kinds() const
    {
        if (!failure.isEmpty())
            return QStringLiteral("ffprobe failed: ") + failure;
        QStringList kinds;
        for (const Stream& stream : streams)
            kinds << stream.kind;
        return kinds.join(QLatin1Char(','));
    }
    // The first stream of a kind (an empty one when there is none), as -select_streams v:0 or a:0.
    Stream first(const QString& kind) const
    {
        for (const Stream& stream : streams) {
            if (stream.kind == kind)
                return stream;
        }
        return {};
    }
};

// countFrames: decodes every stream to count its frames (framesRead).
ProbedFile probeFile(const QString& path, bool countFrames = false)
{
    QStringList arguments{"-v", "error"};
    if (countFrames)
        arguments << "-count_frames";
    arguments << "-show_entries"
              << "format=duration:stream=codec_type,codec_name,channels,nb_read_frames"
              << "-of" << "json" << path;
    const process::RunResult r = runTool("ffprobe", arguments);
    ProbedFile probed;
    QJsonParseError parsing;
    const QJsonDocument document = QJsonDocument::fromJson(r.standardOutput, &parsing);
    if (!r.succeeded() || parsing.error != QJsonParseError::NoError || !document.isObject()) {
        probed.failure = r.errorText + QString::fromUtf8(r.standardError) + parsing.errorString();
        return probed;
    }
    const QJsonObject root = document.object();
    bool ok = false;
    const double duration = root.value("format").toObject().value("duration").toString().toDouble(&ok);
    if (ok)
        probed.duration = duration;
    // Numbers and texts alike, as ffprobe's plain output writes them; "" when absent.
    const auto text = [](const QJsonValue& value) {
        return value.isUndefined() ? QString() : value.toVariant().toString();
    };
    for (const QJsonValue& value : root.value("streams").toArray()) {
        const QJsonObject stream = value.toObject();
        probed.streams.append({stream.value("codec_type").toString(), stream.value("codec_name").toString(),
                               text(stream.value("channels")), text(stream.value("nb_read_frames"))});
    }
    return probed;
}

// ffmpeg's arguments for an output that writes a digest of the sound packets of its input
// `input` as they are stored (copied, not decoded) to `file`.
QStringList soundDigestOutput(int input, const QString& file)
{
    return {"-map", QStringLiteral("%1:a").arg(input), "-c", "copy", "-f", "streamhash", "-hash", "md5", file};
}

// The digest that such an output wrote of `source`. When the run failed, a text that names the
// source, so that the digests of two files that could not be read never match.
QString writtenSoundDigest(const process::RunResult& r, const QString& file, const QString& source)
{
    QFile written(file);
    if (!r.succeeded() || !written.open(QIODevice::ReadOnly))
        return QStringLiteral("no sound read from %1: %2%3")
            .arg(source, r.errorText, QString::fromUtf8(r.standardError));
    return QString::fromUtf8(written.readAll()).trimmed().section(QLatin1Char('='), 1);
}

// The digests of the sound packets of files as they are stored, one a file, read in one run of ffmpeg.
QStringList soundDigests(const QStringList& paths)
{
    QTemporaryDir digests;
    QStringList arguments{"-v", "error"};
    for (const QString& path : paths)
        arguments << "-i" << path;
    for (int k = 0; k < paths.size(); ++k)
        arguments << soundDigestOutput(k, digests.filePath(QString::number(k)));
    const process::RunResult r = runTool("ffmpeg", arguments);
    QStringList sounds;
    for (int k = 0; k < paths.size(); ++k)
        sounds << writtenSoundDigest(r, digests.filePath(QString::number(k)), paths[k]);
    return sounds;
}

// A file's sound read in one run of ffmpeg: the digest of its packets as they are stored, and
// what ffmpeg says while decoding every packet ("" when all decode).
struct ReadSound {
    QString digest;
    std::string decodeErrors;
};

ReadSound readSound(const QString& path)
{
    QTemporaryDir digests;
    const QString digest = digests.filePath("sound");
    const process::RunResult r =
        runTool("ffmpeg", QStringList{"-v", "error", "-i", path, "-map", "0:a", "-f", "null", "-"}
                              + soundDigestOutput(0, digest));
    return {writtenSoundDigest(r, digest, path),
            r.succeeded() ? r.standardError.trimmed().toStdString() : r.errorText.toStdString()};
}

// Sound is copied into the AVI where AVI holds it, and converted to MP3 where it does not:
// Opus (browser screen recorders and phones write WebM with it), Vorbis (whose AVI tag only
// ffmpeg knows), FLAC (which ffmpeg writes into AVI but cannot decode from there), ALAC and
// cameras' big-endian PCM (which ffmpeg refuses in AVI). Every import plays as long as its
// source, and every sound packet decodes.
TEST(ImportTranscoder, SoundThatAviCannotHoldIsConverted)
{
    qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("media"));
    const QString media = dir.filePath("media");
    const struct {
        const char* name;
        const char* file;
        QStringList codecs;
        const char* sound; // the import's sound codec
        bool copied;
    } cases[] = {
        {"a browser's recording: WebM with Opus", "screen.webm", {"-c:v", "libvpx", "-b:v", "300k", "-c:a", "libopus"},
         "mp3", false},
        {"WebM with Vorbis", "vorbis.webm", {"-c:v", "libvpx", "-b:v", "300k", "-c:a", "libvorbis"}, "mp3", false},
        {"a phone's MP4 with AAC", "phone.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}, "aac", true},
        {"a camera's QuickTime with big-endian PCM", "camera.mov", {"-c:v", "mjpeg", "-c:a", "pcm_s16be"}, "mp3",
         false},
        {"QuickTime with ALAC", "memo.mov", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "alac"}, "mp3", false},
        {"Matroska with FLAC", "flac.mkv", {"-c:v", "mpeg4", "-c:a", "flac"}, "mp3", false},
        {"Matroska with MP3", "mp3.mkv", {"-c:v", "mpeg4", "-c:a", "libmp3lame", "-b:a", "96k"}, "mp3", true},
        {"AVI with PCM", "pcm.avi", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}, "pcm_s16le", true},
    };
    // The sources are made in one run of ffmpeg, and their sound read in another.
    QList<ClipToMake> clips;
    for (const auto& c : cases)
        clips.append({dir.filePath(QLatin1String(c.file)), testPictures(), 1, c.codecs});
    ASSERT_EQ(makeClips(clips), QString());
    QStringList sources;
    for (const ClipToMake& clip : clips)
        sources << clip.path;
    const QStringList sourceSounds = soundDigests(sources);
    Deadline deadline;
    for (qsizetype k = 0; k < sources.size(); ++k) {
        const auto& c = cases[k];
        const QString& source = sources[k];
        SCOPED_TRACE(c.name);
        deadline.step(std::string("importing ") + c.name, 120);
        const ImportTranscoder::Result imported =
            ImportTranscoder::run(source, ImportTranscoder::outputPath(source, media));
        EXPECT_TRUE(imported.ok()) << imported.errorText.toStdString();
        if (!imported.ok())
            continue;
        const ProbedFile probed = probeFile(imported.file);
        EXPECT_EQ(probed.first("video").codec, QStringLiteral("msmpeg4v2"));
        EXPECT_EQ(probed.first("audio").codec.toStdString(), c.sound);
        const ReadSound sound = readSound(imported.file);
        EXPECT_EQ(sound.digest == sourceSounds[k], c.copied) << sound.digest.toStdString() << " against "
                                                              << sourceSounds[k].toStdString();
        EXPECT_EQ(sound.decodeErrors, "");
        EXPECT_NEAR(probed.duration, probeDuration(source), 0.1);
    }
    deadline.done();
    EXPECT_EQ(QDir(media).entryList({".*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
        << "a partial file or its lock stayed";
}

// What ffprobe lists of each stream of a file, in turn: "entries" of -show_entries, one line
// each ("video,1" for codec_type and attached_pic).
QString probeStreams(const QString& path, const char* entries)
{
    const process::RunResult r = runTool("ffprobe", {"-v", "error", "-show_entries", QLatin1String(entries), "-of",
                                                     "csv=p=0", path});
    return QString::fromUtf8(r.standardOutput).trimmed().replace(QLatin1Char('\n'), QLatin1Char(';'));
}

// Puts the cover picture of the MP4 at `path` (kept in the movie's user data, which ffmpeg
// writes after the tracks) before its tracks, as other programs write it: a reader then
// finds the cover as the first stream, before the movie's pictures. The boxes keep their
// sizes, so that nothing else moves.
bool putCoverFirst(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const auto sizeAt = [&bytes](qsizetype at) { return qsizetype(qFromBigEndian<quint32>(bytes.constData() + at)); };
    for (qsizetype at = 0; at + 8 <= bytes.size();) {
        const qsizetype size = sizeAt(at);
        if (size < 8 || at + size > bytes.size())
            return false;
        if (bytes.mid(at + 4, 4) == "moov") {
            QByteArray first; // the movie's header, then its user data
            QByteArray rest;
            for (qsizetype child = at + 8; child < at + size;) {
                const qsizetype length = child + 8 <= at + size ? sizeAt(child) : 0;
                if (length < 8 || child + length > at + size)
                    return false;
                const QByteArray type = bytes.mid(child + 4, 4);
                (type == "mvhd" || type == "udta" ? first : rest) += bytes.mid(child, length);
                child += length;
            }
            bytes.replace(at + 8, size - 8, first + rest);
            return file.seek(0) && file.write(bytes) == bytes.size();
        }
        at += size;
    }
    return false;
}

// The conversion holds the streams that the source's facts describe, and only those. A sound
// file with a cover picture (an MP3 whose tag holds one) holds sound: it becomes an AVI of its
// sound alone, copied, whether the cover is a valid picture of 600 x 600, which is not turned
// into pictures beside the sound, or a damaged one, which is never decoded. A movie with two
// sound streams is converted with its first, whose facts were read and which a render plays
// (ffmpeg alone would take the other, marked as the default and with more channels). A movie
// whose cover picture is its first stream is converted with its pictures, not its cover.
TEST(ImportTranscoder, ConvertsTheStreamsItsFactsDescribe)
{
    qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("media"));
    const QString media = dir.filePath("media");
    const QString cover = dir.filePath("cover.png");
    ASSERT_TRUE(runTool("ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=c=green:size=600x600",
                                   "-frames:v", "1", cover})
                    .succeeded());
    const QString song = dir.filePath("song.mp3");
    ASSERT_TRUE(runTool("ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-t", "2", "-i", "sine=sample_rate=44100",
                                   "-i", cover, "-map", "0", "-map", "1", "-c:a", "libmp3lame", "-b:a", "96k", "-c:v",
                                   "copy", "-disposition:v", "attached_pic", "-id3v2_version", "3", song})
                    .succeeded());
    const ProbedFile songProbed = probeFile(song);
    ASSERT_EQ(songProbed.kinds(), QStringLiteral("audio,video"));
    // The same song whose cover's picture data claims 2 GB: ffmpeg cannot decode it.
    const QString damaged = dir.filePath("damaged.mp3");
    {
        QFile in(song);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        const qsizetype data = bytes.indexOf("IDAT");
        ASSERT_GE(data, 4);
        bytes.replace(data - 4, 4, QByteArray("\x7f\xff\xff\xf0", 4));
        QFile out(damaged);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    }
    for (const QString& source : {song, damaged}) {
        SCOPED_TRACE(source.toStdString());
        const ImportTranscoder::Result imported =
            ImportTranscoder::run(source, ImportTranscoder::outputPath(source, media));
        EXPECT_TRUE(imported.ok()) << imported.errorText.toStdString();
        if (!imported.ok())
            continue;
        const ProbedFile probed = probeFile(imported.file);
        EXPECT_EQ(probed.kinds(), QStringLiteral("audio"));
        const QStringList sounds = soundDigests({imported.file, source});
        EXPECT_EQ(sounds.value(0), sounds.value(1));
        EXPECT_NEAR(probed.duration, songProbed.duration, 0.1);
    }

    const QString movie = dir.filePath("two sounds.mkv");
    ASSERT_TRUE(runTool("ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f",
                                   "lavfi", "-i", "sine=sample_rate=44100", "-f", "lavfi", "-i",
                                   "sine=sample_rate=44100:frequency=880", "-filter_complex", "[2:a]aformat=channel_layouts=stereo[s]",
                                   "-map", "0:v", "-map", "1:a", "-map", "[s]", "-t", "1", "-c:v", "mpeg4", "-c:a",
                                   "libmp3lame", "-disposition:a:0", "0", "-disposition:a:1", "default", movie})
                    .succeeded());
    const ImportTranscoder::Result imported = ImportTranscoder::run(movie, ImportTranscoder::outputPath(movie, media));
    ASSERT_TRUE(imported.ok()) << imported.errorText.toStdString();
    const ProbedFile probed = probeFile(imported.file);
    EXPECT_EQ(probed.kinds(), QStringLiteral("video,audio"));
    EXPECT_EQ(probed.first("audio").channels, QStringLiteral("1"));

    // A movie whose cover picture comes first, before its pictures: the conversion holds the
    // movie's second of pictures (15 at 15 fps), not its cover's one.
    const QString covered = dir.filePath("covered.mp4");
    ASSERT_TRUE(runTool("ffmpeg", {"-v", "error", "-nostdin", "-i", cover, "-f", "lavfi", "-i",
                                   "testsrc=size=160x120:rate=25", "-map", "0", "-map", "1", "-t", "1", "-c:v:0", "png",
                                   "-c:v:1", "mpeg4", "-disposition:v:0", "attached_pic", covered})
                    .succeeded());
    ASSERT_TRUE(putCoverFirst(covered));
    ASSERT_EQ(probeStreams(covered, "stream=codec_type:stream_disposition=attached_pic"),
              QStringLiteral("video,1;video,0"));
    const ImportTranscoder::Result movieImported =
        ImportTranscoder::run(covered, ImportTranscoder::outputPath(covered, media));
    ASSERT_TRUE(movieImported.ok()) << movieImported.errorText.toStdString();
    const ProbedFile movieProbed = probeFile(movieImported.file, true);
    EXPECT_EQ(movieProbed.kinds(), QStringLiteral("video"));
    EXPECT_NEAR(movieProbed.first("video").framesRead.toInt(), 15, 2);
    EXPECT_NEAR(movieProbed.duration, 1.0, 0.1);
}

TEST(ImportTranscoder, UnreadableSourceFailsWithItsReasonAndLeavesNothing)
{
    qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("broken.mov");
    touch(source);
    auto* prompter = new ScriptedPrompter;
    auto previous = Prompter::install(std::unique_ptr<Prompter>(prompter));
    TranscodeDialog dialog;
    dialog.Init(source, dir.path());
    dialog.DoTranscode();
    EXPECT_EQ(dialog.transcodedFile, QString());
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_TRUE(prompter->prompts.front().text.startsWith("broken.mov could not be converted: "));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("broken.avi")));
    EXPECT_EQ(QDir(dir.path()).entryList({".broken*"}, QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(QFileInfo(source).isFile());
    Prompter::install(std::move(previous));
}

// A file that would make the import read other files (a playlist named as a movie, naming a
// pipe) or read for minutes (a sound file followed by a gigabyte of zeros) is refused with
// the reason, which names it, within seconds; and the next import works.
TEST(ImportTranscoder, FilesThatNameOthersOrNeverEndAreRefusedAndTheImportStaysUsable)
{
    qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir("media");
    const QString media = dir.filePath("media");
    const QString pipe = dir.filePath("take.avi");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString playlist = dir.filePath("playlist.mp4");
    {
        QFile f(playlist);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n" + QFile::encodeName(pipe) + "\n#EXT-X-ENDLIST\n");
    }
    const QString zeros = dir.filePath("zeros.wav");
    ASSERT_EQ(makeClip(zeros, 1, {"-vn", "-c:a", "pcm_s16le"}), QString());
    {
        QFile f(zeros);
        ASSERT_TRUE(f.resize(qint64(1) << 30));
    }
    const QString good = dir.filePath("good.mov");
    ASSERT_EQ(makeClip(good, 1, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}), QString());
    struct Refused {
        QString source;
        const char* reason;
    };
    const Refused cases[] = {
        {playlist, "its kind (\"hls\") reads other files or addresses, which is not done here"},
        {zeros, "no picture or sound was found in 64 MB of it"},
    };
    auto* prompter = new ScriptedPrompter;
    auto previous = Prompter::install(std::unique_ptr<Prompter>(prompter));
    Deadline deadline;
    for (const Refused& c : cases) {
        deadline.step("importing " + c.source.toStdString(), 120);
        prompter->prompts.clear();
        TranscodeDialog dialog;
        dialog.Init(c.source, media);
        dialog.DoTranscode();
        EXPECT_EQ(dialog.transcodedFile, QString());
        ASSERT_EQ(prompter->prompts.size(), 1);
        EXPECT_EQ(prompter->prompts.front().text,
                  QStringLiteral("%1 could not be converted: cannot read \"%2\": %3")
                      .arg(QFileInfo(c.source).fileName(), c.source, QLatin1String(c.reason)));
    }
    deadline.step("importing a movie after them", 120);
    prompter->prompts.clear();
    TranscodeDialog dialog;
    dialog.Init(good, media);
    dialog.DoTranscode();
    deadline.done();
    EXPECT_TRUE(prompter->prompts.isEmpty());
    EXPECT_EQ(dialog.transcodedFile, media + "/good.avi");
    EXPECT_EQ(QDir(media).entryList(QDir::Files | QDir::Hidden), QStringList {"good.avi"});
    Prompter::install(std::move(previous));
}

// What one run of ffmpeg reads of a file: the colour of its first picture, averaged ("r g b"),
// and the digest of its sound packets as they are stored.
struct PicturesAndSound {
    std::string colour;
    QString sound;
};

PicturesAndSound readPicturesAndSound(const QString& path)
{
    QTemporaryDir digests;
    const QString digest = digests.filePath("sound");
    const process::RunResult r =
        runTool("ffmpeg", QStringList{"-v", "error", "-i", path, "-frames:v", "1", "-vf", "scale=1:1", "-f", "rawvideo",
                                      "-pix_fmt", "rgb24", "-"}
                              + soundDigestOutput(0, digest));
    PicturesAndSound read{{}, writtenSoundDigest(r, digest, path)};
    if (!r.succeeded() || r.standardOutput.size() != 3) {
        read.colour = "no picture: " + r.standardError.toStdString();
        return read;
    }
    const auto level = [&](int k) { return std::to_string(int(quint8(r.standardOutput[k])) / 32 * 32); };
    read.colour = level(0) + " " + level(1) + " " + level(2);
    return read;
}

// A source replaced, while it is read (before ffprobe looks at its sound) or once the
// conversion starts, by another file (renamed over it: longer, of another colour, or with sound
// that AVI cannot hold), by a pipe that no program writes, or by a playlist that names such a
// pipe or another file: each program reads the file as it was opened, so nothing waits on the
// pipe, nothing else is read, and the file converted is the file read, with its length, its
// pictures and its sound.
TEST(ImportTranscoder, ASourceReplacedAfterItWasReadIsNeverFollowed)
{
    qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir("media");
    const QString media = dir.filePath("media");
    const QString pipe = dir.filePath("take.ts");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString other = dir.filePath("other.mov");
    const QString blue = dir.filePath("blue.mp4");
    const QString opus = dir.filePath("blue opus.mkv");
    // Each round's source is a copy of this one, read once.
    const QString redClip = dir.filePath("red.mp4");
    ASSERT_EQ(makeClips({{other, testPictures(), 1, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}},
                         {blue, colourPictures("blue"), 4, {"-c:v", "mpeg4", "-c:a", "aac"}},
                         {opus, colourPictures("blue"), 4, {"-c:v", "mpeg4", "-c:a", "libopus"}},
                         {redClip, colourPictures("red"), 2, {"-c:v", "mpeg4", "-c:a", "aac"}}}),
              QString());
    const std::string red = "224 0 0";
    const PicturesAndSound redRead = readPicturesAndSound(redClip);
    ASSERT_EQ(redRead.colour, red);
    const QString sound = redRead.sound;
    const double seconds = probeDuration(redClip);
    QByteArray redBytes;
    {
        QFile f(redClip);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        redBytes = f.readAll();
    }
    enum class By { AnotherFile, AFileWithOpus, Pipe, PlaylistNamingAPipe, PlaylistNamingAnotherFile };
    const struct {
        By by;
        const char* name;
    } replacements[] = {
        {By::AnotherFile, "another file renamed over it"},
        {By::AFileWithOpus, "another file with Opus sound renamed over it"},
        {By::Pipe, "a pipe"},
        {By::PlaylistNamingAPipe, "a playlist naming a pipe"},
        {By::PlaylistNamingAnotherFile, "a playlist naming another file"},
    };
    for (const bool onceConverting : {false, true}) {
        for (const auto& replacement : replacements) {
            const By by = replacement.by;
            SCOPED_TRACE(std::string(onceConverting ? "once the conversion starts, by " : "while read, by ")
                         + replacement.name);
            const QString source = dir.filePath(QStringLiteral("talk %1 %2.mp4").arg(onceConverting).arg(int(by)));
            ASSERT_TRUE(QFile::copy(redClip, source));
            {
                QFile f(source);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                ASSERT_TRUE(f.readAll() == redBytes) << "the source is not the red clip";
            }
            bool swapped = false;
            const auto swap = [&] {
                if (swapped)
                    return;
                swapped = true;
                ASSERT_TRUE(QFile::rename(source, source + ".kept"));
                if (by == By::AnotherFile || by == By::AFileWithOpus) {
                    ASSERT_TRUE(QFile::copy(by == By::AnotherFile ? blue : opus, source));
                    return;
                }
                if (by == By::Pipe) {
                    ASSERT_EQ(mkfifo(QFile::encodeName(source).constData(), 0600), 0);
                    return;
                }
                QFile f(source);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(by == By::PlaylistNamingAPipe
                            ? "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nfile:" + QFile::encodeName(pipe)
                                  + "\n#EXT-X-ENDLIST\n"
                            : "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nfile:" + QFile::encodeName(other)
                                  + "\n#EXT-X-ENDLIST\n");
            };
            const testsupport::PipeWatchdog watchdog(by == By::Pipe ? source : pipe, 20000);
            Deadline deadline;
            deadline.step("importing a source replaced after it was read", 60);
            QElapsedTimer clock;
            clock.start();
            const ImportTranscoder::Result result = ImportTranscoder::run(
                source, ImportTranscoder::outputPath(source, media), {},
                [&](const QString&) {
                    if (onceConverting)
                        swap();
                },
                [&](qint64 bytesRead, qint64) {
                    if (!onceConverting && bytesRead > 0)
                        swap();
                });
            deadline.done();
            EXPECT_TRUE(swapped);
            EXPECT_FALSE(watchdog.fired()) << "a program waited on the pipe";
            EXPECT_LT(clock.elapsed(), 20000);
            EXPECT_TRUE(result.ok()) << result.errorText.toStdString();
            if (!result.ok())
                continue;
            EXPECT_NEAR(probeDuration(result.file), seconds, 0.1) << "not the file that was read";
            const PicturesAndSound read = readPicturesAndSound(result.file);
            EXPECT_EQ(read.colour, red) << "not the pictures of the file that was read";
            EXPECT_EQ(read.sound, sound) << "not the sound of the file that was read";
            EXPECT_EQ(QDir(media).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(result.file).fileName()});
            QFile::remove(result.file);
        }
    }
}

// Input made to the conversion window as a user makes it (queued): Cancel, Escape, the
// close box, Return and Space.
enum class DialogInput { Cancel, EscapeKey, Close, ReturnKey, SpaceKey };

void makeInput(TranscodeDialog& dialog, DialogInput input)
{
    namespace ui = testsupport::userinput;
    switch (input) {
    case DialogInput::Cancel:
        ui::click(dialog.findChild<QPushButton*>("cancelCmd"));
        break;
    case DialogInput::EscapeKey:
        ui::key(&dialog, Qt::Key_Escape);
        break;
    case DialogInput::Close:
        ui::closeWindow(&dialog);
        break;
    case DialogInput::ReturnKey:
        ui::key(&dialog, Qt::Key_Return);
        break;
    case DialogInput::SpaceKey:
        ui::key(&dialog, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        break;
    }
}

// While the file is converted the window is the one that takes input: its Cancel, Escape
// and close box stop ffmpeg and leave nothing behind; Return and Space typed into it (the
// user was typing as it came up) stop nothing; the other windows refuse clicks.
TEST(ImportTranscoder, TheWindowsCancelStopsTheConversionAndTheOtherWindowsWait)
{
    namespace ui = testsupport::userinput;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("talk.mov");
    ASSERT_EQ(makeClip(source, 2, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}), QString());
    QDir(dir.path()).mkdir("media");
    const QString media = dir.filePath("media");
    HeldApplicationFolder app(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    HeldProgram& ffmpeg = *app.ffmpeg;
    auto* prompter = new ScriptedPrompter;
    auto previous = Prompter::install(std::unique_ptr<Prompter>(prompter));
    // The window the conversion was asked from.
    QWidget owner;
    auto* button = new QPushButton(QStringLiteral("Act"), &owner);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    owner.resize(200, 100);
    owner.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return owner.windowHandle() && owner.isVisible(); }, 10000));

    const struct {
        const char* name;
        std::optional<DialogInput> target; // none: a click on the other window
        bool stops;
    } rows[] = {
        {"a click on the window it was asked from", std::nullopt, false},
        {"Cancel", DialogInput::Cancel, true},
        {"Escape", DialogInput::EscapeKey, true},
        {"the close box", DialogInput::Close, true},
        {"Return", DialogInput::ReturnKey, false},
        {"Space", DialogInput::SpaceKey, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const bool stops = row.stops;
        prompter->prompts.clear();
        clicks = 0;
        TranscodeDialog dialog(&owner);
        dialog.Init(source, media);
        const auto input = [&] {
            if (row.target)
                makeInput(dialog, *row.target);
            else
                ui::click(button);
        };
        // Keys go to the window once it has the keyboard.
        const HeldInput seen = inputWhileHeld(ffmpeg, [&] { dialog.exec(); }, input, stops,
                                              [&] { return !row.target || QApplication::activeWindow() == &dialog; });

        ASSERT_TRUE(seen.made) << "the input was not made during the conversion";
        EXPECT_GT(seen.depth, 0) << "the conversion waits by other means than the one wait";
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(ffmpeg.noneRunning()) << "ffmpeg outlived the conversion";
        EXPECT_TRUE(prompter->prompts.isEmpty());
        EXPECT_EQ(clicks, 0) << "the other window took the click";
        EXPECT_EQ(dialog.cancelled(), stops);
        if (stops) {
            EXPECT_EQ(dialog.transcodedFile, QString());
            EXPECT_EQ(QDir(media).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        } else {
            EXPECT_EQ(dialog.transcodedFile, media + "/talk.avi");
            QFile::remove(dialog.transcodedFile);
        }
    }
    Prompter::install(std::move(previous));
}

// An import whose source is read through storage of the test's choosing: a folder with a
// media folder, and a prompter that answers the messages.
class ImportOverSlowStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("media"));
        previous = Prompter::install(std::unique_ptr<Prompter>(prompter));
    }
    void TearDown() override
    {
        FactsReading::setStorage({});
        Prompter::install(std::move(previous));
    }
    // A transport stream of its own, which no reading has seen (a copy of the run's, made once
    // for its test processes): it states no length, so its reading goes through the whole of
    // it (about 1 MB).
    QString unreadStream(const QString& name)
    {
        static const SharedMedia stream(
            QStringLiteral("orbette-import-test-media-%1"),
            {{"talk.ts", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                          "sine=sample_rate=44100", "-t", "4", "-c:v", "mpeg2video", "-b:v", "2M", "-minrate", "2M",
                          "-maxrate", "2M", "-bufsize", "1M", "-c:a", "mp2"}}});
        const QString source = dir.filePath(name);
        const QString error = stream.copy(QStringLiteral("talk.ts"), source);
        EXPECT_EQ(error, QString()) << error.toStdString();
        return error.isEmpty() ? source : QString();
    }
    QProgressBar* barOf(TranscodeDialog& dialog) { return dialog.findChild<QProgressBar*>("progress"); }

    QTemporaryDir dir;
    const QString media = dir.filePath("media");
    ScriptedPrompter* prompter = new ScriptedPrompter;
    std::unique_ptr<Prompter> previous;
};

// The source is read on a thread of its own: while its storage does not answer, the window
// repaints, its timers run and its bar says that the file is being read; Cancel, Escape
// and the close box end the reading within moments, before any ffmpeg starts, and leave
// nothing.
TEST_F(ImportOverSlowStorage, TheWindowAnswersWhileTheSourceIsReadAndItsCancelEndsTheReading)
{
    using Pace = testsupport::SlowStorage::Pace;
    HeldApplicationFolder app(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    HeldProgram& ffmpeg = *app.ffmpeg;
    const struct {
        const char* name;
        DialogInput target;
        Pace pace; // StopsAfter: once the reading has begun; Dead: before the file is opened
    } rows[] = {
        {"Cancel", DialogInput::Cancel, Pace::StopsAfter},
        {"Escape", DialogInput::EscapeKey, Pace::StopsAfter},
        {"the close box", DialogInput::Close, Pace::StopsAfter},
        {"Cancel, the share dead before the reading", DialogInput::Cancel, Pace::Dead},
        {"the close box, the share dead before the reading", DialogInput::Close, Pace::Dead},
    };
    Deadline deadline;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        prompter->prompts.clear();
        const QString source = unreadStream(QStringLiteral("talk %1 %2.ts").arg(int(row.target)).arg(int(row.pace)));
        ASSERT_FALSE(source.isEmpty());
        testsupport::SlowStorage storage(row.pace, 4096);
        FactsReading::setStorage(storage.function(), storage.opening());
        TranscodeDialog dialog;
        dialog.Init(source, media);
        QProgressBar* bar = barOf(dialog);
        ASSERT_NE(bar, nullptr);
        QString shown;
        deadline.step(std::string(row.name) + " while the source is read", 60);
        const testsupport::StalledInput seen = testsupport::inputWhileStalled(
            storage, [&] { dialog.exec(); }, [&]() -> QWidget* { return dialog.isVisible() ? bar : nullptr; },
            [&](QWidget*) {
                shown = bar->text();
                makeInput(dialog, row.target);
            });
        deadline.done();
        storage.release();

        ASSERT_TRUE(testsupport::answeredAndEndedSoon(seen));
        EXPECT_TRUE(shown.startsWith("Reading the file: ")) << shown.toStdString();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.transcodedFile, QString());
        EXPECT_TRUE(dialog.cancelled());
        EXPECT_TRUE(prompter->prompts.isEmpty()) << "a cancel is no failure to report";
        EXPECT_TRUE(ffmpeg.runs().isEmpty()) << "ffmpeg started after the cancel";
        EXPECT_EQ(QDir(media).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
}

// Quitting the program while the import reads a source whose share answers nothing, not even
// its opening, ends the import at once, as a cancel: nothing waits for the storage, no ffmpeg
// starts and nothing is left.
TEST_F(ImportOverSlowStorage, QuittingWhileADeadShareIsReadEndsTheImportAtOnce)
{
    HeldApplicationFolder app(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    const QString source = unreadStream(QStringLiteral("talk.ts"));
    ASSERT_FALSE(source.isEmpty());
    testsupport::SlowStorage storage(testsupport::SlowStorage::Pace::Dead);
    FactsReading::setStorage(storage.function(), storage.opening());
    QElapsedTimer quitting;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!quitting.isValid() && storage.holdsBack()) {
            quitting.start();
            QCoreApplication::exit(0);
        }
    });
    watch.start(10);
    Deadline deadline;
    deadline.step("quitting while a dead share is read", 60);
    // The import runs from the application's own loop, which the quitting ends as well.
    ImportTranscoder::Result result;
    QTimer::singleShot(0, [&] {
        result = ImportTranscoder::run(source, ImportTranscoder::outputPath(source, media));
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    deadline.done();
    watch.stop();
    ASSERT_TRUE(quitting.isValid()) << "the storage was never asked";
    EXPECT_LT(quitting.elapsed(), 2000) << "the import waited for the storage";
    EXPECT_TRUE(storage.holdsBack()) << "the storage answered";
    storage.release();
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.errorText, QString());
    EXPECT_TRUE(app.ffmpeg->runs().isEmpty());
    EXPECT_EQ(QDir(media).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// A Cancel pressed while the conversion's ffmpeg waits on a share that died (it cannot end:
// the kernel waits for the share's answer) ends the import within moments, as a cancel, and
// leaves nothing in the media folder; the ffmpeg ends once the share answers.
TEST_F(ImportOverSlowStorage, CancelWhileTheConversionWaitsOnADeadShareEndsTheImportInMoments)
{
    HeldApplicationFolder app(QStringLiteral(ORBETTE_BUILD_APP_DIR));
    app.ffmpeg->release();
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    const QString made = unreadStream(QStringLiteral("talk.ts"));
    ASSERT_FALSE(made.isEmpty());
    ASSERT_TRUE(QFile::copy(made, served.filePath(QStringLiteral("talk.ts"))));
    // Slow enough for the conversion to be under way when the share dies.
    share.answer(served.path(), 30);
    const QString source = share.filePath(QStringLiteral("talk.ts"));
    bool converting = false;
    int readsWhenConverting = 0;
    QElapsedTimer died;
    QElapsedTimer pressed;
    const auto cancel = [&] {
        if (converting && !died.isValid() && share.reads() > readsWhenConverting + 2) {
            share.stopAnswering();
            died.start();
        }
        if (died.isValid() && died.elapsed() > 1500 && !pressed.isValid())
            pressed.start();
        return pressed.isValid();
    };
    const auto writing = [&](const QString&) {
        converting = true;
        readsWhenConverting = share.reads();
    };
    Deadline deadline;
    deadline.step("a cancel while the conversion waits on a dead share", 60);
    const ImportTranscoder::Result result =
        ImportTranscoder::run(source, ImportTranscoder::outputPath(source, media), cancel, writing);
    deadline.done();
    ASSERT_TRUE(died.isValid()) << "the import ended before the share died";
    ASSERT_TRUE(pressed.isValid());
    // The grace period (2 s) and the wait after the kill (1 s), with room for a busy machine.
    EXPECT_LT(pressed.elapsed(), 8000) << "the cancel waited for the share";
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.errorText, QString());
    EXPECT_EQ(QDir(media).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    share.answer(served.path());
}

// The media folder of an import on a share that dies once the import has written into it
// (DyingShareFolder), with the application folder's ffmpeg let go.
struct DyingMediaFolder : DyingShareFolder {
    DyingMediaFolder() { app.ffmpeg->release(); }

    // Once the share answers again: nothing of the import is left on it.
    void expectNothingLeftOnceItAnswers()
    {
        share.answer(served.path());
        EXPECT_TRUE(testsupport::waitUntil([&] { return left().isEmpty(); }, 10000)) << left().join(' ').toStdString();
    }

    HeldApplicationFolder app{QStringLiteral(ORBETTE_BUILD_APP_DIR)};
};

// The import ends a moment after the stall limit although its ffmpeg cannot end, says that the
// storage of its output stopped answering, and once the share answers again nothing of the
// import is left on it.
TEST_F(ImportOverSlowStorage, AMediaFolderWhoseShareDiesMidConversionIsNamedAndLeavesNothing)
{
    DyingMediaFolder folder;
    ASSERT_EQ(folder.start().toStdString(), "");
    const QString source = unreadStream(QStringLiteral("talk.ts"));
    ASSERT_FALSE(source.isEmpty());
    Deadline deadline;
    deadline.step("an import whose media folder's share dies", 60);
    const ImportTranscoder::Result result = ImportTranscoder::run(
        source, ImportTranscoder::outputPath(source, folder.share.path()), [&] {
            folder.dieOnceWritten();
            return false;
        });
    deadline.done();
    ASSERT_TRUE(folder.died.isValid()) << "the import ended before the share died";
    // The stall limit, the grace period and the wait after the kill, with room to spare.
    EXPECT_LT(folder.died.elapsed(), DyingMediaFolder::kStall * 1000 + 8000) << "the import waited for the share";
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(result.errorText.contains(QStringLiteral("the storage of its output stopped answering")))
        << result.errorText.toStdString();
    // Nothing else waits for that storage meanwhile: a file is claimed elsewhere at once.
    deadline.step("a claim elsewhere while the share does not answer", 10);
    EXPECT_TRUE(PartialFile(dir.filePath(QStringLiteral("other.avi"))).isValid());
    deadline.done();
    folder.expectNothingLeftOnceItAnswers();
}

// The same through the import window, whose count of the bytes written asks the dying share
// too: the window ends with the conversion, a few seconds after the stall limit, and says why.
TEST_F(ImportOverSlowStorage, TheImportWindowWhoseMediaFolderDiesEndsAndSaysWhy)
{
    DyingMediaFolder folder;
    ASSERT_EQ(folder.start().toStdString(), "");
    const QString source = unreadStream(QStringLiteral("talk.ts"));
    ASSERT_FALSE(source.isEmpty());
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { folder.dieOnceWritten(); });
    watch.start(20);
    TranscodeDialog dialog;
    dialog.Init(source, folder.share.path());
    Deadline deadline;
    deadline.step("the import window whose media folder's share dies", 60);
    dialog.exec();
    deadline.done();
    watch.stop();
    ASSERT_TRUE(folder.died.isValid()) << "the import ended before the share died";
    EXPECT_LT(folder.died.elapsed(), DyingMediaFolder::kStall * 1000 + 8000) << "the window waited for the share";
    EXPECT_EQ(dialog.transcodedFile, QString());
    EXPECT_FALSE(dialog.cancelled());
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_TRUE(prompter->prompts.front().text.contains(QStringLiteral("the storage of its output stopped answering")))
        << prompter->prompts.front().text.toStdString();
    folder.expectNothingLeftOnceItAnswers();
}

// Over slow but steady storage the bar follows the reading of the source as its bytes come
// in (never ahead of them: the stream's reader reads its end first), and the conversion
// follows.
TEST_F(ImportOverSlowStorage, TheBarFollowsTheReadingAndTheConversionFollows)
{
    qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
    const QString source = unreadStream(QStringLiteral("talk.ts"));
    ASSERT_FALSE(source.isEmpty());
    const qint64 size = QFileInfo(source).size();
    testsupport::SlowStorage storage(testsupport::SlowStorage::Pace::Steady);
    FactsReading::setStorage(storage.function());
    TranscodeDialog dialog;
    dialog.Init(source, media);
    QProgressBar* bar = barOf(dialog);
    ASSERT_NE(bar, nullptr);
    QSet<int> steps; // the bar's values between its ends while it shows the reading
    int ahead = 0;   // the most the bar showed beyond the bytes that had come
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!bar->text().startsWith("Reading the file: "))
            return;
        const int range = bar->maximum() - bar->minimum();
        const int shown = bar->value() - bar->minimum();
        ahead = std::max(ahead, int(shown - storage.delivered() * range / size));
        if (bar->value() > bar->minimum() && bar->value() < bar->maximum())
            steps.insert(bar->value());
    });
    poll.start(10);
    Deadline deadline;
    deadline.step("the import over slow storage", 120);
    dialog.exec();
    deadline.done();
    poll.stop();
    EXPECT_TRUE(prompter->prompts.isEmpty());
    EXPECT_EQ(dialog.transcodedFile, media + "/talk.avi");
    EXPECT_GE(steps.size(), 3) << "the bar did not follow the reading";
    EXPECT_LE(ahead, 1) << "the bar showed more of the file than had been read";
}

// A read of the source that fails midway fails the import with the file and the cause (a
// stream whose end were taken for the file's would be converted short); nothing is left,
// and the import of the same file over storage that answers again converts all of it.
TEST_F(ImportOverSlowStorage, AReadThatFailsMidwayFailsTheImportWithItsCause)
{
    qputenv("ORBETTE_APP_DIR", ORBETTE_BUILD_APP_DIR);
    const QString source = unreadStream(QStringLiteral("talk.ts"));
    ASSERT_FALSE(source.isEmpty());
    testsupport::SlowStorage storage(testsupport::SlowStorage::Pace::FailsAfter, QFileInfo(source).size() / 2);
    FactsReading::setStorage(storage.function());
    Deadline deadline;
    deadline.step("an import over storage that fails midway", 120);
    {
        TranscodeDialog dialog;
        dialog.Init(source, media);
        dialog.exec();
        EXPECT_EQ(dialog.transcodedFile, QString());
    }
    ASSERT_EQ(prompter->prompts.size(), 1);
    EXPECT_EQ(prompter->prompts.front().text,
              QStringLiteral("talk.ts could not be converted: cannot read \"%1\": its storage failed to read it: "
                             "Input/output error")
                  .arg(source));
    EXPECT_EQ(QDir(media).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    FactsReading::setStorage({});
    prompter->prompts.clear();
    deadline.step("the import once the storage answers", 120);
    TranscodeDialog dialog;
    dialog.Init(source, media);
    dialog.exec();
    deadline.done();
    EXPECT_TRUE(prompter->prompts.isEmpty());
    ASSERT_EQ(dialog.transcodedFile, media + "/talk.avi");
    EXPECT_NEAR(probeDuration(dialog.transcodedFile), probeDuration(source), 0.2);
}

} // namespace
