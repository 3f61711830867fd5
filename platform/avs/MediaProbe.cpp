#include "MediaProbe.h"

#include "AppPath.h"
#include "AviHeader.h"
#include "MediaInput.h"
#include "MediaReport.h"
#include "ReadableFile.h"
#include "ScriptError.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <system_error>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace avs {

namespace {

struct CacheEntry {
    QString stamp;
    MediaFacts facts;
    // Why a side-by-side reading failed: given by the next facts() of the file, which then
    // need not read it again (a file refused at a time limit would take as long again).
    QString failure;
};

QMutex cacheMutex;
QHash<QString, CacheEntry> cache;
std::atomic<int> probes{0};

QString appTool(const QString& name)
{
    const QString inApps = AppFile(QStringLiteral("apps/") + name);
    if (QFileInfo(inApps).isExecutable())
        return inApps;
    // Programs that live in apps/ themselves (avsrender) find the tools beside them.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return name;
}

// The types of the picture files, each with the decoder that ffmpeg's image2 chooses by it.
struct PictureType {
    const char* suffix;
    const char* decoder; // null: GIF, which image2 does not decode
};
constexpr PictureType kPictureTypes[] = {
    {"png", "png"}, {"jpg", "mjpeg"}, {"jpeg", "mjpeg"}, {"bmp", "bmp"}, {"gif", nullptr}, {"tif", "tiff"},
    {"tiff", "tiff"}, {"tga", "targa"}, {"webp", "webp"}, {"ppm", "ppm"}, {"pgm", "pgm"}, {"pbm", "pbm"},
    {"dpx", "dpx"}, {"exr", "exr"}, {"jp2", "jpeg2000"}, {"pcx", "pcx"}, {"sgi", "sgi"}, {"ras", "sunrast"},
    {"xbm", "xbm"}, {"xwd", "xwd"}};

const PictureType* pictureTypeOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const PictureType& type : kPictureTypes)
        if (suffix == QLatin1String(type.suffix))
            return &type;
    return nullptr;
}

QString pictureDemuxerOf(const QString& path)
{
    const PictureType* type = pictureTypeOf(path);
    if (!type)
        return {};
    // image2 has no GIF decoder to give its pictures: the piped GIF reader reads the file.
    return type->decoder ? QStringLiteral("image2") : QStringLiteral("gif_pipe");
}

// Whether `name` is a demuxer's name as a record may hold it: plain, and not of a container
// that reads other files or addresses (image2 reads pictures as their one file).
bool usableDemuxer(const QString& name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
              || c == QLatin1Char('_')))
            return false;
    return name == QLatin1String("image2")
        || !QString::fromLatin1(kContainersReadingOtherFiles).split(QLatin1Char(',')).contains(name);
}

bool pixelFormatHasAlpha(const QString& f)
{
    return f.startsWith(QLatin1String("yuva")) || f.startsWith(QLatin1String("gbrap"))
        || f.startsWith(QLatin1String("ya")) || f.contains(QLatin1String("rgba"))
        || f.contains(QLatin1String("bgra")) || f.contains(QLatin1String("argb"))
        || f.contains(QLatin1String("abgr")) || f == QLatin1String("pal8");
}

// A count or rate that a file states as a number of any size: what no clip can reach
// saturates (the clip's limits then refuse it), and what is not a number is 0.
qint64 wholeCount(double value)
{
    constexpr double kCeiling = 4.0e18;
    if (!(value > 0))
        return 0;
    return value >= kCeiling ? qint64(kCeiling) : qint64(std::llround(value));
}

int wholeRate(double value)
{
    return int(qMin<qint64>(wholeCount(value), std::numeric_limits<int>::max()));
}

// The ranges of the facts of a file, whether read from it or from a record of a reading:
// pictures of at most 65535 pixels a side (as far as any picture format goes), frame rates
// in lowest terms of ffmpeg's size (terms within an int) and of at most 1000 frames a
// second (a rate stated beyond that is no rate a picture is shown at: the next one the
// file states is taken, or 25), and counts within the ceiling that saturates them.
constexpr int kMaxPictureSide = 65535;
constexpr double kMaxFramesPerSecond = 1000;
constexpr double kCountCeiling = 4.0e18;

bool usableRate(const Rational& rate)
{
    return rate.isValid() && rate.num <= std::numeric_limits<int>::max() && rate.den <= std::numeric_limits<int>::max()
        && rate.toDouble() <= kMaxFramesPerSecond;
}

// Why facts fall outside those ranges ("has a picture of no size"), or "" when they do not.
QString rangeProblem(const MediaFacts& f)
{
    if (f.hasVideo) {
        if (f.width <= 0 || f.height <= 0)
            return QStringLiteral("has a picture of no size");
        if (f.width > kMaxPictureSide || f.height > kMaxPictureSide)
            return QStringLiteral("has a picture of %1 x %2 pixels, more than the %3 a side that are read")
                .arg(f.width)
                .arg(f.height)
                .arg(kMaxPictureSide);
        if (!usableRate(f.fps) || f.fps != Rational::reduced(f.fps.num, f.fps.den))
            return QStringLiteral("has no usable frame rate (%1)").arg(f.fps.toString());
        if (f.frameCount < 0 || double(f.frameCount) > kCountCeiling)
            return QStringLiteral("has a frame count out of range (%1)").arg(f.frameCount);
    }
    if (f.hasAudio) {
        if (f.audioRate <= 0 || f.audioChannels <= 0)
            return QStringLiteral("has sound without rate or channels");
        if (f.audioSamples < 0 || double(f.audioSamples) > kCountCeiling)
            return QStringLiteral("has a sound length out of range (%1 samples)").arg(f.audioSamples);
    }
    if (!f.hasVideo && !f.hasAudio)
        return QStringLiteral("holds neither pictures nor sound");
    return {};
}

