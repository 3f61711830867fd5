#pragma once

#include "MediaProbe.h"
#include "MediaReport.h"
#include "Script.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>
#include <string>

// Small media files made with ffmpeg when a test first asks for them, shared by the test
// processes of a run (SharedMedia). Tests must not change these files: copy them into their
// own folder first.
//   a.avi       160x120, 25 fps, 2 s (50 frames), PCM 44100 Hz stereo
//   silent.avi  160x120, 25 fps, 1 s, no sound
//   b.wmv       176x144, 30000/1001 fps, 1.5 s (45 frames), WMA 22050 Hz mono
//   w.wav       1 s of 48000 Hz mono
//   p.png       100x80 picture
//   long.avi    160x120, 25 fps, 13 s (325 frames), PCM 44100 Hz stereo
//   long.wmv    160x120, 15 fps, 21 s (315 frames), WMA 22050 Hz mono
//   and small files of every kind of container, codec, rate and picture (see media()).
// Asking for a file also points the application folder at the build's, so apps/ffmpeg is found.
class TestMedia {
public:
    // The folder of the files, holding each one that `script` names in double quotes
    // ("a.avi"): the folder to read a script of these files in.
    static QString folderFor(const QString& script);
    // The named file, made now unless it is there.
    static QString path(const QString& name);
    // A copy at `path` of the file that ffmpeg makes with `arguments` (inputs and options,
    // without the output), made once for all the test processes of a run, for cases that
    // start from the same file; false, failing the calling test, when it cannot be made or
    // copied.
    static bool copyMadeOnce(const QString& path, const QStringList& arguments);
    // ffmpeg's run of an argument list; fails the calling test with the reason, also where
    // ffmpeg could not write all of its output (a full disk), which it ends well all the same.
    static bool runFfmpeg(const QStringList& arguments, QString* error = nullptr);
    // Frames and samples counted by decoding the whole file once; -1 when it fails. With them
    // the streams as the decoding states them: "2 160x120" (sound channels, picture size),
    // "1 0x0" for sound alone.
    struct Counts {
        qint64 frames = -1;
        qint64 samples = -1;
        std::string streams;
    };
    static Counts count(const QString& file, int channels);
    // ffprobe's JSON answer about a file (-show_entries of the streams' sizes, rates, counts,
    // lengths and cover disposition, and the container's length) in the terms a file's facts
    // are made of; nothing when it is no such answer.
    static std::optional<avs::MediaReport> reportFromFfprobe(const QByteArray& json);
    // The facts of a file as ffprobe, run on its own, states them: an account independent of
    // the reading in this process. With countPackets ffprobe also counts the packets.
    // Nothing, with ffprobe's reason, when ffprobe cannot read the file.
    static std::optional<avs::MediaFacts> ffprobeFacts(const QString& file, bool countPackets, QString* error);
    // The main script as the script builder writes it, over long.avi and
    // long.wmv with a sync of 0.4 s.
    static QString mainScript();
    // A run of `program` with `arguments` and, besides this process's environment, `env`
    // ("NAME=value"): its exit code (-1 when it did not end normally), the most memory it held
    // at once (its peak resident set, in kB) and its error output. Fails the calling test
    // when it does not end within `seconds`.
    struct MeasuredRun {
        int exitCode = -1;
        long peakKilobytes = 0;
        QByteArray standardError;
    };
    static MeasuredRun runMeasured(const QString& program, const QStringList& arguments, const QStringList& env,
                                   int seconds);
    // The report of `bytes`, named `path`, as the reader module makes it through ffmpeg's
    // libraries (loaded here for this one reading, beside any MediaProbe holds): what ffmpeg
    // reads of a file that MediaProbe reads itself. Nothing, with the module's reason, when it
    // refuses the file.
    static std::optional<avs::MediaReport> moduleReport(const QString& path, const QByteArray& bytes, QString* error);
};

// A file's bytes held in memory, read as a source's storage hands them over.
class BytesInput final : public avs::MediaInput {
public:
    explicit BytesInput(const QByteArray& bytes) : m_bytes(bytes) { }
    int64_t readAt(int64_t offset, uint8_t* buffer, int64_t size) override;
    int64_t size() override { return m_bytes.size(); }
    bool cancelled() const override { return false; }
    // How many bytes were read, in all.
    int64_t bytesRead() const { return m_read; }

private:
    QByteArray m_bytes;
    int64_t m_read = 0;
};

// The pictures of a render of `script` served into ffmpeg, as rgb24 bytes one frame after
// another; empty, with the reason in `error`, when the render or the reading fails.
QByteArray servedRgb(const avs::Script& script, QString* error);

// The facts as one line, for comparisons that show what differs.
std::string describeFacts(const avs::MediaFacts& f);

// Whether ffmpeg's libraries (the reader of media facts) are loaded in this process.
bool readerLibrariesLoaded();

// Points the disk records of media facts at a folder of the test's own, and empties the
// facts kept in memory, so that every file is read.
class PrivateMediaCache {
public:
    PrivateMediaCache();
    ~PrivateMediaCache();
    PrivateMediaCache(const PrivateMediaCache&) = delete;
    PrivateMediaCache& operator=(const PrivateMediaCache&) = delete;
    // The folder of the records.
    QString records() const;
    // The record of the facts of the file at absolutePath.
    QString recordOf(const QString& absolutePath) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};
