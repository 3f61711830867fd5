#pragma once

#include "ClipInfo.h"
#include "ScriptError.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    // The kind of container the file was read as: the name of ffmpeg's demuxer ("avi",
    // "mov", "matroska", "image2" for a picture).
    QString demuxer;
    // ffmpeg input options that make the file open as exactly this one file, and as the
    // kind it was read as (MediaProbe::inputOptions): a file replaced after it was read by
    // one of another kind (a playlist) is not read as that kind.
    QStringList inputOptions;
    // Whether decoding may start at any keyframe (ffmpeg's -ss on the input) and still give
    // each frame and sample the time stamp that a decode from the file's start gives it,
    // counted from 0 there: an AVI file whose streams start at 0 (the first picture and the
    // first sound stamped 0: no stream header starts its stream later, and the first chunk of
    // pictures holds one), whose pictures are stored in the order they show (no B-frames) from
    // a keyframe on, and whose sound is PCM. A decode from the start then shows its first
    // frame and sample at 0, and after a seek every frame from the keyframe on, and every
    // sample, at its own time.
    bool seekExact = false;

    // How long the file plays: its pictures or its sound, whichever lasts longer.
    double seconds() const;
};

struct MediaReport;
struct MediaReadingState;

// A reading of one file's facts that other threads follow and may end (a progress window
// with Cancel): give it to MediaProbe::facts(). Every member may be called from any thread,
// before, during or after the reading.
class MediaReading {
public:
    MediaReading();
    ~MediaReading();
    MediaReading(const MediaReading&) = delete;
    MediaReading& operator=(const MediaReading&) = delete;

    // Ends the reading soon (within a tenth of a second, also while the storage does not
    // answer, the file's opening included): facts() then throws MediaReadingCancelled.
    // Before facts() is called, it makes that call end so at once.
    void cancel();
    bool isCancelled() const;
    // How far the reading has come: the bytes read from the file's storage (never more than
    // its size), and the file's size; both 0 until the file is read. Facts found in a cache
    // read nothing. The reading may end before all bytes are read (a container that states
    // its length).
    qint64 bytesRead() const;
    qint64 fileSize() const;

    // Tests: reads the file through `storage` instead of pread(), to stand in for slow or
    // stalled storage: it reads up to `size` bytes from `offset` of the file open on `fd`
    // and gives their count, 0 at the end, or minus an errno.
    using Storage = std::function<qint64(int fd, unsigned char* buffer, qint64 size, qint64 offset)>;
    void setStorage(Storage storage);
    // Tests: the file's opening (its name looked at, then the file opened) first goes through
    // `opening`, to stand in for storage that does not answer at all: it gets the file's name
    // and gives 0 to go on, or minus an errno to fail with.
    using Opening = std::function<int(const QByteArray& path)>;
    void setOpening(Opening opening);

    // What the reading itself is given of this (MediaInput.h).
    std::shared_ptr<MediaReadingState> state() const { return m_state; }

private:
    std::shared_ptr<MediaReadingState> m_state;
};

// What MediaProbe::facts() throws when its reading was cancelled.
class MediaReadingCancelled : public ScriptError {
public:
    using ScriptError::ScriptError;
};

// Reads the facts of media files in this process, through ffmpeg's libraries, several
// files at a time. A file is opened once, without waiting, and read through that handle
// only when it is a regular file; only that file is read (no playlist, list or sequence
// leads to others, and a container that would read others is refused), and every reading
// is bounded by its progress (MediaReadLimits): bytes must keep coming, and packets of
// them. At most eight files are read at once, each holding little beyond ffmpeg's probe
// (nothing of attachments). Facts are cached by path and the file's size, inode and times,
// and kept on disk for the next program, so that a script's length is known again without
// reading its sources once they were read. ffmpeg's libraries are loaded when a file must be
// read and stay loaded for the readings that follow, until none has run for a while
// (setReaderIdleTime) or they are released (releaseReader). Thread-safe.
class MediaProbe {
public:
    // While a scope lives, ffmpeg's libraries, once loaded to read a file, stay loaded for
    // the next file, whatever the idle time. facts() and prefetch() hold one while they
    // read; whatever reads files one after another (a script's evaluation) holds one around
    // them all.
    class ReadingScope {
    public:
        ReadingScope();
        ~ReadingScope();
        ReadingScope(const ReadingScope&) = delete;
        ReadingScope& operator=(const ReadingScope&) = delete;
    };

