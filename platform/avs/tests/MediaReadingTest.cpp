// Reading a file's facts reads that file and nothing else, through the handle that was
// checked, and ends: lists that name other files are refused, a file that holds nothing
// after its last packet is refused at a time limit that names it, a name swapped for a pipe
// is never waited on, a record on disk is used only when it is a regular file of the kinds
// and ranges a reading gives, and ffmpeg's libraries are loaded only while files are read.
#include "Deadline.h"
#include "MediaProbe.h"
#include "MediaReport.h"
#include "Script.h"
#include "ScriptError.h"
#include "SpecialFiles.h"
#include "TestMedia.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace avs;

namespace {

// The facts as one line, or the reason they are refused.
std::string factsOrWhy(const QString& path)
{
    try {
        return describeFacts(MediaProbe::facts(path));
    } catch (const ScriptError& e) {
        return e.message().toStdString();
    }
}

std::string cannotRead(const QString& path, const char* reason)
{
    return QStringLiteral("cannot read \"%1\": %2").arg(path, QLatin1String(reason)).toStdString();
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) << path.toStdString();
    return path;
}

QString copyOf(const QString& testMedia, const QString& to)
{
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(TestMedia::path(testMedia), to)) << to.toStdString();
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    return to;
}

bool librariesLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libavformat.so");
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// ---- Only the file named

struct ListCase {
    const char* name;
    const char* fileName; // the list's own name
    const char* text;     // %1: the file it names
    const char* names;    // "pipe", "device" or "media": what it names
    const char* reason;   // why it is refused
};
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

class ListsOfOtherFiles : public ::testing::TestWithParam<ListCase> { };

// A playlist, a list of files or a session description is refused, whatever its name says it
// is, without opening what it names: a pipe would be waited on, a device read without end,
// and another media file would be taken for it.
TEST_P(ListsOfOtherFiles, AreRefusedWithoutOpeningWhatTheyName)
{
    const ListCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString named = QStringLiteral("/dev/zero");
    if (QByteArray(c.names) == "pipe") {
        named = dir.filePath(QStringLiteral("take.avi"));
        ASSERT_EQ(mkfifo(QFile::encodeName(named).constData(), 0600), 0);
    } else if (QByteArray(c.names) == "media") {
        named = copyOf(QStringLiteral("a.avi"), dir.filePath(QStringLiteral("take.avi")));
    }
    const QString list
        = writeFile(dir.filePath(QLatin1String(c.fileName)), QString::fromLatin1(c.text).arg(named).toUtf8());
    PrivateMediaCache cache;
    Deadline deadline;
    deadline.step(std::string(c.name) + ": reading the list", 60);
    EXPECT_EQ(factsOrWhy(list), cannotRead(list, c.reason));
    deadline.done();
    EXPECT_FALSE(QFileInfo::exists(cache.recordOf(list))) << "a refusal was kept";
}