// The reader module beside this library (see MediaReport.h). It is loaded when a file must be
// read, and kept while readings follow one another: loading it costs about three fifths of an
// ffmpeg start a time (NOTES.md) and leaves a little of ffmpeg's libraries' memory behind. Once no reading has run for the idle
// time (or when released) it is unloaded whole: ffmpeg's libraries take about 30 MB, which
// a render would otherwise carry beside its ffmpeg to the end. A thread of this library, the
// idle watch, waits out the idle time while the module is loaded.
//
// The idle watch has an owner that ends it before the program exits: a handler run at exit,
// registered each time the module is loaded (so that it runs before the exit handlers of
// the libraries the module brings), wakes it and joins it. Once the program exits the module is
// never unloaded: its libraries' destructors run with the others', after the handler, and
// no thread of ours runs, wakes, unloads or ends meanwhile. A watch that ended by itself (it
// unloaded the module) is joined when the next one starts.
struct ReaderModule {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable changed;
    int scopes = 0;
    bool releaseAsked = false;
    bool watched = false;
    bool ending = false; // the program exits: the module stays, and no watch starts
    std::thread watchThread;
    void* handle = nullptr;
    OrbetteReadMediaFunction entry = nullptr;
    Clock::time_point lastUse = Clock::now();
    std::chrono::milliseconds idle{30000};

    void unload()
    {
        if (ending)
            return;
        if (handle)
            dlclose(handle);
        handle = nullptr;
        entry = nullptr;
        releaseAsked = false;
        changed.notify_all();
    }

    // The idle watch: unloads the module once no scope has lived for the idle time.
    void watch()
    {
        pthread_setname_np(pthread_self(), "media reader");
        std::unique_lock<std::mutex> lock(mutex);
        while (handle && !ending) {
            if (scopes > 0) {
                changed.wait(lock);
                continue;
            }
            const Clock::time_point due = lastUse + idle;
            if (Clock::now() >= due) {
                unload();
                break;
            }
            changed.wait_until(lock, due);
        }
        watched = false;
    }
};

// Never destroyed: its owner ends the idle watch at exit (endWatchAtExit), and readings on
// other threads may go on while the program exits.
ReaderModule& readerModule()
{
    static ReaderModule* module = new ReaderModule;
    return *module;
}

// The idle watch's owner at exit (atexit: also when another thread calls exit()).
void endWatchAtExit()
{
    ReaderModule& m = readerModule();
    std::thread watch;
    {
        const std::lock_guard<std::mutex> lock(m.mutex);
        m.ending = true;
        m.changed.notify_all();
        if (m.watchThread.joinable() && m.watchThread.get_id() != std::this_thread::get_id())
            watch = std::move(m.watchThread);
    }
    if (watch.joinable())
        watch.join();
}

// The reader's entry, loaded if it is not; null, with the reason, when it cannot be loaded.
// Called only within a ReadingScope, which keeps it loaded.
OrbetteReadMediaFunction mediaReader(QString* why)
{
    ReaderModule& m = readerModule();
    const std::lock_guard<std::mutex> lock(m.mutex);
    if (m.entry)
        return m.entry;
    Dl_info self {};
    if (!dladdr(reinterpret_cast<void*>(&MediaProbe::releaseReader), &self) || !self.dli_fname) {
        *why = QStringLiteral("the media reader's folder is unknown");
        return nullptr;
    }
    const QByteArray module = QFile::encodeName(QFileInfo(QFile::decodeName(self.dli_fname)).absolutePath()
                                                + QStringLiteral("/OrbetteMediaReader.so"));
    void* handle = dlopen(module.constData(), RTLD_LAZY | RTLD_LOCAL);
    void* entry = handle ? dlsym(handle, "orbetteReadMedia") : nullptr;
    if (!entry) {
        *why = QStringLiteral("ffmpeg's libraries cannot be loaded: %1").arg(QString::fromLocal8Bit(dlerror()));
        if (handle && !m.ending)
            dlclose(handle);
        return nullptr;
    }
    m.handle = handle;
    m.entry = reinterpret_cast<OrbetteReadMediaFunction>(entry);
    // Registered at each load, after the libraries the module brings registered theirs (they
    // register again when it is loaded again), so that the watch ends before they do.
    if (!m.ending)
        std::atexit(endWatchAtExit);
    if (!m.watched && !m.ending) {
        // The watch that ended by itself unloading the module is ending or ended.
        if (m.watchThread.joinable())
            m.watchThread.join();
        try {
            m.watchThread = std::thread([&m] { m.watch(); });
            m.watched = true;
        } catch (const std::system_error&) {
            // No thread to be had: the module stays loaded until it is released.
        }
    }
    return m.entry;
}

// How a file's reading is bounded (see MediaReadLimits); tests shorten the stall limit.
std::atomic<int> stallLimit{MediaReadLimits{}.stallSeconds};

MediaReadLimits readLimits()
{
    MediaReadLimits limits;
    limits.stallSeconds = stallLimit;
    return limits;
}

// At most this many files of one storage (the device that holds the opened file) are read
// at once, by however many threads: each reading holds its probe's packets (5 MB at most) and
// its decoders' first pictures. Storage is told apart by the device, known from the opened
// file without asking the storage again, so that readings held up by a share that stopped
// answering (each keeps its place until its storage has not answered for the stall limit)
// never hold up readings of other storage. Places are handed out in the order they were
// asked for.
constexpr int kMostReadingsAtOnce = 8;