    // Throws ScriptError (no line) with the reason when the file is missing, not a regular
    // file, unreadable, of a kind that is not read, or refused at a limit of its reading;
    // MediaReadingCancelled when `reading` was cancelled.
    static MediaFacts facts(const QString& absolutePath, MediaReading* reading = nullptr);
    // Whether a decode of the file (one whose facts allow seeking exactly, seekExact) that
    // starts at the keyframe ffmpeg's seek to `microseconds` finds (-ss, -noaccurate_seek)
    // gives the frames of a decode from the start: the picture there decodes on its own
    // (AviHeader.h), also where the file's index flags pictures as keyframes that are none.
    // Read from the file that a child would read (SourceFiles::Naming), no longer than its
    // storage answers; false where that is not certain (decoding then starts at the start).
    static bool seekStartsOnItsOwn(const QString& absolutePath, qint64 microseconds);
    // Why a script cannot open the file at `path` ("\"<path>\" does not exist", "... is not
    // a regular file": a pipe or a device is never opened), or "" when it can.
    static QString unusableFile(const QString& path);
    // Reads the files not yet known side by side, so that a script with many sources learns
    // their facts at once. Files that are missing or fail are left to facts(), which gives
    // the reason. Returns the name whose storage stopped answering, once one did (nothing
    // more is read then), or "".
    static QString prefetch(const QStringList& absolutePaths);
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
    // The options that open a file as one plain file of the kind `demuxer`: file protocol
    // only, that demuxer (image2 with no image-sequence patterns); without a demuxer, the
    // file protocol alone.
    static QStringList inputOptions(const QString& demuxer);
    // The options that open a path, of a kind not yet known, as one plain file: file
    // protocol only, and a picture file by its picture demuxer (pictureDemuxer).
    static QStringList fileInputOptions(const QString& absolutePath);
    // The demuxer that reads a file of this name as one picture ("image2", "gif_pipe"), or ""
    // when the name is no picture's.
    static QString pictureDemuxer(const QString& absolutePath);
    // Whether facts of this kind are those of a still picture.
    static bool isPictureDemuxer(const QString& demuxer);
    // Releases ffmpeg's libraries now, or as soon as the readings running end; the next
    // reading loads them again. A render does so before its ffmpeg runs.
    static void releaseReader();
    // How long ffmpeg's libraries stay loaded after the last reading: 30 seconds unless set
    // (tests shorten it).
    static void setReaderIdleTime(int milliseconds);
    // How long a file's storage may leave a request unanswered (MediaReadLimits): 30 seconds
    // unless set (tests shorten it; 0 sets it back).
    static void setStallSeconds(int seconds);
    static int stallSeconds();
    // The reason given when a file's storage did not answer within the stall limit: "its
    // storage did not answer for 30 seconds"; stalledText names the file: "cannot read
    // \"<path>\": its storage did not answer for 30 seconds".
    static QString stalledReason();
    static QString stalledText(const QString& path);

    // What the storage says of a path (stat), asked as a reading asks it: by a thread of the
    // reading pool, no longer than the storage answers within the stall limit, so that a
    // share that stopped answering holds up no one who waits for the answer.
    struct Look {
        enum class Answer { Found, Missing, Failed, Stalled };
        Answer answer = Answer::Failed;
        bool isFile = false; // a regular file
        bool isFolder = false;
        qint64 size = 0;
        QDateTime modified;
        QString reason; // when not found: why ("No such file or directory", stalledReason())
        bool found() const { return answer == Answer::Found; }
    };
    static Look look(const QString& path);
    // Why the file at `path` cannot be opened, in the words of whyUnreadable (ReadableFile.h),
    // its storage asked as look() asks it: "" when it can; "<path> cannot be read: its storage
    // did not answer for 30 seconds" when it did not answer.
    static QString whyUnreadable(const QString& path);