constexpr const char* kPlaylist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                  "#EXTINF:10.0,\n%1\n#EXT-X-ENDLIST\n";
constexpr const char* kFileList = "ffconcat version 1.0\nfile '%1'\n";
constexpr const char* kSession = "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=take\nc=IN IP4 127.0.0.1\nt=0 0\n"
                                 "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n%1\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ListsOfOtherFiles,
    ::testing::Values(
        ListCase{"PlaylistNamingAPipe", "list.m3u8", kPlaylist, "pipe", "its kind (\"hls\") is not among the media files read here"},
        ListCase{"PlaylistNamingADevice", "list.m3u8", kPlaylist, "device", "its kind (\"hls\") is not among the media files read here"},
        ListCase{"PlaylistNamingAnotherMediaFile", "list.m3u8", kPlaylist, "media", "its kind (\"hls\") is not among the media files read here"},
        ListCase{"PlaylistNamedAsMp4NamingAPipe", "clip.mp4", kPlaylist, "pipe", "its kind (\"hls\") is not among the media files read here"},
        ListCase{"PlaylistNamedAsMp4NamingADevice", "clip.mp4", kPlaylist, "device", "its kind (\"hls\") is not among the media files read here"},
        ListCase{"PlaylistNamedAsMp4NamingAnotherMediaFile", "clip.mp4", kPlaylist, "media", "its kind (\"hls\") is not among the media files read here"},
        ListCase{"FileListNamedAsAviNamingAnotherMediaFile", "clip.avi", kFileList, "media", "its kind (\"concat\") is not among the media files read here"},
        ListCase{"FileListNamingAPipe", "clip.mp4", kFileList, "pipe", "its kind (\"concat\") is not among the media files read here"},
        ListCase{"SessionDescription", "clip.sdp", kSession, "media", "its kind (\"sdp\") is not among the media files read here"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Always an end

// Valid files followed by a long run of zeros (sparse: nothing on disk), which ffmpeg would
// read for minutes (and some of its parsers gather in memory). Each is refused at a limit
// that the message names, side by side in seconds; the program stays usable: no thread is
// left, nothing stays loaded, and the next file is read as ever.
TEST(MediaReadingEnds, FilesEndingInALongRunOfZerosAreRefusedAtALimit)
{
    struct Tail {
        const char* source;
        qint64 size;
    };
    constexpr qint64 kGigabyte = qint64(1) << 30;
    const Tail tails[] = {{"w.wav", kGigabyte}, {"w.wav", 10 * kGigabyte}, {"vfr.mkv", 10 * kGigabyte},
                          {"clip.ts", 10 * kGigabyte}, {"sound.mp3", 10 * kGigabyte}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<QString> files;
    for (const Tail& t : tails) {
        const QString name = QStringLiteral("%1-%2g.%3")
                                 .arg(QFileInfo(QLatin1String(t.source)).completeBaseName())
                                 .arg(t.size / kGigabyte)
                                 .arg(QFileInfo(QLatin1String(t.source)).suffix());
        files.push_back(copyOf(QLatin1String(t.source), dir.filePath(name)));
        QFile f(files.back());
        ASSERT_TRUE(f.resize(t.size)) << f.errorString().toStdString();
    }
    const QString honest = copyOf(QStringLiteral("clip.ts"), dir.filePath(QStringLiteral("honest.ts")));
    const QString honestToo = copyOf(QStringLiteral("clip.ts"), dir.filePath(QStringLiteral("honest-too.ts")));
    PrivateMediaCache cache;
    const std::string expected = describeFacts(MediaProbe::facts(honest));
    {
        Deadline deadline;
        const int threadsBefore = threadCount();
        deadline.step("reading files that end in zeros, side by side", 120);
        std::vector<std::future<std::string>> readings;
        for (const QString& file : files)
            readings.push_back(std::async(std::launch::async, [file] { return factsOrWhy(file); }));
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string why = readings[i].get();
            EXPECT_TRUE(why == cannotRead(files[i], "it was not opened within 5 seconds")
                        || why == cannotRead(files[i], "no picture or sound was found in it for 5 seconds")
                        || why == cannotRead(files[i], "no picture or sound was found in 64 MB of it"))
                << why;
            EXPECT_FALSE(QFileInfo::exists(cache.recordOf(files[i]))) << "a refusal was kept";
        }
        deadline.step("reading an honest file after them", 60);
        EXPECT_EQ(describeFacts(MediaProbe::facts(honestToo)), expected);
        deadline.done();
        EXPECT_EQ(threadCount(), threadsBefore) << "threads were left";
    }
    EXPECT_FALSE(librariesLoaded()) << "ffmpeg's libraries stay loaded";
}

// A script's sources that reach a limit when they are read side by side are refused with
// that reason when the script opens them, without being read (and waited for) again.
TEST(MediaReadingEnds, AScriptsSourcesThatReachALimitAreEachReadOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"first.wav", "second.wav"}) {
        QFile f(copyOf(QStringLiteral("w.wav"), dir.filePath(QLatin1String(name))));
        ASSERT_TRUE(f.resize(qint64(1) << 30));
    }
    PrivateMediaCache cache;
    Deadline deadline;
    deadline.step("evaluating a script of two files that end in zeros", 120);
    const int before = MediaProbe::probeCount();
    const Script script = Script::fromText(QStringLiteral("WAVSource(\"first.wav\") ++ WAVSource(\"second.wav\")"), dir.path());
    deadline.done();
    EXPECT_FALSE(script.isValid());
    EXPECT_TRUE(script.errorText().contains(
        QString::fromStdString(cannotRead(dir.filePath(QStringLiteral("first.wav")), "it was not opened within 5 seconds"))))
        << script.errorText().toStdString();
    EXPECT_EQ(MediaProbe::probeCount(), before + 2);
}

// The reader module as the probe loads it, for readings with limits of the test's own;
// unloaded again at the end of the test.
class ReaderModule {
public:
    ReaderModule() : m_handle(dlopen(ORBETTE_BUILD_APP_DIR "/OrbetteMediaReader.so", RTLD_NOW | RTLD_LOCAL)) { }
    ~ReaderModule()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    ReaderModule(const ReaderModule&) = delete;
    ReaderModule& operator=(const ReaderModule&) = delete;
    OrbetteReadMediaFunction entry() const
    {
        return m_handle ? reinterpret_cast<OrbetteReadMediaFunction>(dlsym(m_handle, "orbetteReadMedia")) : nullptr;
    }

private:
    void* m_handle;
};