struct ReadingPlaces {
    struct Storage {
        int reading = 0;
        quint64 issued = 0;
        std::deque<quint64> waiting; // the tickets of the readings waiting, in their order
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::map<dev_t, Storage> storages;
};

ReadingPlaces& readingPlaces()
{
    // Never destroyed: a reading's thread may end after the program's statics.
    static ReadingPlaces* places = new ReadingPlaces;
    return *places;
}

// A place among the readings of one storage at once, waited for as long as the reading is
// not cancelled.
class ReadingSlot {
public:
    ReadingSlot(dev_t device, const MediaReadingState* state) : m_device(device)
    {
        ReadingPlaces& places = readingPlaces();
        std::unique_lock<std::mutex> lock(places.mutex);
        ReadingPlaces::Storage& storage = places.storages[device];
        const quint64 ticket = storage.issued++;
        storage.waiting.push_back(ticket);
        while (storage.reading >= kMostReadingsAtOnce || storage.waiting.front() != ticket) {
            if (state && state->cancelled) {
                storage.waiting.erase(std::find(storage.waiting.begin(), storage.waiting.end(), ticket));
                places.changed.notify_all();
                if (storage.reading == 0 && storage.waiting.empty())
                    places.storages.erase(device);
                return;
            }
            places.changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        storage.waiting.pop_front();
        ++storage.reading;
        m_held = true;
        places.changed.notify_all(); // the next in line may have a place too
    }
    ~ReadingSlot()
    {
        if (!m_held)
            return;
        ReadingPlaces& places = readingPlaces();
        const std::lock_guard<std::mutex> lock(places.mutex);
        const auto it = places.storages.find(m_device);
        if (--it->second.reading == 0 && it->second.waiting.empty())
            places.storages.erase(it);
        places.changed.notify_all();
    }
    ReadingSlot(const ReadingSlot&) = delete;
    ReadingSlot& operator=(const ReadingSlot&) = delete;
    bool held() const { return m_held; }

private:
    dev_t m_device;
    bool m_held = false;
};

QString cancelledText(const QString& path)
{
    return QStringLiteral("the reading of \"%1\" was cancelled").arg(path);
}

// The facts of the file that `input` reads, through ffmpeg's libraries: what its container
// states, and where it states no frame count, the packets of its pictures counted in the
// same reading, which reads the whole file but decodes nothing. Called among the readings at
// once (ReadingSlot).
MediaFacts readMedia(const QString& path, FileInput& input)
{
    QString why;
    const OrbetteReadMediaFunction reader = mediaReader(&why);
    if (!reader)
        throw ScriptError(QStringLiteral("cannot read \"%1\": %2").arg(path, why));
    ++probes;
    const QByteArray name = QFile::encodeName(path);
    const QByteArray picture = MediaProbe::pictureDemuxer(path).toLatin1();
    MediaReadRequest request;
    request.input = &input;
    request.path = name.constData();
    request.pictureDemuxer = picture.isEmpty() ? nullptr : picture.constData();
    request.limits = readLimits();
    MediaReport report;
    std::string error;
    switch (reader(&request, &report, &error)) {
    case MediaReadOutcome::Read: break;
    case MediaReadOutcome::Cancelled: throw MediaReadingCancelled(cancelledText(path));
    case MediaReadOutcome::Failed:
        throw ScriptError(QStringLiteral("cannot read \"%1\": %2").arg(path, QString::fromStdString(error)));
    }
    return MediaProbe::fromReport(path, report);
}

// Up to `size` bytes of what `input` reads from `offset` on; fewer at its end, or when the
// storage fails (the reading then says why).
QByteArray readAt(MediaInput& input, qint64 offset, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const int64_t n = input.readAt(offset + got, reinterpret_cast<uint8_t*>(bytes.data()) + got, size - got);
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

// The facts of a PNG picture read from its header, as ffmpeg gives them (one frame at
// 25 fps; alpha for grey or colour with alpha, a palette, or a transparency chunk), without
// ffmpeg's libraries: a slide show names hundreds of pictures, and a program that reads
// nothing else never loads them. False when the file is no PNG this reading understands;
// ffmpeg decides.
bool readPngHeader(const QString& path, MediaInput& input, MediaFacts& facts)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) != 0)
        return false;
    if (readAt(input, 0, 8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return false;
    const QByteArray header = readAt(input, 8, 8 + 13);
    if (header.size() != 21 || header.mid(4, 4) != "IHDR" || qFromBigEndian<quint32>(header.constData()) != 13)
        return false;
    const quint32 width = qFromBigEndian<quint32>(header.constData() + 8);
    const quint32 height = qFromBigEndian<quint32>(header.constData() + 12);
    const int depth = quint8(header[16]);
    const int colour = quint8(header[17]);
    if (width == 0 || height == 0 || width > 65535 || height > 65535 || (colour != 0 && colour != 2 && colour != 3
                                                                          && colour != 4 && colour != 6))
        return false;
    bool alpha = colour == 3 || colour == 4 || colour == 6;
    // The chunks before the picture data: a transparency chunk gives grey or colour alpha.
    qint64 at = 8 + 8 + 13 + 4;
    for (int chunk = 0; chunk < 4096; ++chunk) {
        const QByteArray head = readAt(input, at, 8);
        if (head.size() != 8)
            return false;
        const quint32 length = qFromBigEndian<quint32>(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "tRNS" && (depth == 8 || depth == 16))
            alpha = true;
        if (length > 0x7FFFFFFFu)
            return false;
        at += 8 + qint64(length) + 4;
    }
    facts.path = path;
    facts.demuxer = QStringLiteral("image2");
    facts.inputOptions = MediaProbe::inputOptions(facts.demuxer);
    facts.hasVideo = true;
    facts.width = int(width);
    facts.height = int(height);
    facts.fps = {25, 1};
    facts.frameCount = 1;
    facts.videoHasAlpha = alpha;
    facts.pictureKind = QStringLiteral("png %1 %2 %3").arg(depth).arg(colour).arg(alpha ? 1 : 0);
    return true;
}

// The facts of an AVI recording read from its headers (AviHeader.h), as ffmpeg's reading
// gives them; false when the file is no AVI file that reading knows to read exactly: ffmpeg
// reads it. A name that says picture is read as a picture, whatever it holds.
bool readAviFacts(const QString& path, MediaInput& input, MediaFacts& facts)
{
    MediaReport report;
    if (!MediaProbe::pictureDemuxer(path).isEmpty() || !readAviReport(input, report))
        return false;
    ++probes;
    facts = MediaProbe::fromReport(path, report);
    return true;
}

// Facts read from a file are also kept on disk, in the user's cache folder, one small file a
// source named by a hash of its path, so that the next program opening the same sources
// (avsrender length and then render, the encoder after the editor) reads none of them
// again, and need not load ffmpeg's libraries at all, which costs more than reading all of
// a long script's records. A record holds only numbers and is used only while the file's
// size, inode, modification and change times (to the nanosecond) are those it was read
// at, and while its numbers are what a reading gives; otherwise the file is read anew.
QString stampOf(const struct stat& st)
{
    return QStringLiteral("%1:%2:%3.%4:%5.%6")
        .arg(qint64(st.st_size))
        .arg(quint64(st.st_ino))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec))
        .arg(qint64(st.st_ctim.tv_sec))
        .arg(qint64(st.st_ctim.tv_nsec));
}