    // "file:" + path, so that no protocol name in a path is ever honoured.
    static QString fileUrl(const QString& absolutePath);
    // The name by which ffmpeg reads a script's source at absolutePath: through the
    // SourceFiles that name sources on this thread (SourceFiles::Naming), the file opened
    // there; otherwise fileUrl (a command that is shown, not run).
    static QString sourceUrl(const QString& absolutePath);
    // ffmpeg's arguments for the source at absolutePath as an input: `options` (its
    // inputOptions and any others), then "-i" and sourceUrl; a picture that image2 reads
    // through a SourceFiles is also given the decoder its name's type chooses.
    static QStringList sourceArguments(const QString& absolutePath, const QStringList& options);
    static QString ffmpegProgram();
    static void clearCache();
    // How many files were read (through ffmpeg's libraries, or an AVI recording's headers),
    // for tests of the cache.
    static int probeCount();
};

// A file that a script names and that is read whole (a script it imports or opens), opened
// and read as a source is: only a regular file, opened without waiting, and each call no
// longer than its storage answers within the stall limit.
class StoredFile {
public:
    StoredFile();
    ~StoredFile();
    StoredFile(const StoredFile&) = delete;
    StoredFile& operator=(const StoredFile&) = delete;

    // "" once open, else why not, without the name ("No such file or directory", "it is not a
    // regular file", "Permission denied", MediaProbe::stalledReason()).
    QString open(const QString& path);
    // The size of the file as it was opened.
    qint64 size() const;
    // Its first `size` bytes (fewer when it is shorter): "" when read, else why not.
    QString read(qint64 size, QByteArray* bytes);

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

// The source files that a child program (a render's ffmpeg, ffprobe) reads, kept open as
// the check of their facts opened them (MediaProbe::facts while a Keeping lives) and handed to
// it as descriptors it inherits, named "file:/dev/fd/N": whatever a source's name leads to
// later (a pipe, a playlist, another file), the child reads the very file whose facts were
// read, which it can neither wait on nor follow elsewhere. A file named that no check kept is
// opened as facts() opens it (only a regular file, no longer than its storage answers). The
// files stay open while this lives. Thread-safe.
class SourceFiles {
public:
    SourceFiles();
    ~SourceFiles();
    SourceFiles(const SourceFiles&) = delete;
    SourceFiles& operator=(const SourceFiles&) = delete;

    // "file:/dev/fd/N" for the file at absolutePath: the one kept, else opened now. Throws
    // ScriptError (as facts() does) when it cannot be opened.
    QString url(const QString& absolutePath);
    // The descriptors that the program reading the files keeps open (process::keepInChild).
    std::vector<int> descriptors() const;
    // Keeps a duplicate of `fd`, the file at absolutePath as a check opened it, unless one is
    // kept for that path already.
    void keep(const QString& absolutePath, int fd);
    // The facts read of the file kept for absolutePath: a script and its render read each of
    // their sources once, whatever its storage says of the name later (a share whose times
    // change at every look). keepFacts keeps them only while the file is kept.
    void keepFacts(const QString& absolutePath, const MediaFacts& facts);
    std::optional<MediaFacts> keptFacts(const QString& absolutePath) const;

    // While a Keeping lives (the outermost on its thread), the files that facts() opens on its
    // thread are kept in `files`.
    class Keeping {
    public:
        explicit Keeping(SourceFiles& files);
        ~Keeping();
        Keeping(const Keeping&) = delete;
        Keeping& operator=(const Keeping&) = delete;

    private:
        bool m_set = false;
    };

    // While a Naming lives, MediaProbe::sourceUrl on its thread names sources through `files`.
    class Naming {
    public:
        explicit Naming(SourceFiles& files);
        ~Naming();
        Naming(const Naming&) = delete;
        Naming& operator=(const Naming&) = delete;

    private:
        SourceFiles* m_previous;
    };

    // The SourceFiles that keeps what facts() opens on this thread, or null.
    static SourceFiles* keeping();
    // The SourceFiles that keeps or names sources on this thread, or null.
    static SourceFiles* current();

private:
    mutable QMutex m_mutex;
    QHash<QString, int> m_files;
    QHash<QString, MediaFacts> m_facts;
};

} // namespace avs