struct LimitCase {
    const char* name;
    const char* source;
    qint64 size; // with its run of zeros; 0: as made
    MediaReadLimits limits;
    const char* reason; // "": read
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class ReaderLimits : public ::testing::TestWithParam<LimitCase> { };

// Each limit ends a reading that reaches it, with its own reason; a long honest file, whose
// packets keep coming, is read to its end under limits far smaller than the whole of it.
TEST_P(ReaderLimits, EndAReadingThatReachesThemWithTheirReason)
{
    const LimitCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = copyOf(QLatin1String(c.source), dir.filePath(QLatin1String(c.source)));
    if (c.size > 0) {
        QFile f(file);
        ASSERT_TRUE(f.resize(c.size)) << f.errorString().toStdString();
    }
    const ReaderModule module;
    const OrbetteReadMediaFunction read = module.entry();
    ASSERT_NE(read, nullptr) << dlerror();
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Deadline deadline;
    deadline.step(std::string(c.name) + ": reading", 60);
    MediaReport report;
    std::string error;
    const bool done = read(fd, QFile::encodeName(file).constData(), false, true, &c.limits, &report, &error);
    deadline.done();
    ::close(fd);
    if (*c.reason == 0) {
        ASSERT_TRUE(done) << error;
        ASSERT_FALSE(report.streams.empty());
        EXPECT_EQ(report.streams[0].readPackets.value_or(0), 315);
    } else {
        EXPECT_FALSE(done);
        EXPECT_EQ(error, c.reason);
    }
}

constexpr qint64 kTenGigabytes = qint64(10) << 30;
constexpr qint64 kNever = qint64(1) << 50;

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderLimits,
    ::testing::Values(
        LimitCase{"OpeningThatTakesTooLong", "w.wav", qint64(1) << 30, {2, 60, kNever, 300}, "it was not opened within 2 seconds"},
        LimitCase{"NoPacketForTooLong", "vfr.mkv", kTenGigabytes, {60, 2, kNever, 300},
                  "no picture or sound was found in it for 2 seconds"},
        LimitCase{"NoPacketInTooManyBytes", "sound.mp3", kTenGigabytes, {60, 60, qint64(1) << 20, 300},
                  "no picture or sound was found in 1 MB of it"},
        LimitCase{"ReadingThatTakesTooLong", "vfr.mkv", kTenGigabytes, {60, 60, kNever, 2}, "reading it took more than 2 seconds"},
        // 815 kB, in packets of a few kB each.
        LimitCase{"AnHonestFileLongerThanTheQuietLimitIsReadToItsEnd", "long.wmv", 0, {60, 60, 100000, 300}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A file whose tables claim more entries than any memory holds is refused with that reason,
// not with "Cannot allocate memory".
TEST(MediaReadingEnds, AFileClaimingHugeTablesSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile source(TestMedia::path(QStringLiteral("ntsc.mp4")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    // The chunk offset table of the first track: size, "stco", version and flags, count.
    const qsizetype at = bytes.indexOf("stco");
    ASSERT_GT(at, 4);
    const char claimed[4] = {'\x1f', '\xff', '\xff', '\xf0'};
    bytes.replace(at + 8, 4, claimed, 4);
    const QString file = writeFile(dir.filePath(QStringLiteral("tables.mp4")), bytes);
    PrivateMediaCache cache;
    Deadline deadline;
    deadline.step("reading a file with huge tables", 60);
    EXPECT_EQ(factsOrWhy(file), cannotRead(file, "the file claims more than can be read"));
}

// ---- Through the checked handle

// Another thread swaps the name between a pipe and a regular file while it is read a few
// thousand times: each reading gives the file's facts or says that the name is not a
// regular file, and none waits on the pipe.
TEST(MediaReadingHandle, ANameSwappedBetweenAPipeAndAFileIsNeverWaitedOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString regular = copyOf(QStringLiteral("w.wav"), dir.filePath(QStringLiteral("regular.wav")));
    QFile source(regular);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString name = dir.filePath(QStringLiteral("take.wav"));
    PrivateMediaCache cache;
    const QByteArray expected = QByteArray::fromStdString(describeFacts(MediaProbe::facts(regular)));
    testsupport::NameSwapper swapper(name, source.readAll());
    ASSERT_TRUE(swapper.isValid());
    const MediaProbe::ReadingScope scope;
    testsupport::expectWholeReadsOrRefusals(swapper, 2000, 300, expected,
        QStringLiteral("\"%1\" is not a regular file").arg(name), [&](QString* why) -> std::optional<QByteArray> {
            MediaProbe::clearCache();
            QFile::remove(cache.recordOf(name));
            try {
                return QByteArray::fromStdString(describeFacts(MediaProbe::facts(name)));
            } catch (const ScriptError& e) {
                *why = e.message();
                return std::nullopt;
            }
        });
}

// ---- Records on disk

struct StoredRecordCase {
    const char* name;
    // Changes the record at `path`.
    std::function<void(const QString& path)> change;
};
void PrintTo(const StoredRecordCase& c, std::ostream* out) { *out << c.name; }

void editRecord(const QString& path, const char* key, const QJsonValue& value)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    ASSERT_TRUE(o.contains(QLatin1String(key))) << key;
    o.insert(QLatin1String(key), value);
    writeFile(path, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

class StoredRecords : public ::testing::TestWithParam<StoredRecordCase> { };

// A record is used only when it is a regular file of the kinds and ranges that a reading
// gives; otherwise the file is read again (never waited on), and its record written anew.
TEST_P(StoredRecords, ThatNoReadingWroteAreDroppedAndTheFileReadAgain)
{
    const StoredRecordCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = copyOf(QStringLiteral("a.avi"), dir.filePath(QStringLiteral("take.avi")));
    PrivateMediaCache cache;
    const std::string expected = describeFacts(MediaProbe::facts(file));
    const QString record = cache.recordOf(file);
    ASSERT_TRUE(QFileInfo(record).isFile());
    c.change(record);
    MediaProbe::clearCache();

    Deadline deadline;
    deadline.step(std::string(c.name) + ": reading the file", 60);
    const int before = MediaProbe::probeCount();
    EXPECT_EQ(factsOrWhy(file), expected);
    EXPECT_EQ(MediaProbe::probeCount(), before + 1) << "the record was used";
    deadline.done();

    // The record written anew is used by the next program.
    EXPECT_TRUE(QFileInfo(record).isFile());
    MediaProbe::clearCache();
    EXPECT_EQ(factsOrWhy(file), expected);
    EXPECT_EQ(MediaProbe::probeCount(), before + 1) << "the new record was not used";
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredRecords,
    ::testing::Values(
        StoredRecordCase{"ReplacedByAPipe",
                         [](const QString& path) {
                             QFile::remove(path);
                             ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                         }},
        StoredRecordCase{"LargerThanAnyRecord",
                         [](const QString& path) {
                             QFile f(path);
                             ASSERT_TRUE(f.open(QIODevice::Append));
                             f.write(QByteArray(5000, ' '));
                         }},
        StoredRecordCase{"RateBeyondAnyPicture",
                         [](const QString& path) {
                             editRecord(path, "fpsNum", 2147483647.0);
                             editRecord(path, "fpsDen", 1.0);
                         }},
        StoredRecordCase{"PicturesAsText", [](const QString& path) { editRecord(path, "video", QStringLiteral("yes")); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Loaded only while files are read

// ffmpeg's libraries are loaded to read a file and unloaded once the reading is over; within
// a scope they stay loaded from one file to the next.
TEST(MediaReader, IsLoadedOnlyWhileFilesAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = copyOf(QStringLiteral("a.avi"), dir.filePath(QStringLiteral("first.avi")));
    const QString second = copyOf(QStringLiteral("w.wav"), dir.filePath(QStringLiteral("second.wav")));
    const QString third = copyOf(QStringLiteral("b.wmv"), dir.filePath(QStringLiteral("third.wmv")));
    PrivateMediaCache cache;
    ASSERT_FALSE(librariesLoaded());
    const int before = MediaProbe::probeCount();
    {
        const MediaProbe::ReadingScope scope;
        EXPECT_FALSE(librariesLoaded()) << "loaded before a file is read";
        EXPECT_TRUE(MediaProbe::facts(first).hasVideo);
        EXPECT_TRUE(librariesLoaded());
        EXPECT_TRUE(MediaProbe::facts(second).hasAudio);
        EXPECT_TRUE(librariesLoaded());
    }
    EXPECT_FALSE(librariesLoaded()) << "still loaded after the scope";
    EXPECT_EQ(MediaProbe::facts(third).frameCount, 45);
    EXPECT_FALSE(librariesLoaded()) << "still loaded after a reading";
    MediaProbe::prefetch({first, second, third});
    EXPECT_EQ(MediaProbe::probeCount(), before + 3);
    MediaProbe::clearCache();
    QDir(cache.records()).removeRecursively();
    MediaProbe::prefetch({first, second, third});
    EXPECT_EQ(MediaProbe::probeCount(), before + 6);
    EXPECT_FALSE(librariesLoaded()) << "still loaded after reading side by side";
}

} // namespace