QString diskRecord(const QString& path)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (folder.isEmpty())
        return {};
    const QByteArray key = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex();
    return folder + QStringLiteral("/orbette/media-facts/") + QString::fromLatin1(key) + QStringLiteral(".json");
}

constexpr qint64 kMaxRecordSize = 4096;
// The kind of reading a record was written by (toRecord); records of others are read anew.
constexpr int kRecordReading = 4;

// A record is opened as any file a user names: only when it is a regular file (one
// replaced by a pipe is never waited on), and only its first bytes are read.
bool readDiskRecord(const QString& path, const QString& stamp, MediaFacts& facts)
{
    const QString record = diskRecord(path);
    if (record.isEmpty() || stamp.isEmpty())
        return false;
    QFile f;
    if (!openReadable(f, record).isEmpty())
        return false;
    const QByteArray bytes = f.read(kMaxRecordSize + 1);
    if (bytes.size() > kMaxRecordSize)
        return false;
    const std::optional<MediaFacts> read = MediaProbe::fromRecord(path, stamp, bytes);
    if (read)
        facts = *read;
    return read.has_value();
}

void writeDiskRecord(const QString& path, const QString& stamp, const MediaFacts& facts)
{
    const QString record = diskRecord(path);
    if (record.isEmpty() || stamp.isEmpty() || !QDir().mkpath(QFileInfo(record).absolutePath()))
        return;
    // A new record replaces the old one whole, without waiting for the disk (a long script's
    // hundreds of records would wait for it in turn): one lost in a crash is only read anew.
    QTemporaryFile f(record + QStringLiteral(".XXXXXX"));
    const QByteArray bytes = MediaProbe::toRecord(path, stamp, facts);
    if (f.open() && f.write(bytes) == bytes.size() && f.flush()
        && ::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(record).constData()) == 0)
        f.setAutoRemove(false);
}

// The facts of the file open on fd (checked as a regular file), at its stamp. *stalled
// when its storage stopped answering (or answered nothing but "try again") for the limit.
MediaFacts probe(const QString& path, int fd, dev_t device, const QString& stamp,
                 const std::shared_ptr<MediaReadingState>& state, bool* stalled)
{
    MediaFacts facts;
    FileInput input(fd, stallLimit, state);
    // What the storage reports is said as such: a share may report a size of 0 for a file
    // that holds bytes, and the file is read as it was opened, at that size.
    if (input.size() == 0)
        throw ScriptError(QStringLiteral("cannot read \"%1\": its storage reports a size of 0 bytes").arg(path));
    const auto read = [&] {
        if (readPngHeader(path, input, facts) || readDiskRecord(path, stamp, facts))
            return facts;
        // A file read from its headers is read among the files read at once, as any other.
        const ReadingSlot slot(device, state.get());
        if (!slot.held())
            throw MediaReadingCancelled(cancelledText(path));
        if (!readAviFacts(path, input, facts))
            facts = readMedia(path, input);
        writeDiskRecord(path, stamp, facts);
        return facts;
    };
    try {
        return read();
    } catch (const ScriptError&) {
        *stalled = input.endedOnItsStorage();
        throw;
    }
}

// A descriptor closed with its scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens the file at path as a source (openSourceFile): once, without waiting, only when it
// is a regular file, and no longer than its storage answers; everything about it is then
// learnt from this handle, so that a name changed in between cannot lead anywhere else. ""
// with `opened` open, or why it cannot be used; throws MediaReadingCancelled when the
// reading was cancelled meanwhile.
QString openSource(const QString& path, const std::shared_ptr<MediaReadingState>& state, OpenedFile& opened)
{
    opened = openSourceFile(QFile::encodeName(path).toStdString(), stallLimit, state);
    switch (opened.outcome) {
    case OpenedFile::Outcome::Opened: break;
    case OpenedFile::Outcome::Missing: return QStringLiteral("\"%1\" does not exist").arg(shownPath(path));
    case OpenedFile::Outcome::NotRegular: return QStringLiteral("\"%1\" is not a regular file").arg(shownPath(path));
    case OpenedFile::Outcome::Failed:
        return QStringLiteral("\"%1\" cannot be read: %2")
            .arg(shownPath(path), QString::fromLocal8Bit(std::strerror(opened.error)));
    case OpenedFile::Outcome::Stalled: return MediaProbe::stalledText(path);
    case OpenedFile::Outcome::Cancelled: throw MediaReadingCancelled(cancelledText(path));
    }
    return {};
}

// Whether the facts of path at this stamp are known (or the failure to read them); with
// `facts`, gives them, and throws the failure (once: it is then forgotten).
bool cached(const QString& path, const QString& stamp, MediaFacts* facts = nullptr)
{
    QMutexLocker lock(&cacheMutex);
    const auto it = cache.find(path);
    if (it == cache.end() || stamp.isEmpty() || it->stamp != stamp)
        return false;
    if (!facts)
        return true;
    if (!it->failure.isEmpty()) {
        const QString failure = it->failure;
        cache.erase(it);
        throw ScriptError(failure);
    }
    *facts = it->facts;
    return true;
}

void store(const QString& path, const QString& stamp, const MediaFacts& facts, const QString& failure = QString())
{
    QMutexLocker lock(&cacheMutex);
    cache.insert(path, CacheEntry{stamp, facts, failure});
}

// The facts of the source at path, from the cache or read: the file opened once, checked,
// and read through that handle. Throws ScriptError with the reason (a cancelled reading is
// never remembered).
//
// `read`, when given, is told what was opened (nothing when the file was not), and `stalled`
// whether its storage stopped answering.
MediaFacts sourceFacts(const QString& path, bool rememberFailure = false, MediaReading* reading = nullptr,
                       struct stat* read = nullptr, bool* stalled = nullptr)
{
    if (const SourceFiles* files = SourceFiles::current())
        if (std::optional<MediaFacts> known = files->keptFacts(path))
            return *known;
    const std::shared_ptr<MediaReadingState> state = reading ? reading->state() : nullptr;
    bool storageStalled = false;
    if (!stalled)
        stalled = &storageStalled;
    OpenedFile opened;
    const QString unusable = openSource(path, state, opened);
    *stalled = opened.outcome == OpenedFile::Outcome::Stalled;
    if (!unusable.isEmpty())
        throw ScriptError(unusable);
    const Descriptor held{opened.fd};
    if (SourceFiles* keeping = SourceFiles::keeping())
        keeping->keep(path, opened.fd);
    const QString stamp = stampOf(opened.info);
    if (read)
        *read = opened.info;
    MediaFacts facts;
    if (!cached(path, stamp, &facts)) {
        try {
            facts = probe(path, opened.fd, opened.info.st_dev, stamp, state, stalled);
        } catch (const MediaReadingCancelled&) {
            throw;
        } catch (const ScriptError& e) {
            if (rememberFailure)
                store(path, stamp, {}, e.message());
            throw;
        }
        store(path, stamp, facts);
    }
    if (SourceFiles* keeping = SourceFiles::keeping())
        keeping->keepFacts(path, facts);
    return facts;
}

// Reads the file that all of `names` lead to once, through the first, and gives the others
// its facts (or its failure), as if it had been read by that name: each name that still
// leads to the very file read, in the state it was read in. Returns the name whose storage
// stopped answering, or "".
QString readOnce(const QStringList& names)
{
    const QString& first = names.front();
    MediaFacts facts;
    QString failure;
    struct stat read {};
    bool stalled = false;
    try {
        facts = sourceFacts(first, true, nullptr, &read, &stalled);
    } catch (const ScriptError& e) {
        failure = e.message();
    }
    if (read.st_ino == 0)
        return stalled ? first : QString(); // not opened: each name is opened on its own when it is needed
    std::vector<std::string> others;
    for (qsizetype k = 1; k < names.size(); ++k)
        others.push_back(QFile::encodeName(names[k]).toStdString());
    std::vector<StatResult> looked;
    size_t stalledAt = 0;
    if (!statSourceFiles(others, looked, stallLimit, &stalledAt))
        return names[qsizetype(stalledAt) + 1];
    for (qsizetype k = 1; k < names.size(); ++k) {
        const QString& other = names[k];
        const struct stat& st = looked[size_t(k - 1)].info;
        if (looked[size_t(k - 1)].result != 0 || st.st_dev != read.st_dev
            || st.st_ino != read.st_ino || stampOf(st) != stampOf(read))
            continue;
        const QString stamp = stampOf(st);
        if (!failure.isEmpty()) {
            store(other, stamp, {}, QString(failure).replace(first, other));
            continue;
        }
        MediaFacts same = facts;
        same.path = other;
        store(other, stamp, same);
        writeDiskRecord(other, stamp, same);
    }
    return stalled ? first : QString();
}

} // namespace

double MediaFacts::seconds() const
{
    double seconds = 0;
    if (hasVideo && fps.isValid())
        seconds = double(frameCount) / fps.toDouble();
    if (hasAudio && audioRate > 0)
        seconds = std::max(seconds, double(audioSamples) / audioRate);
    return seconds;
}

namespace {

// Whether a decode may start at any keyframe and give every frame and sample the time stamp
// a decode from the start gives it, counted from 0 there (MediaFacts::seekExact).
// - AVI: time stamps count the file's chunks, so they are the same wherever reading starts,
//   and a seek finds the keyframe at or before the time asked for, and the sound's chunk at
//   or before that keyframe.
// - Streams and file starting at 0 (an AVI file's first picture and sound stamped 0), the
//   pictures' first packet a keyframe: the first frame decoded is shown at 0 (some decoders
//   drop frames before the first keyframe; with B-frames a frame's time is guessed from the
//   chunks that follow it).
// - PCM sound whose time base is one sample: each sample's time stamp is its place.
bool seekIsExact(const MediaReport& report, const StreamReport* video, const StreamReport* audio)
{
    const QStringList names = QString::fromStdString(report.formatName).split(QLatin1Char(','));
    if (!names.contains(QLatin1String("avi")) || report.formatStartMicroseconds.value_or(-1) != 0)
        return false;
    if (video && (video->startTicks.value_or(-1) != 0 || video->reorderDelay != 0 || !video->firstPacketKey))
        return false;
    if (audio
        && (audio->startTicks.value_or(-1) != 0 || !QString::fromStdString(audio->codecName).startsWith(QLatin1String("pcm_"))
            || audio->timeBaseNum != 1 || double(audio->timeBaseDen) != audio->sampleRate))
        return false;
    return true;
}

} // namespace

MediaFacts MediaProbe::fromReport(const QString& path, const MediaReport& report)
{
    MediaFacts facts;
    facts.path = path;
    facts.demuxer = QString::fromStdString(report.formatName).section(QLatin1Char(','), 0, 0);
    facts.inputOptions = inputOptions(facts.demuxer);

    const StreamReport* video = nullptr;
    const StreamReport* audio = nullptr;
    for (const StreamReport& stream : report.streams) {
        if (stream.kind == StreamReport::Kind::Video && !video && !stream.attachedPicture)
            video = &stream;
        else if (stream.kind == StreamReport::Kind::Audio && !audio)
            audio = &stream;
    }

    if (video) {
        facts.hasVideo = true;
        facts.width = video->width;
        facts.height = video->height;
        // The average rate, else the base rate, else 25 (see usableRate).
        facts.fps = Rational::reduced(video->averageRateNum, video->averageRateDen);
        if (!usableRate(facts.fps))
            facts.fps = Rational::reduced(video->baseRateNum, video->baseRateDen);
        if (!usableRate(facts.fps))
            facts.fps = {25, 1};
        facts.videoHasAlpha = pixelFormatHasAlpha(QString::fromStdString(video->pixelFormat));
        if (video->frames && *video->frames > 0) {
            facts.frameCount = wholeCount(*video->frames);
        } else if (video->readPackets && *video->readPackets > 0) {
            facts.frameCount = wholeCount(*video->readPackets);
        } else {
            double seconds = video->durationSeconds.value_or(0.0);
            if (seconds <= 0)
                seconds = report.formatDuration;
            facts.frameCount = wholeCount(seconds * facts.fps.toDouble());
        }
    }

    if (audio) {
        facts.hasAudio = true;
        facts.audioRate = wholeRate(audio->sampleRate);
        facts.audioChannels = audio->channels;
        const Rational timeBase{audio->timeBaseNum, std::max<int64_t>(1, audio->timeBaseDen)};
        double samples = 0;
        if (audio->durationTicks && timeBase.num > 0)
            samples = *audio->durationTicks * double(timeBase.num) * facts.audioRate / double(timeBase.den);
        else if (audio->durationSeconds)
            samples = *audio->durationSeconds * facts.audioRate;
        else if (audio->frames && timeBase.num > 0)
            samples = *audio->frames * double(timeBase.num) * facts.audioRate / double(timeBase.den);
        else
            samples = report.formatDuration * facts.audioRate;
        facts.audioSamples = wholeCount(samples);
        if (facts.audioRate <= 0 || facts.audioChannels <= 0)
            facts.hasAudio = false;
    }

    const QString problem = rangeProblem(facts);
    if (!problem.isEmpty())
        throw ScriptError(QStringLiteral("\"%1\" %2").arg(path, problem));
    facts.seekExact = seekIsExact(report, video, audio);
    return facts;
}

std::optional<MediaFacts> MediaProbe::fromRecord(const QString& path, const QString& stamp, const QByteArray& record)
{
    const QJsonDocument document = QJsonDocument::fromJson(record);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    const QJsonValue recordPath = o.value(QStringLiteral("path"));
    const QJsonValue recordStamp = o.value(QStringLiteral("stamp"));
    if (!recordPath.isString() || recordPath.toString() != path || !recordStamp.isString()
        || recordStamp.toString() != stamp)
        return std::nullopt;
    // Every entry of the kind that toRecord writes (a record from before the seek fact was
    // kept has none, and is read anew so that the fact is learnt); the numbers whole and
    // within what a reading gives (rangeProblem). What does not match is not used. A record
    // written by an earlier kind of reading (without the entry, or of another) is read anew:
    // those took an AVI file as long as its header or its index stated, not as long as what
    // it holds (a killed writer's recording had no sound; a take past its first gigabyte
    // lost what came after it; compressed sound was counted in blocks, bytes or its header's
    // length; a file whose sound or pictures start later than 0 was taken for one to seek in).
    bool ok = o.value(QStringLiteral("reading")).toDouble(-1) == kRecordReading;
    const auto flag = [&](const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        ok = ok && v.isBool();
        return v.toBool();
    };
    const auto whole = [&](const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        const double d = v.toDouble(-1);
        const bool valid = v.isDouble() && d >= 0 && d <= kCountCeiling && d == std::floor(d);
        ok = ok && valid;
        return valid ? qint64(d) : qint64(-1);
    };
    const auto small = [&](const char* key) {
        const qint64 v = whole(key);
        ok = ok && v <= std::numeric_limits<int>::max();
        return ok ? int(v) : -1;
    };
    MediaFacts read;
    read.path = path;
    const QJsonValue kind = o.value(QStringLiteral("kind"));
    read.demuxer = kind.toString();
    ok = ok && kind.isString() && usableDemuxer(read.demuxer);
    read.inputOptions = inputOptions(read.demuxer);
    read.hasVideo = flag("video");
    read.hasAudio = flag("audio");
    read.seekExact = flag("seekExact");
    if (read.hasVideo) {
        read.width = small("width");
        read.height = small("height");
        read.fps = Rational{small("fpsNum"), small("fpsDen")};
        read.frameCount = whole("frames");
        read.videoHasAlpha = flag("alpha");
    }
    if (read.hasAudio) {
        read.audioRate = small("rate");
        read.audioChannels = small("channels");
        read.audioSamples = whole("samples");
    }
    if (!ok || !rangeProblem(read).isEmpty())
        return std::nullopt;
    return read;
}

QByteArray MediaProbe::toRecord(const QString& path, const QString& stamp, const MediaFacts& facts)
{
    QJsonObject o;
    o.insert(QStringLiteral("path"), path);
    o.insert(QStringLiteral("stamp"), stamp);
    o.insert(QStringLiteral("video"), facts.hasVideo);
    o.insert(QStringLiteral("width"), facts.width);
    o.insert(QStringLiteral("height"), facts.height);
    o.insert(QStringLiteral("fpsNum"), double(facts.fps.num));
    o.insert(QStringLiteral("fpsDen"), double(facts.fps.den));
    o.insert(QStringLiteral("frames"), double(facts.frameCount));
    o.insert(QStringLiteral("alpha"), facts.videoHasAlpha);
    o.insert(QStringLiteral("audio"), facts.hasAudio);
    o.insert(QStringLiteral("rate"), facts.audioRate);
    o.insert(QStringLiteral("channels"), facts.audioChannels);
    o.insert(QStringLiteral("samples"), double(facts.audioSamples));
    o.insert(QStringLiteral("seekExact"), facts.seekExact);
    o.insert(QStringLiteral("kind"), facts.demuxer);
    o.insert(QStringLiteral("reading"), kRecordReading);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QStringList MediaProbe::inputOptions(const QString& demuxer)
{
    QStringList options = {QStringLiteral("-protocol_whitelist"), QStringLiteral("file")};
    if (!demuxer.isEmpty())
        options += {QStringLiteral("-f"), demuxer};
    if (demuxer == QLatin1String("image2"))
        options += {QStringLiteral("-pattern_type"), QStringLiteral("none")};
    return options;
}

QStringList MediaProbe::fileInputOptions(const QString& absolutePath)
{
    return inputOptions(pictureDemuxer(absolutePath));
}

QString MediaProbe::pictureDemuxer(const QString& absolutePath)
{
    return pictureDemuxerOf(absolutePath);
}

bool MediaProbe::isPictureDemuxer(const QString& demuxer)
{
    return demuxer == QLatin1String("image2") || demuxer.endsWith(QLatin1String("_pipe"));
}

QString MediaProbe::fileUrl(const QString& absolutePath)
{
    return QStringLiteral("file:") + absolutePath;
}

namespace {

// The SourceFiles that keep and name sources on this thread.
thread_local SourceFiles* keepingFiles = nullptr;
thread_local SourceFiles* namingFiles = nullptr;

// Makes room for more open files: the soft limit raised to the hard one.
bool moreFilesAllowed()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

} // namespace

QString MediaProbe::sourceUrl(const QString& absolutePath)
{
    return namingFiles ? namingFiles->url(absolutePath) : fileUrl(absolutePath);
}

QStringList MediaProbe::sourceArguments(const QString& absolutePath, const QStringList& options)
{
    QStringList arguments = options;
    // image2 chooses a picture's decoder by its name's type, which /dev/fd/N has not: it is
    // named as the name that was read chooses it.
    const qsizetype format = options.indexOf(QStringLiteral("-f"));
    const PictureType* type = pictureTypeOf(absolutePath);
    if (namingFiles && format >= 0 && options.value(format + 1) == QLatin1String("image2") && type && type->decoder)
        arguments << QStringLiteral("-c:v") << QLatin1String(type->decoder);
    return arguments << QStringLiteral("-i") << sourceUrl(absolutePath);
}

SourceFiles::SourceFiles() = default;

SourceFiles::~SourceFiles()
{
    // A program that read them may still hold them, in a call on storage that stopped
    // answering: closing them here would wait for that storage too.
    closeInTheBackground(std::vector<int>(m_files.cbegin(), m_files.cend()));
}

QString SourceFiles::url(const QString& absolutePath)
{
    {
        const QMutexLocker lock(&m_mutex);
        if (const auto it = m_files.constFind(absolutePath); it != m_files.constEnd())
            return QStringLiteral("file:/dev/fd/%1").arg(*it);
    }
    OpenedFile opened;
    QString unusable = openSource(absolutePath, nullptr, opened);
    // A script of thousands of sources holds as many files open.
    if (opened.outcome == OpenedFile::Outcome::Failed && opened.error == EMFILE && moreFilesAllowed())
        unusable = openSource(absolutePath, nullptr, opened);
    if (!unusable.isEmpty())
        throw ScriptError(unusable);
    const QMutexLocker lock(&m_mutex);
    // Named meanwhile by another thread: that one is kept.
    if (const auto it = m_files.constFind(absolutePath); it != m_files.constEnd()) {
        ::close(opened.fd);
        return QStringLiteral("file:/dev/fd/%1").arg(*it);
    }
    m_files.insert(absolutePath, opened.fd);
    return QStringLiteral("file:/dev/fd/%1").arg(opened.fd);
}

std::vector<int> SourceFiles::descriptors() const
{
    const QMutexLocker lock(&m_mutex);
    return std::vector<int>(m_files.cbegin(), m_files.cend());
}

void SourceFiles::keep(const QString& absolutePath, int fd)
{
    const QMutexLocker lock(&m_mutex);
    if (m_files.contains(absolutePath))
        return;
    int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0 && errno == EMFILE && moreFilesAllowed())
        kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Not kept: a child that reads it has it opened anew.
    if (kept >= 0)
        m_files.insert(absolutePath, kept);
}

void SourceFiles::keepFacts(const QString& absolutePath, const MediaFacts& facts)
{
    const QMutexLocker lock(&m_mutex);
    if (m_files.contains(absolutePath))
        m_facts.insert(absolutePath, facts);
}

std::optional<MediaFacts> SourceFiles::keptFacts(const QString& absolutePath) const
{
    const QMutexLocker lock(&m_mutex);
    const auto it = m_facts.constFind(absolutePath);
    if (it == m_facts.constEnd())
        return std::nullopt;
    return *it;
}

SourceFiles* SourceFiles::keeping()
{
    return keepingFiles;
}

SourceFiles* SourceFiles::current()
{
    return keepingFiles ? keepingFiles : namingFiles;
}

SourceFiles::Keeping::Keeping(SourceFiles& files) : m_set(keepingFiles == nullptr)
{
    if (m_set)
        keepingFiles = &files;
}

SourceFiles::Keeping::~Keeping()
{
    if (m_set)
        keepingFiles = nullptr;
}

SourceFiles::Naming::Naming(SourceFiles& files) : m_previous(namingFiles)
{
    namingFiles = &files;
}

SourceFiles::Naming::~Naming()
{
    namingFiles = m_previous;
}

QString MediaProbe::ffmpegProgram()
{
    return appTool(QStringLiteral("ffmpeg"));
}

bool MediaProbe::seekStartsOnItsOwn(const QString& absolutePath, qint64 microseconds)
{
    // The file the child reads: the one kept for it, else the one the name leads to now.
    OpenedFile opened;
    int fd = -1;
    if (namingFiles) {
        try {
            const QString url = namingFiles->url(absolutePath);
            fd = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1).toInt();
        } catch (const ScriptError&) {
            return false;
        }
    } else {
        if (!openSource(absolutePath, nullptr, opened).isEmpty())
            return false;
        fd = opened.fd;
    }
    const Descriptor held{namingFiles ? -1 : opened.fd};
    FileInput input(fd, stallLimit, nullptr);
    return aviSeekStartsOnItsOwn(input, microseconds);
}

QString MediaProbe::unusableFile(const QString& path)
{
    OpenedFile opened;
    const QString unusable = openSource(path, nullptr, opened);
    const Descriptor held{opened.fd};
    return unusable;
}

MediaFacts MediaProbe::facts(const QString& absolutePath, MediaReading* reading)
{
    if (reading && reading->isCancelled())
        throw MediaReadingCancelled(cancelledText(absolutePath));
    const ReadingScope scope;
    return sourceFacts(absolutePath, false, reading);
}

QString MediaProbe::prefetch(const QStringList& absolutePaths)
{
    // Each file once, however many names lead to it (links): the first name is read, and the
    // others get its facts.
    std::vector<QStringList> work;
    std::map<std::pair<dev_t, ino_t>, size_t> files;
    QSet<QString> seen;
    QStringList named;
    std::vector<std::string> names;
    for (const QString& path : absolutePaths) {
        if (!seen.contains(path)) {
            seen.insert(path);
            named << path;
            names.push_back(QFile::encodeName(path).toStdString());
        }
    }
    // By name, without opening anything: what is read is checked when it is opened. Storage
    // that does not answer is named: the script ends there, not once more at the same name.
    std::vector<StatResult> looked;
    size_t stalledAt = 0;
    if (names.empty())
        return {};
    if (!statSourceFiles(names, looked, stallLimit, &stalledAt))
        return named[qsizetype(stalledAt)];
    for (qsizetype k = 0; k < named.size(); ++k) {
        const QString& path = named[k];
        const struct stat& st = looked[size_t(k)].info;
        if (looked[size_t(k)].result != 0 || !S_ISREG(st.st_mode))
            continue;
        if (cached(path, stampOf(st)))
            continue;
        const auto [at, added] = files.try_emplace({st.st_dev, st.st_ino}, work.size());
        if (added)
            work.push_back({path});
        else
            work[at->second].append(path);
    }
    if (work.size() < 2 && (work.empty() || work.front().size() < 2))
        return {}; // one file is read when the script opens it
    const ReadingScope scope;
    const int workers = int(std::min<size_t>(work.size(), size_t(qBound(2, QThread::idealThreadCount(), 8))));
    std::atomic<size_t> next{0};
    // Once a file's storage stopped answering, the files not yet begun are left, and the
    // script ends at that file.
    std::atomic<bool> stalled{false};
    std::mutex stalledLock;
    QString stalledName;
    // The files read are kept, with their facts, for the script whose sources they are.
    SourceFiles* keeping = SourceFiles::keeping();
    std::vector<std::thread> threads;
    for (int k = 0; k < workers; ++k) {
        threads.emplace_back([&] {
            std::optional<SourceFiles::Keeping> kept;
            if (keeping)
                kept.emplace(*keeping);
            for (size_t i = next++; i < work.size() && !stalled; i = next++)
                if (const QString name = readOnce(work[i]); !name.isEmpty()) {
                    const std::lock_guard<std::mutex> locked(stalledLock);
                    if (!stalled.exchange(true))
                        stalledName = name;
                }
        });
    }
    for (std::thread& t : threads)
        t.join();
    return stalledName;
}

MediaProbe::ReadingScope::ReadingScope()
{
    ReaderModule& m = readerModule();
    const std::lock_guard<std::mutex> lock(m.mutex);
    ++m.scopes;
}

MediaProbe::ReadingScope::~ReadingScope()
{
    ReaderModule& m = readerModule();
    const std::lock_guard<std::mutex> lock(m.mutex);
    m.lastUse = ReaderModule::Clock::now();
    if (--m.scopes == 0 && m.releaseAsked)
        m.unload();
    m.changed.notify_all();
}

void MediaProbe::releaseReader()
{
    ReaderModule& m = readerModule();
    const std::lock_guard<std::mutex> lock(m.mutex);
    if (!m.handle)
        return;
    if (m.scopes == 0)
        m.unload();
    else
        m.releaseAsked = true;
}

void MediaProbe::setStallSeconds(int seconds)
{
    stallLimit = seconds > 0 ? seconds : MediaReadLimits{}.stallSeconds;
}

int MediaProbe::stallSeconds()
{
    return stallLimit;
}

void MediaProbe::setReaderIdleTime(int milliseconds)
{
    ReaderModule& m = readerModule();
    const std::lock_guard<std::mutex> lock(m.mutex);
    m.idle = std::chrono::milliseconds(qMax(0, milliseconds));
    m.changed.notify_all();
}

MediaReading::MediaReading() : m_state(std::make_shared<MediaReadingState>()) { }

MediaReading::~MediaReading() = default;

void MediaReading::cancel()
{
    m_state->cancelled = true;
}

bool MediaReading::isCancelled() const
{
    return m_state->cancelled;
}

qint64 MediaReading::bytesRead() const
{
    return m_state->bytesRead;
}

qint64 MediaReading::fileSize() const
{
    return m_state->fileSize;
}

void MediaReading::setStorage(Storage storage)
{
    if (!storage) {
        m_state->setStorage({});
        return;
    }
    m_state->setStorage([storage = std::move(storage)](int fd, uint8_t* buffer, int64_t size, int64_t offset) {
        return int64_t(storage(fd, buffer, size, offset));
    });
}

void MediaReading::setOpening(Opening opening)
{
    if (!opening) {
        m_state->setOpening({});
        return;
    }
    m_state->setOpening([opening = std::move(opening)](const char* path) { return opening(QByteArray(path)); });
}

void MediaProbe::clearCache()
{
    QMutexLocker lock(&cacheMutex);
    cache.clear();
}

int MediaProbe::probeCount()
{
    return probes.load();
}

} // namespace avs
