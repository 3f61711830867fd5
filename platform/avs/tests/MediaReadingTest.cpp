// Reading a file's facts reads that file and nothing else, through the handle that was
// checked, and ends: lists that name other files are refused, a file that holds nothing
// after its last packet is refused at a limit that names it, storage that stops answering
// ends the reading while slow but steady storage is read to the end, a caller may follow a
// reading and cancel it, a name swapped for a pipe is never waited on, a record on disk is
// used only when it is a regular file of the kinds and ranges a reading gives, a reading
// holds little memory whatever the file carries, and ffmpeg's libraries are kept for a run
// of readings and released whole.
#include "Deadline.h"
#include "DeadShare.h"
#include "FullDisk.h"
#include "MediaInput.h"
#include "MediaProbe.h"
#include "MediaReport.h"
#include "Renderer.h"
#include "Script.h"
#include "ScriptError.h"
#include "SlowStorage.h"
#include "SpecialFiles.h"
#include "TestMedia.h"
#include "WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <memory>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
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

} // namespace

namespace avs {
void PrintTo(MediaReadOutcome outcome, std::ostream* out)
{
    *out << (outcome == MediaReadOutcome::Read ? "Read" : outcome == MediaReadOutcome::Failed ? "Failed" : "Cancelled");
}
} // namespace avs

namespace {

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

// A file's bytes as `head`, then `filler` bytes of `fill`, then `tail`: a large file whose
// bulk is one repeated byte (a cover picture, a picture's pixels).
struct FilledFile {
    QByteArray head;
    qint64 filler = 0;
    char fill = 0;
    QByteArray tail;
};

// Writes the file without holding its filler in memory: zeros are left as a hole (they read
// back as zeros, and take neither time nor disk to write), other bytes are written a
// megabyte at a time.
QString writeFile(const QString& path, const FilledFile& file)
{
    QFile f(path);
    bool written = f.open(QIODevice::WriteOnly) && f.write(file.head) == file.head.size();
    if (file.fill == 0) {
        written = written && f.resize(file.head.size() + file.filler) && f.seek(f.size());
    } else {
        const QByteArray block(1 << 20, file.fill);
        for (qint64 left = file.filler; written && left > 0; left -= block.size()) {
            const qint64 n = std::min<qint64>(left, block.size());
            written = f.write(block.constData(), n) == n;
        }
    }
    written = written && f.write(file.tail) == file.tail.size();
    EXPECT_TRUE(written) << path.toStdString() << ": " << f.errorString().toStdString();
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

// How many threads of this process bear the name.
int threadsNamed(const QByteArray& name)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

// This process's resident memory in kB.
long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

constexpr const char* kRefusedKind = "its kind (\"%1\") reads other files or addresses, which is not done here";

std::string refusedKind(const char* kind)
{
    return QString::fromLatin1(kRefusedKind).arg(QLatin1String(kind)).toStdString();
}

// ---- Only the file named

struct ListCase {
    const char* name;
    const char* fileName; // the list's own name
    const char* text;     // %1: the file it names
    const char* names;    // "pipe", "device" or "media": what it names
    const char* kind;     // the kind it is refused as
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
    EXPECT_EQ(factsOrWhy(list), cannotRead(list, refusedKind(c.kind).c_str()));
    deadline.done();
    EXPECT_FALSE(QFileInfo::exists(cache.recordOf(list))) << "a refusal was kept";
}

constexpr const char* kPlaylist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                  "#EXTINF:10.0,\n%1\n#EXT-X-ENDLIST\n";
constexpr const char* kFileList = "ffconcat version 1.0\nfile '%1'\n";
constexpr const char* kSession = "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=take\nc=IN IP4 127.0.0.1\nt=0 0\n"
                                 "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n%1\n";
// A playlist whose first segment is missing: the next one would be read in its place.
constexpr const char* kPlaylistMissingFirst = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\nmissing.ts\n"
                                              "#EXTINF:10.0,\n%1\n#EXT-X-ENDLIST\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ListsOfOtherFiles,
    ::testing::Values(
        ListCase{"PlaylistNamingAPipe", "list.m3u8", kPlaylist, "pipe", "hls"},
        ListCase{"PlaylistNamingADevice", "list.m3u8", kPlaylist, "device", "hls"},
        ListCase{"PlaylistNamingAnotherMediaFile", "list.m3u8", kPlaylist, "media", "hls"},
        ListCase{"PlaylistNamedAsMp4NamingAPipe", "clip.mp4", kPlaylist, "pipe", "hls"},
        ListCase{"PlaylistNamedAsMp4NamingADevice", "clip.mp4", kPlaylist, "device", "hls"},
        ListCase{"PlaylistNamedAsMp4NamingAnotherMediaFile", "clip.mp4", kPlaylist, "media", "hls"},
        ListCase{"PlaylistWithAMissingSegmentNamedAsMp4", "clip.mp4", kPlaylistMissingFirst, "media", "hls"},
        ListCase{"FileListNamedAsAviNamingAnotherMediaFile", "clip.avi", kFileList, "media", "concat"},
        ListCase{"FileListNamingAPipe", "clip.mp4", kFileList, "pipe", "concat"},
        ListCase{"SessionDescription", "clip.sdp", kSession, "media", "sdp"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Always an end

constexpr const char* kQuietReason = "no picture or sound was found in 64 MB of it";

// Valid files followed by a long run of zeros (sparse: nothing on disk), which ffmpeg would
// read for minutes (and some of its parsers gather in memory). Each is refused at a limit
// that the message names, side by side in seconds; the program stays usable: no thread is
// left, nothing stays loaded once the reader is released, and the next file is read as ever.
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
        deadline.step("reading files that end in zeros, side by side", 120);
        std::vector<std::future<std::string>> readings;
        for (const QString& file : files)
            readings.push_back(std::async(std::launch::async, [file] { return factsOrWhy(file); }));
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(readings[i].get(), cannotRead(files[i], kQuietReason));
            EXPECT_FALSE(QFileInfo::exists(cache.recordOf(files[i]))) << "a refusal was kept";
        }
        deadline.step("reading an honest file after them", 60);
        EXPECT_EQ(describeFacts(MediaProbe::facts(honestToo)), expected);
        deadline.done();
        EXPECT_TRUE(testsupport::waitUntil([] { return threadsNamed("media input") == 0; }, 10000))
            << threadsNamed("media input") << " threads reading files were left";
        MediaProbe::releaseReader();
        EXPECT_TRUE(testsupport::waitUntil([] { return threadsNamed("media reader") == 0; }, 10000))
            << "the reader's idle watch was left";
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
        QString::fromStdString(cannotRead(dir.filePath(QStringLiteral("first.wav")), kQuietReason))))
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

using Pace = testsupport::SlowStorage::Pace;

// The stand-in storage's reads as a reading's input takes them.
MediaReadingState::Storage inputStorage(testsupport::SlowStorage& storage)
{
    return [read = storage.function()](int fd, uint8_t* buffer, int64_t size, int64_t offset) {
        return int64_t(read(fd, buffer, size, offset));
    };
}

// A reading of a file through the stand-in storage.
void readThrough(MediaReading& reading, testsupport::SlowStorage& storage)
{
    reading.setStorage(storage.function());
    reading.setOpening(storage.opening());
}

// A Matroska file as ffmpeg writes it, its attachments moved after its clusters, where the
// seek head alone says where they are (as tools that add attachments to a file put them):
// in their place an element of padding, the segment's size grown, and the seek head
// written anew in its own room and the padding that follows it.
QByteArray withAttachmentsAtTheEnd(QByteArray data)
{
    struct Element {
        quint32 id = 0;
        qsizetype at = 0, header = 0;
        qint64 size = 0;
    };
    const auto vint = [&](qsizetype at, bool keepMarker, qsizetype* length) {
        const quint8 first = quint8(data[at]);
        int l = 1;
        while (!(first & (0x80 >> (l - 1))))
            ++l;
        quint64 v = keepMarker ? first : first & (0xFF >> l);
        for (int k = 1; k < l; ++k)
            v = (v << 8) | quint8(data[at + k]);
        *length = l;
        return v;
    };
    const auto element = [&](qsizetype at) {
        Element e;
        qsizetype idLength = 0, sizeLength = 0;
        e.id = quint32(vint(at, true, &idLength));
        e.size = qint64(vint(at + idLength, false, &sizeLength));
        e.at = at;
        e.header = idLength + sizeLength;
        return e;
    };
    const auto sized = [](const QByteArray& id, const QByteArray& payload) {
        return id + char(0x80 | payload.size()) + payload;
    };
    const auto number = [](quint32 v) {
        QByteArray b(4, 0);
        qToBigEndian(v, b.data());
        return b;
    };
    const Element ebml = element(0);
    const Element segment = element(ebml.header + ebml.size);
    const qsizetype start = segment.at + segment.header;
    std::vector<Element> children;
    for (qsizetype at = start; at < data.size();) {
        children.push_back(element(at));
        at += children.back().header + children.back().size;
    }
    const auto attachments = std::find_if(children.begin(), children.end(), [](const Element& e) { return e.id == 0x1941A469; });
    if (attachments == children.end() || children[0].id != 0x114D9B74 || children[1].id != 0xEC || segment.header != 12)
        return {};
    const QByteArray moved = data.mid(attachments->at, attachments->header + attachments->size);
    QByteArray padding = QByteArray::fromHex("EC01") + QByteArray(7, 0);
    qToBigEndian<quint32>(quint32(moved.size() - 9), padding.data() + 5);
    data.replace(attachments->at, 9, padding);
    const qsizetype position = data.size() - start;
    data += moved;
    qToBigEndian<quint32>(quint32(data.size() - start), data.data() + segment.at + 8);
    QByteArray entries;
    for (const Element& e : children)
        if (e.id == 0x1549A966 || e.id == 0x1654AE6B || e.id == 0x1C53BB6B || e.id == 0x1254C367)
            entries += sized("\x4D\xBB", sized("\x53\xAB", number(e.id)) + sized("\x53\xAC", number(quint32(e.at - start))));
    entries += sized("\x4D\xBB", sized("\x53\xAB", number(0x1941A469)) + sized("\x53\xAC", number(quint32(position))));
    const QByteArray head = sized("\x11\x4D\x9B\x74", entries);
    const qsizetype room = children[1].at + children[1].header + children[1].size - children[0].at;
    QByteArray rest = QByteArray::fromHex("EC01") + QByteArray(7, 0);
    qToBigEndian<quint32>(quint32(room - head.size() - 9), rest.data() + 5);
    rest += QByteArray(room - head.size() - 9, 0);
    data.replace(children[0].at, room, head + rest);
    return data;
}

struct LimitCase {
    const char* name;
    const char* source;
    qint64 size; // with its run of zeros; 0: as made
    MediaReadLimits limits;
    std::optional<Pace> pace; // none: the file itself
    const char* reason; // "": read
    int packets;        // when read: the pictures' packets counted
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class ReaderLimits : public ::testing::TestWithParam<LimitCase> { };

// Each limit ends a reading that reaches it, with its own reason, soon after it is reached
// even while a read of the storage never returns; a long honest file, whose packets keep
// coming, is read to its end under limits far smaller than the whole of it, however slowly
// its bytes come, and so is a file whose attachment is larger than the limits.
TEST_P(ReaderLimits, EndAReadingThatReachesThemWithTheirReason)
{
    const LimitCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString file;
    if (QByteArray(c.source) == "late.mkv") {
        QFile source(TestMedia::path(QStringLiteral("attached.mkv")));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray late = withAttachmentsAtTheEnd(source.readAll());
        ASSERT_FALSE(late.isEmpty()) << "attached.mkv is not as ffmpeg wrote it";
        file = writeFile(dir.filePath(QLatin1String(c.source)), late);
    } else {
        file = copyOf(QLatin1String(c.source), dir.filePath(QLatin1String(c.source)));
    }
    if (c.size > 0) {
        QFile f(file);
        ASSERT_TRUE(f.resize(c.size)) << f.errorString().toStdString();
    }
    const ReaderModule module;
    const OrbetteReadMediaFunction read = module.entry();
    ASSERT_NE(read, nullptr) << dlerror();
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    testsupport::SlowStorage storage(c.pace.value_or(Pace::Steady), 100000);
    auto state = std::make_shared<MediaReadingState>();
    if (c.pace)
        state->setStorage(inputStorage(storage));
    Deadline deadline;
    deadline.step(std::string(c.name) + ": reading", 60);
    MediaReport report;
    std::string error;
    MediaReadOutcome outcome = MediaReadOutcome::Failed;
    const auto started = std::chrono::steady_clock::now();
    {
        FileInput input(fd, c.limits.stallSeconds, state);
        const QByteArray path = QFile::encodeName(file);
        MediaReadRequest request;
        request.input = &input;
        request.path = path.constData();
        request.limits = c.limits;
        outcome = read(&request, &report, &error);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    if (c.pace == Pace::StopsAfter) {
        EXPECT_TRUE(storage.holdsBack()) << "the storage's stalled read ended before the reading";
    }
    storage.release();
    deadline.done();
    ::close(fd);
    if (*c.reason == 0) {
        ASSERT_EQ(outcome, MediaReadOutcome::Read) << error;
        const auto video = std::find_if(report.streams.begin(), report.streams.end(), [](const StreamReport& s) {
            return s.kind == StreamReport::Kind::Video;
        });
        ASSERT_NE(video, report.streams.end());
        EXPECT_EQ(video->readPackets.value_or(0), c.packets);
        if (c.pace == Pace::Steady) {
            EXPECT_GT(took, std::chrono::seconds(c.limits.stallSeconds)) << "the storage was not slow";
        }
    } else {
        EXPECT_EQ(outcome, MediaReadOutcome::Failed);
        EXPECT_EQ(error, c.reason);
        if (c.pace == Pace::StopsAfter) {
            EXPECT_LT(took, std::chrono::seconds(c.limits.stallSeconds + 10)) << "the stall was not noticed";
        }
    }
}

constexpr qint64 kTenGigabytes = qint64(10) << 30;
constexpr qint64 kNever = qint64(1) << 50;

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderLimits,
    ::testing::Values(
        LimitCase{"OpeningThatReadsTooMuch", "w.wav", qint64(1) << 30, {1 << 20, 60}, std::nullopt,
                  "no picture or sound was found in 1 MB of it", 0},
        LimitCase{"NoPacketInTooManyBytes", "vfr.mkv", kTenGigabytes, {1 << 20, 60}, std::nullopt,
                  "no picture or sound was found in 1 MB of it", 0},
        LimitCase{"StorageThatStopsAnswering", "long.wmv", 0, {kNever, 2}, Pace::StopsAfter,
                  "no byte of it arrived for 2 seconds", 0},
        // 815 kB, opened within its first 200 kB, then read in packets of a few kB each.
        LimitCase{"SlowButSteadyStorageIsReadToItsEnd", "long.wmv", 0, {kNever, 1}, Pace::Steady, "", 315},
        LimitCase{"AnHonestFileLongerThanTheQuietLimitIsReadToItsEnd", "long.wmv", 0, {200000, 60}, std::nullopt, "", 315},
        // The attachment (2.5 MB) is never read, before the clusters or after them.
        LimitCase{"AnAttachmentLargerThanTheQuietLimitIsPassedOver", "attached.mkv", 0, {1 << 20, 60}, std::nullopt, "",
                  25},
        LimitCase{"AnAttachmentAfterTheClustersIsPassedOver", "late.mkv", 0, {1 << 20, 60}, std::nullopt, "", 25}),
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
        StoredRecordCase{"PicturesAsText", [](const QString& path) { editRecord(path, "video", QStringLiteral("yes")); }},
        StoredRecordCase{"KindOfAPlaylist", [](const QString& path) { editRecord(path, "kind", QStringLiteral("hls")); }},
        // Written by an earlier reading, which took an AVI file as long as its header stated,
        // by the one after it, which believed an index that the file did not bear out and
        // counted compressed sound by its blocks or its header, and by the third, which took
        // an AVI file whose sound or pictures start late for one to seek in.
        StoredRecordCase{"OfAnEarlierReading",
                         [](const QString& path) {
                             editRecord(path, "reading", 1.0);
                         }},
        StoredRecordCase{"OfTheReadingBefore", [](const QString& path) { editRecord(path, "reading", 2.0); }},
        StoredRecordCase{"OfTheThirdReading", [](const QString& path) { editRecord(path, "reading", 3.0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Kept for a run of readings, released whole

// ffmpeg's libraries are loaded to read a file and kept for the readings that follow; they
// are released whole when asked (at once, or once the readings that run have ended) and
// once no reading has run for the idle time. (AVI recordings, read from their headers, load
// nothing: these are files of other kinds.)
TEST(MediaReader, IsKeptForARunOfReadingsAndReleasedWhenAskedOrIdle)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = copyOf(QStringLiteral("ntsc.mp4"), dir.filePath(QStringLiteral("first.mp4")));
    const QString second = copyOf(QStringLiteral("w.wav"), dir.filePath(QStringLiteral("second.wav")));
    const QString third = copyOf(QStringLiteral("b.wmv"), dir.filePath(QStringLiteral("third.wmv")));
    PrivateMediaCache cache;
    MediaProbe::releaseReader();
    ASSERT_FALSE(librariesLoaded());
    const int before = MediaProbe::probeCount();
    EXPECT_TRUE(MediaProbe::facts(first).hasVideo);
    EXPECT_TRUE(librariesLoaded()) << "released after one reading";
    EXPECT_TRUE(MediaProbe::facts(second).hasAudio);
    EXPECT_TRUE(librariesLoaded());
    MediaProbe::releaseReader();
    EXPECT_FALSE(librariesLoaded()) << "still loaded when released";

    // Asked during a run of readings: released when it ends.
    {
        const MediaProbe::ReadingScope scope;
        EXPECT_EQ(MediaProbe::facts(third).frameCount, 45);
        MediaProbe::releaseReader();
        EXPECT_TRUE(librariesLoaded()) << "released while files are read";
    }
    EXPECT_FALSE(librariesLoaded()) << "still loaded after the readings";

    // Side by side, then idle.
    MediaProbe::clearCache();
    QDir(cache.records()).removeRecursively();
    MediaProbe::setReaderIdleTime(300);
    MediaProbe::prefetch({first, second, third});
    EXPECT_EQ(MediaProbe::probeCount(), before + 6);
    EXPECT_TRUE(testsupport::waitUntil([] { return !librariesLoaded(); }, 30000)) << "still loaded when idle";
    MediaProbe::setReaderIdleTime(30000);
}

// Readings one after another load the reader once: hundreds of them leave the program's
// memory as it was (loading and unloading it for each kept some kB each time).
TEST(MediaReader, ManyReadingsLeaveTheMemoryAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file that ffmpeg reads (an AVI recording is read from its headers).
    const QString file = copyOf(QStringLiteral("ntsc.mp4"), dir.filePath(QStringLiteral("take.mp4")));
    PrivateMediaCache cache;
    const int before = MediaProbe::probeCount();
    const auto readings = [&](int count) {
        for (int k = 0; k < count; ++k) {
            MediaProbe::clearCache();
            QFile::remove(cache.recordOf(file));
            ASSERT_EQ(MediaProbe::facts(file).frameCount, 30);
        }
    };
    Deadline deadline;
    deadline.step("reading a file 500 times", 300);
    readings(100);
    const long settled = residentKilobytes();
    readings(400);
    deadline.done();
    EXPECT_EQ(MediaProbe::probeCount(), before + 500);
    EXPECT_LT(residentKilobytes() - settled, 2048) << "kB more after 400 readings";
    MediaProbe::releaseReader();
}

// ---- Followed and cancelled by the caller

// A caller sees how far a reading has come: the bytes read grow, never back, up to the
// file's size, and never ahead of the bytes its storage has handed over (a transport
// stream larger than the probe is read at its end for its length before the rest).
TEST(MediaReadingControl, ShowsTheBytesReadOfTheFilesSize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stream = dir.filePath(QStringLiteral("take.ts"));
    ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "200", "-c:v",
                                      "mpeg2video", "-b:v", "8M", "-minrate", "8M", "-maxrate", "8M", "-bufsize", "2M",
                                      stream}));
    const struct {
        QString file;
        Pace pace;
        qint64 amount;
        qint64 frames;
    } rows[] = {{copyOf(QStringLiteral("long.wmv"), dir.filePath(QStringLiteral("take.wmv"))), Pace::Steady, 0, 315},
                {stream, Pace::Trickle, 4 * 1024 * 1024, 200}};
    PrivateMediaCache cache;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        const qint64 size = QFileInfo(row.file).size();
        testsupport::SlowStorage storage(row.pace, row.amount);
        MediaReading reading;
        readThrough(reading, storage);
        EXPECT_EQ(reading.bytesRead(), 0);
        struct Seen {
            qint64 read, size, delivered;
        };
        std::atomic<bool> done{false};
        std::vector<Seen> seen;
        std::thread watcher([&] {
            while (!done) {
                const qint64 read = reading.bytesRead();
                const qint64 fileSize = reading.fileSize();
                seen.push_back({read, fileSize, storage.delivered()});
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        Deadline deadline;
        deadline.step("reading through slow storage", 60);
        const MediaFacts facts = MediaProbe::facts(row.file, &reading);
        deadline.done();
        done = true;
        watcher.join();
        EXPECT_EQ(facts.frameCount, row.frames);
        EXPECT_EQ(reading.fileSize(), size);
        EXPECT_EQ(reading.bytesRead(), size) << "a file whose packets are counted is read to its end";
        QSet<qint64> between;
        qint64 ahead = 0;
        for (size_t k = 0; k < seen.size(); ++k) {
            EXPECT_TRUE(seen[k].size == 0 || seen[k].size == size) << seen[k].size;
            EXPECT_LE(seen[k].read, size);
            ahead = std::max(ahead, seen[k].read - seen[k].delivered);
            if (k > 0) {
                EXPECT_GE(seen[k].read, seen[k - 1].read) << "the bytes read went back";
            }
            if (seen[k].read > 0 && seen[k].read < size)
                between.insert(seen[k].read);
        }
        EXPECT_LE(ahead, 0) << "more was shown read than the storage had handed over";
        EXPECT_GE(between.size(), 3) << "the progress was not shown while the file was read";
    }
}

// An input leaves no call of its storage under way once it is gone: the read ahead in flight
// as a reading ends is waited for, and none starts after. (One that went on wrote into what
// its caller had taken away: a stand-in storage on the stack of a test that had ended, where
// the exit's own data then lay.)
TEST(MediaReadingControl, AnInputLeavesNoCallOfItsStorageUnderWay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("long.bin"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(8 << 20, 'x')), 8 << 20);
    }
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct Calls {
        std::atomic<int> underWay{0};
        std::atomic<int> made{0};
    };
    const auto calls = std::make_shared<Calls>();
    auto state = std::make_shared<MediaReadingState>();
    // Slow storage: each call takes a fiftieth of a second.
    state->setStorage([calls](int fd, uint8_t* buffer, int64_t size, int64_t offset) -> int64_t {
        ++calls->underWay;
        ++calls->made;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const ssize_t n = ::pread(fd, buffer, size_t(size), off_t(offset));
        const int64_t answer = n < 0 ? -errno : n;
        --calls->underWay;
        return answer;
    });
    {
        FileInput input(fd, 30, state);
        // Read through for 3 MB: the storage is read up to 2 MB ahead of the reading.
        std::vector<uint8_t> bytes(64 * 1024);
        for (int64_t at = 0; at < (3 << 20);) {
            const int64_t n = input.readAt(at, bytes.data(), int64_t(bytes.size()));
            ASSERT_GT(n, 0);
            at += n;
        }
    }
    EXPECT_EQ(calls->underWay.load(), 0) << "a call of the storage went on after the input";
    const int made = calls->made;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls->made.load(), made) << "the storage was called after the input";
    EXPECT_EQ(calls->underWay.load(), 0);
    ::close(fd);
}

// A file on a local disk is read from its page cache by the reading itself, and what the cache
// does not hold by the reading's thread: whichever parts the cache holds, however the file is
// read (through, in places, back), and whatever became of the file after it was opened, the
// reading gets the file's bytes as they were when it was opened, up to its size then.
struct CachedReadingCase {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> dropped; // ranges the page cache is rid of
    std::vector<std::pair<int64_t, int64_t>> reads;   // where, and how much at a time; -1: through
    int64_t changedTo = 0;                            // the file's size after it was opened (0: kept)
};

class CachedReading : public ::testing::TestWithParam<CachedReadingCase> { };

TEST_P(CachedReading, GivesTheFilesBytesAsOpened)
{
    const CachedReadingCase& c = GetParam();
    constexpr int64_t kSize = 6 << 20;
    constexpr int64_t kMb = 1 << 20;
    const auto byteAt = [](int64_t k) { return uint8_t((k * 2654435761u) >> 13); };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("take.bin")));
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    {
        std::vector<uint8_t> bytes(size_t(kSize), 0);
        for (int64_t k = 0; k < kSize; ++k)
            bytes[size_t(k)] = byteAt(k);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(kSize));
        ASSERT_EQ(::fdatasync(fd), 0);
    }
    for (const auto& [at, length] : c.dropped)
        ASSERT_EQ(::posix_fadvise(fd, at, length, POSIX_FADV_DONTNEED), 0);
    {
        FileInput input(fd, 30, std::make_shared<MediaReadingState>());
        ASSERT_EQ(input.size(), kSize);
        if (c.changedTo > kSize) {
            const std::vector<uint8_t> more(size_t(c.changedTo - kSize), 0xEE);
            ASSERT_EQ(::pwrite(fd, more.data(), more.size(), kSize), ssize_t(more.size()));
        } else if (c.changedTo > 0) {
            ASSERT_EQ(::ftruncate(fd, c.changedTo), 0);
        }
        const int64_t end = c.changedTo > 0 ? std::min(kSize, c.changedTo) : kSize;
        std::vector<uint8_t> buffer(static_cast<size_t>(kMb));
        for (const auto& [from, piece] : c.reads) {
            SCOPED_TRACE(from);
            // -1: read through from `from` to the end, `piece` bytes at a time.
            const bool through = piece < 0;
            const int64_t step = through ? -piece : piece;
            for (int64_t at = from; at < (through ? kSize : from + 1);) {
                const int64_t n = input.readAt(at, buffer.data(), step);
                if (at >= end) {
                    ASSERT_EQ(n, 0) << "read past the file's end at " << at;
                    break;
                }
                ASSERT_GT(n, 0) << "at " << at;
                ASSERT_LE(n, std::min(step, end - at));
                for (int64_t k = 0; k < n; ++k)
                    ASSERT_EQ(buffer[size_t(k)], byteAt(at + k)) << "at " << at + k;
                at += n;
                if (!through)
                    break;
            }
        }
        EXPECT_EQ(input.readAt(kSize, buffer.data(), 10), 0) << "read past the size it had when it was opened";
    }
    ::close(fd);
}

constexpr int64_t kFirstMb = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    Table, CachedReading,
    ::testing::Values(
        CachedReadingCase{"AllCachedReadThrough", {}, {{0, -460800}}},
        CachedReadingCase{"SecondHalfNotCached", {{3 * kFirstMb, 3 * kFirstMb}}, {{0, -460800}}},
        CachedReadingCase{"EveryOtherMegabyteNotCached",
                          {{kFirstMb, kFirstMb}, {3 * kFirstMb, kFirstMb}, {5 * kFirstMb, kFirstMb}},
                          {{0, -32768}}},
        CachedReadingCase{"NothingCachedReadInPlaces",
                          {{0, 6 * kFirstMb}},
                          {{0, 32768}, {6 * kFirstMb - 1000, 1000}, {3 * kFirstMb + 5, 300000}, {100, 32768}, {0, -700000}}},
        CachedReadingCase{"FirstThirdNotCachedReadInPlaces",
                          {{0, 2 * kFirstMb}},
                          {{6 * kFirstMb - 4096, 4096}, {0, 32768}, {2 * kFirstMb - 10, 20}, {0, -262144}}},
        CachedReadingCase{"ShrankAfterOpening", {{4 * kFirstMb, 2 * kFirstMb}}, {{0, -460800}}, 4 * kFirstMb + 123},
        CachedReadingCase{"GrewAfterOpening", {}, {{0, -460800}}, 7 * kFirstMb}),
    [](const ::testing::TestParamInfo<CachedReadingCase>& info) { return std::string(info.param.name); });

// A job handed to a thread of the reading pool that waits for one, just after another thread
// that waited for one ended, is done, and the thread that ended is joined: the pool is the
// same whether a job goes to a waiting thread or to a new one.
TEST(MediaReadingPool, AJobHandedToAWaitingThreadJustAfterAnotherEndedIsDone)
{
    const auto poolThreads = [] { return threadsNamed("media idle") + threadsNamed("media input"); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return poolThreads() == 0; }, 15000)) << "the pool was in use";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = QFile::encodeName(dir.filePath(QStringLiteral("take.bin"))).toStdString();
    {
        QFile f(QFile::decodeName(file.c_str()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("take");
    }
    // Two openings at once, each held by its storage until let go: two threads of the pool.
    struct Held {
        std::promise<void> go;
        std::shared_future<void> gone = go.get_future().share();
        std::thread caller;
        bool letGone = false;
        void letGo()
        {
            if (!std::exchange(letGone, true))
                go.set_value();
            if (caller.joinable())
                caller.join();
        }
        ~Held() { letGo(); }
    };
    Held first, second;
    for (Held* held : {&first, &second}) {
        auto state = std::make_shared<MediaReadingState>();
        state->setOpening([gone = held->gone](const char*) {
            gone.wait();
            return 0;
        });
        held->caller = std::thread([state, file] {
            const OpenedFile f = openSourceFile(file, 30, state);
            if (f.fd >= 0)
                ::close(f.fd);
        });
    }
    ASSERT_TRUE(testsupport::waitUntil([] { return threadsNamed("media input") == 2; }, 10000));
    // One thread waits for its next job as long as a pool's thread does; then the other waits
    // a moment only, and ends.
    second.letGo();
    ASSERT_TRUE(testsupport::waitUntil([] { return threadsNamed("media idle") == 1; }, 10000));
    setReadingThreadsIdleTime(std::chrono::milliseconds(50));
    first.letGo();
    const bool ended = testsupport::waitUntil([&] { return poolThreads() == 1; }, 10000);
    setReadingThreadsIdleTime(std::chrono::seconds(10));
    ASSERT_TRUE(ended) << "the thread did not end";
    ASSERT_EQ(threadsNamed("media idle"), 1);

    const OpenedFile again = openSourceFile(file, 30);
    EXPECT_EQ(again.outcome, OpenedFile::Outcome::Opened);
    if (again.fd >= 0)
        ::close(again.fd);
    EXPECT_EQ(poolThreads(), 1) << "the job did not go to the waiting thread";
}

// A cancel ends a reading at once, also while its storage does not answer (its reads, or all
// of it, the file's opening included), with its own result; it is not remembered, and the
// next reading of the file gives its facts. A cancel before the reading ends it before
// anything is read.
TEST(MediaReadingControl, ACancelEndsTheReadingAtOnceAndIsNotRemembered)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PrivateMediaCache cache;
    int before = MediaProbe::probeCount();
    {
        MediaReading early;
        early.cancel();
        EXPECT_THROW(MediaProbe::facts(TestMedia::path(QStringLiteral("long.wmv")), &early), MediaReadingCancelled);
        EXPECT_EQ(MediaProbe::probeCount(), before) << "a cancelled reading read the file";
    }
    const struct {
        const char* name;
        Pace pace;
        bool read; // whether the file was read before the storage stopped
    } rows[] = {{"storage that stops answering midway", Pace::StopsAfter, true},
                {"storage that answers nothing, not even the opening", Pace::Dead, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = copyOf(QStringLiteral("long.wmv"), dir.filePath(QStringLiteral("take%1.wmv").arg(int(row.pace))));
        before = MediaProbe::probeCount();
        testsupport::SlowStorage storage(row.pace, 100000);
        MediaReading reading;
        readThrough(reading, storage);
        Deadline deadline;
        deadline.step(std::string("cancelling a reading over ") + row.name, 60);
        std::chrono::steady_clock::time_point cancelled;
        std::thread canceller([&] {
            testsupport::waitUntil([&] { return storage.holdsBack(); }, 30000);
            cancelled = std::chrono::steady_clock::now();
            reading.cancel();
        });
        QString why;
        try {
            MediaProbe::facts(file, &reading);
            ADD_FAILURE() << "the cancelled reading gave facts";
        } catch (const MediaReadingCancelled& e) {
            why = e.message();
        } catch (const ScriptError& e) {
            ADD_FAILURE() << "not cancelled: " << e.message().toStdString();
        }
        const auto ended = std::chrono::steady_clock::now();
        canceller.join();
        EXPECT_LT(ended - cancelled, std::chrono::seconds(2)) << "the reading waited for its storage";
        EXPECT_EQ(why, QStringLiteral("the reading of \"%1\" was cancelled").arg(file));
        EXPECT_EQ(reading.bytesRead() > 0, row.read);
        storage.release();
        EXPECT_TRUE(testsupport::waitUntil([] { return threadsNamed("media input") == 0; }, 10000))
            << "the thread left waiting for the storage did not end once it answered";
        deadline.step("reading it again", 60);
        EXPECT_EQ(MediaProbe::facts(file).frameCount, 315);
        deadline.done();
        EXPECT_EQ(MediaProbe::probeCount(), before + (row.read ? 2 : 1));
    }
    MediaProbe::releaseReader();
}

// ---- Storage faults

struct FaultCase {
    const char* name;
    const char* source;
    Pace pace;
    qint64 amount;       // of the pace (SlowStorage); for a storage that fails: a share of the file, in percent
    const char* reason;  // "": read, with the facts of the file as it was when opened
};
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class StorageFaults : public ::testing::TestWithParam<FaultCase> { };

// Each fault of the file's storage ends the reading with the truth: storage that answers
// nothing, not even the file's opening, ends it once the stall limit has passed, saying so;
// a read that fails midway fails the reading with its cause, nothing of it is kept, and the
// file is read anew once its storage answers again; storage slower than a request's worth in
// the stall limit is read to the end as long as bytes keep coming; a file that grows while
// it is read is read as it was when it was opened.
TEST_P(StorageFaults, EndTheReadingWithTheTruth)
{
    const FaultCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = copyOf(QLatin1String(c.source), dir.filePath(QStringLiteral("take.") + QFileInfo(QLatin1String(c.source)).suffix()));
    const qint64 size = QFileInfo(file).size();
    PrivateMediaCache cache;
    const std::string expected = describeFacts(MediaProbe::facts(TestMedia::path(QLatin1String(c.source))));
    const int before = MediaProbe::probeCount();
    constexpr int kStall = 3;
    MediaProbe::setStallSeconds(kStall);
    const qint64 amount = c.pace == Pace::FailsAfter ? size * c.amount / 100 : c.amount;
    testsupport::SlowStorage storage(c.pace, amount, file);
    MediaReading reading;
    readThrough(reading, storage);
    Deadline deadline;
    deadline.step(std::string(c.name) + ": reading", 120);
    const auto started = std::chrono::steady_clock::now();
    std::string got;
    try {
        got = describeFacts(MediaProbe::facts(file, &reading));
    } catch (const ScriptError& e) {
        got = e.message().toStdString();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    MediaProbe::setStallSeconds(0);
    if (c.pace == Pace::Dead) {
        EXPECT_TRUE(storage.holdsBack()) << "the storage answered";
        EXPECT_LT(took, std::chrono::seconds(kStall + 5)) << "the stall was not noticed";
    }
    storage.release();
    if (*c.reason != 0) {
        EXPECT_EQ(got, cannotRead(file, c.reason));
        EXPECT_FALSE(QFileInfo::exists(cache.recordOf(file))) << "a failed reading was kept";
        deadline.step(std::string(c.name) + ": reading again once the storage answers", 60);
        EXPECT_EQ(describeFacts(MediaProbe::facts(file)), expected) << "not read anew";
        EXPECT_EQ(MediaProbe::probeCount(), before + (c.pace == Pace::Dead ? 1 : 2));
    } else {
        EXPECT_EQ(got, expected);
        EXPECT_LE(reading.bytesRead(), size);
        if (c.pace == Pace::Trickle) {
            EXPECT_GT(took, std::chrono::seconds(kStall)) << "the storage was not slow";
        }
    }
    deadline.done();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StorageFaults,
    ::testing::Values(
        FaultCase{"ADeadShare", "long.wmv", Pace::Dead, 0, "its storage did not answer for 3 seconds"},
        // Half of a transport stream, whose packets are counted to its end: an end of the
        // file would give half its frames.
        FaultCase{"FailingMidway", "camera.mts", Pace::FailsAfter, 50,
                  "its storage failed to read it: Input/output error"},
        FaultCase{"FailingInItsHeader", "long.wmv", Pace::FailsAfter, 1,
                  "its storage failed to read it: Input/output error"},
        // 64 kB a second: a request of 256 kB would take longer than the stall limit.
        FaultCase{"SlowerThanLargeRequests", "long.wmv", Pace::Trickle, 64 * 1024, ""},
        // 8 kB a second: even a read of ffmpeg's buffer (32 kB) would take longer than it.
        FaultCase{"SlowerThanSmallRequests", "w.wav", Pace::Trickle, 8 * 1024, ""},
        // Each read adds 100 packets of the stream again at its end.
        FaultCase{"GrowingWhileRead", "clip.ts", Pace::Grows, 188 * 100, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Readings of `files` side by side, each through `storage`: the facts of each, or why not.
class HeldReadings {
public:
    HeldReadings(const QStringList& files, testsupport::SlowStorage& storage)
    {
        for (const QString& file : files) {
            m_readings.push_back(std::make_unique<MediaReading>());
            readThrough(*m_readings.back(), storage);
            m_ends.push_back(std::async(std::launch::async, [file, reading = m_readings.back().get()] {
                try {
                    return describeFacts(MediaProbe::facts(file, reading));
                } catch (const ScriptError& e) {
                    return e.message().toStdString();
                }
            }));
        }
    }
    std::string end(int k) { return m_ends[size_t(k)].get(); }

private:
    std::vector<std::unique_ptr<MediaReading>> m_readings;
    std::vector<std::future<std::string>> m_ends;
};

// The stand-in storage that counts how many readings read at once: each reading's reads are
// held until the storage is released.
TEST(MediaReadingMemory, AtMostEightFilesAreReadAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int kFiles = 12;
    QStringList files;
    for (int k = 0; k < kFiles; ++k)
        files << copyOf(QStringLiteral("w.wav"), dir.filePath(QStringLiteral("take%1.wav").arg(k)));
    PrivateMediaCache cache;
    testsupport::SlowStorage storage(Pace::StopsAfter, 0);
    Deadline deadline;
    deadline.step("twelve readings at once", 60);
    HeldReadings held(files, storage);
    EXPECT_TRUE(testsupport::waitUntil([&] { return storage.heldBack() >= 8; }, 30000)) << storage.heldBack();
    // A ninth would have come by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(storage.heldBack(), 8);
    storage.release();
    for (int k = 0; k < kFiles; ++k)
        EXPECT_EQ(held.end(k), cannotRead(files[k], "its storage failed to read it: Input/output error"));
    deadline.done();
}

// Readings held up by one storage hold up no reading of other storage: twenty readings of a
// share whose reads never answer keep eight places among the readings of that share, and a
// file on other storage is read meanwhile, long before any of them gives up.
TEST(MediaReadingMemory, ReadingsHeldUpByOneStorageHoldUpNoOther)
{
    FullDisk share("size=16m"); // a storage of its own: another device
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString local = copyOf(QStringLiteral("w.wav"), dir.filePath(QStringLiteral("local.wav")));
    struct stat localInfo {}, shareInfo {};
    ASSERT_EQ(::stat(QFile::encodeName(local).constData(), &localInfo), 0);
    ASSERT_EQ(::stat(QFile::encodeName(share.path()).constData(), &shareInfo), 0);
    ASSERT_NE(localInfo.st_dev, shareInfo.st_dev);
    constexpr int kStuck = 20;
    QStringList stuck;
    for (int k = 0; k < kStuck; ++k)
        stuck << copyOf(QStringLiteral("w.wav"), share.filePath(QStringLiteral("take%1.wav").arg(k)));
    PrivateMediaCache cache;
    testsupport::SlowStorage storage(Pace::StopsAfter, 0);
    Deadline deadline;
    deadline.step("twenty readings held up by their storage", 60);
    HeldReadings held(stuck, storage);
    ASSERT_TRUE(testsupport::waitUntil([&] { return storage.heldBack() >= 8; }, 30000)) << storage.heldBack();
    deadline.step("a file of other storage read meanwhile", 60);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(MediaProbe::facts(local).hasAudio);
    const auto took = std::chrono::steady_clock::now() - started;
    // The held readings give up after the stall limit (30 seconds): the file was read before.
    EXPECT_LT(took, std::chrono::seconds(15)) << "the reading waited for the held-up readings of another storage";
    EXPECT_EQ(storage.heldBack(), 8) << "more than eight files of one storage were read at once";
    deadline.step("the held readings ending", 60);
    storage.release();
    for (int k = 0; k < kStuck; ++k)
        EXPECT_EQ(held.end(k), cannotRead(stuck[k], "its storage failed to read it: Input/output error"));
    deadline.done();
}

// One script and its render read each source once: a share whose modification time changes
// at every look (the file's times here change all the while) is not taken for a new file
// between the script's side-by-side reading of its sources, its opening of each, and the
// render's own questions (whether a source may be sought in).
TEST(MediaReadingMemory, AScriptReadsEachSourceOnceWhateverItsStorageSaysOfItsTimes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ticking = copyOf(QStringLiteral("ntsc.mp4"), dir.filePath(QStringLiteral("ticking.mp4")));
    const QString other = copyOf(QStringLiteral("w.wav"), dir.filePath(QStringLiteral("other.wav")));
    const QString script = writeFile(dir.filePath(QStringLiteral("talk.avs")),
                                     "a = DirectShowSource(\"ticking.mp4\")\n"
                                     "AudioDub(a, DirectShowSource(\"other.wav\"))\n"
                                     "Trim(5, 20)\n");
    PrivateMediaCache cache;
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        const int fd = ::open(QFile::encodeName(ticking).constData(), O_RDONLY | O_CLOEXEC);
        for (long tick = 1; !done; ++tick) {
            const struct timespec times[2] = {{tick, 0}, {tick, 0}};
            ::futimens(fd, times);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ::close(fd);
    });
    Deadline deadline;
    deadline.step("the script read and its render's command made", 60);
    const int before = MediaProbe::probeCount();
    const Script s = Script::fromFile(script);
    ASSERT_TRUE(s.isValid()) << s.errorText().toStdString();
    QTemporaryDir out;
    const RenderResult rendered = Renderer::renderToFile(s, out.filePath(QStringLiteral("out.nut")),
                                                         {QStringLiteral("-c:v"), QStringLiteral("rawvideo")});
    done = true;
    ticker.join();
    deadline.done();
    EXPECT_TRUE(rendered.errorText.isEmpty()) << rendered.errorText.toStdString();
    EXPECT_EQ(MediaProbe::probeCount(), before + 2) << "a source was read more than once";
}

// ---- Names on a share that stopped answering

// Every call that a script's evaluation makes on a name (whether a name with backslashes
// names a file as written, the opening of a script it imports or of itself, the look at its
// sources before they are read together, the opening of each) is made as a reading's calls
// are: a script whose names lead onto a share that answers nothing ends with that reason
// once its storage has not answered for the stall limit, however many such names it holds.
// So does one whose sources' share answers every read with "try again" (its sources read
// together end as one, at the limit), and nothing asks the share again afterwards.
struct DeadNameCase {
    const char* name;
    const char* script; // "%1": the share's folder; "twenty", "three": so many sources on it
    bool onTheShare;    // the script itself lies on the share
    // The share answers every call but the reads of files' contents, and holds main.avs.
    bool readsAlone = false;
    // The share answers, holds the sources, and fails every read of them with this error.
    int tryAgain = 0;
};
void PrintTo(const DeadNameCase& c, std::ostream* out) { *out << c.name; }

class NamesOnADeadShare : public ::testing::TestWithParam<DeadNameCase> { };

QString sourcesOn(const QString& folder, int count)
{
    QString text;
    for (int k = 0; k < count; ++k)
        text += QStringLiteral("c%1 = DirectShowSource(\"%2/avchd%1.mts\")\n").arg(k).arg(folder);
    text += QStringLiteral("c0");
    for (int k = 1; k < count; ++k)
        text += QStringLiteral(" + c%1").arg(k);
    return text + QLatin1Char('\n');
}

TEST_P(NamesOnADeadShare, EndTheScriptWithTheStoragesSilence)
{
    const DeadNameCase& c = GetParam();
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    QTemporaryDir dir;
    QTemporaryDir served;
    ASSERT_TRUE(dir.isValid() && served.isValid());
    if (c.readsAlone) {
        writeFile(served.filePath(QStringLiteral("main.avs")), "BlankClip(length=10)\n");
        share.answer(served.path());
        share.stopAnswering(DeadShare::Silence::Reads);
    }
    const QString written = QString::fromLatin1(c.script);
    const int sources = written == QLatin1String("twenty") ? 20 : written == QLatin1String("three") ? 3 : 0;
    const QString text = sources > 0 ? sourcesOn(share.path(), sources) : written.arg(share.path());
    if (c.tryAgain != 0) {
        for (int k = 0; k < sources; ++k)
            writeFile(served.filePath(QStringLiteral("avchd%1.mts").arg(k)), QByteArray(200000, char('a' + k)));
        share.answer(served.path());
        share.failReads(c.tryAgain);
    }
    PrivateMediaCache cache;
    constexpr int kStall = 3;
    MediaProbe::setStallSeconds(kStall);
    const QString script = c.onTheShare ? share.filePath(QStringLiteral("talk.avs"))
                                        : writeFile(dir.filePath(QStringLiteral("talk.avs")), text.toUtf8());
    Deadline deadline;
    deadline.step(std::string(c.name) + ": the script over a dead share", 60);
    const auto started = std::chrono::steady_clock::now();
    const Script s = Script::fromFile(script);
    const auto took = std::chrono::steady_clock::now() - started;
    MediaProbe::setStallSeconds(0);
    EXPECT_FALSE(s.isValid());
    EXPECT_TRUE(s.errorText().contains(QStringLiteral("its storage did not answer for %1 seconds").arg(kStall)))
        << s.errorText().toStdString();
    // One wait, whatever the count: a name whose storage did not answer as the script's names
    // were looked at before the reading is not waited for again when the script opens it.
    EXPECT_LT(took, std::chrono::seconds(2 * kStall)) << "the storage was waited for more than once";
    if (c.tryAgain != 0) {
        EXPECT_TRUE(testsupport::waitUntil([] { return threadsNamed("media input") == 0; }, 5000))
            << "a reading's thread went on asking the share";
        const int atEnd = share.reads();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(share.reads(), atEnd) << "the share was asked again once the script had ended";
    }
    share.release();
    EXPECT_TRUE(testsupport::waitUntil([] { return threadsNamed("media input") == 0; }, 10000))
        << "a call left waiting on the share did not end once it went away";
    deadline.done();
}

INSTANTIATE_TEST_SUITE_P(
    Table, NamesOnADeadShare,
    ::testing::Values(DeadNameCase{"ASource", "DirectShowSource(\"%1/avchd.mts\")\n", false},
                      DeadNameCase{"TwentySources", "twenty", false},
                      // The backslash just after the share's folder: the name as written is
                      // looked up in the folder that holds the share.
                      DeadNameCase{"ANameWithBackslashes", "DirectShowSource(\"%1\\clips\\avchd.mts\")\n", false},
                      // The backslash inside the share: the name as written is looked up on it.
                      DeadNameCase{"ABackslashInsideTheShare", "DirectShowSource(\"%1/clips\\avchd.mts\")\n", false},
                      DeadNameCase{"AnImportedScript", "Import(\"%1/main.avs\")\n", false},
                      DeadNameCase{"AnImportedScriptWhoseReadingStalls", "Import(\"%1/main.avs\")\n", false, true},
                      DeadNameCase{"AScriptOpenedAsASource", "DirectShowSource(\"%1/main.avs\")\n", false},
                      DeadNameCase{"TheScriptItself", "", true},
                      DeadNameCase{"ThreeSourcesWhoseReadsSayEINTR", "three", false, false, EINTR},
                      DeadNameCase{"ThreeSourcesWhoseReadsSayEAGAIN", "three", false, false, EAGAIN},
                      DeadNameCase{"TwentySourcesWhoseReadsSayEINTR", "twenty", false, false, EINTR}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Slow shares and shares that say "try again"

// Matroska files of pictures alone, made once a run: about 90 kB, and about 1.3 MB, past the
// megabyte after which a file read through is read ahead.
const QStringList kSmallMatroska = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-c:v", "mpeg4"};
const QStringList kMatroskaPastAMegabyte
    = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "6", "-c:v", "mpeg4", "-q:v", "1"};

// The first pair of reads in `reads` that asked for the same bytes of a file of `size`
// bytes, as text; "" when none did.
std::string askedTwice(std::vector<DeadShare::Read> reads, qint64 size)
{
    std::sort(reads.begin(), reads.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    for (size_t k = 1; k < reads.size(); ++k) {
        const DeadShare::Read& before = reads[k - 1];
        if (std::min(before.offset + before.size, size) > reads[k].offset)
            return QStringLiteral("%1+%2 and %3+%4")
                .arg(before.offset)
                .arg(before.size)
                .arg(reads[k].offset)
                .arg(reads[k].size)
                .toStdString();
    }
    return {};
}

// The first read in `reads` that asked for less than the first, though neither the end of
// a file of `size` bytes nor bytes asked for before it came there, as text; "" when none did.
std::string smallerThanTheFirst(const std::vector<DeadShare::Read>& reads, qint64 size)
{
    QSet<qint64> askedBefore;
    for (const DeadShare::Read& r : reads) {
        if (r.size < reads.front().size && r.offset + r.size < size && !askedBefore.contains(r.offset + r.size))
            return QStringLiteral("%1+%2 after %3").arg(r.offset).arg(r.size).arg(reads.front().size).toStdString();
        askedBefore.insert(r.offset);
    }
    return {};
}

struct SlowShareCase {
    const char* name;
    const char* file;    // "vfr.mkv" of the test media, or one of the files above
    int delayMs;         // each read answered that long after it came
    int stallSeconds;    // 0: the program's own limit
    bool fewerThanFfprobe; // makes no more read requests than ffprobe does
};
void PrintTo(const SlowShareCase& c, std::ostream* out) { *out << c.name; }

class SlowShares : public ::testing::TestWithParam<SlowShareCase> { };

// Storage that answers every read slowly but in full (a far share: each call takes its time,
// whatever its size) is read once, each byte asked for once, at any pace within the stall
// limit: requests grow while each is answered within a quarter of the limit, so that the
// file is read in as few requests as ffprobe makes of it for the same facts (also past the
// megabyte after which it is read ahead), and a request answered in full is never made
// smaller, however long it took. (Under the shortened limits, the first request asks half of
// what ffprobe asks at a time; at the program's own limit, as much.)
TEST_P(SlowShares, AreReadOnceInNoMoreRequestsThanFfprobeMakes)
{
    const SlowShareCase& c = GetParam();
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    const QString stored = served.filePath(QStringLiteral("talk.mkv"));
    if (QByteArray(c.file) == "vfr.mkv")
        ASSERT_TRUE(QFile::copy(TestMedia::path(QStringLiteral("vfr.mkv")), stored));
    else
        ASSERT_TRUE(TestMedia::copyMadeOnce(stored, QByteArray(c.file) == "small" ? kSmallMatroska : kMatroskaPastAMegabyte));
    const qint64 size = QFileInfo(stored).size();
    PrivateMediaCache cache;
    const QString file = share.filePath(QStringLiteral("talk.mkv"));
    Deadline deadline;
    deadline.step(std::string(c.name) + ": facts on a slow share", 120);
    share.answer(served.path(), c.delayMs, true);
    MediaProbe::setStallSeconds(c.stallSeconds);
    int before = share.reads();
    std::string ours;
    try {
        ours = describeFacts(MediaProbe::facts(file));
    } catch (const ScriptError& e) {
        ours = e.message().toStdString();
    }
    MediaProbe::setStallSeconds(0);
    const int reads = share.reads() - before;
    const std::vector<DeadShare::Read> asked = share.readsAsked();
    // ffprobe asks for the same bytes at any pace.
    share.answer(served.path());
    before = share.reads();
    QString error;
    const std::optional<MediaFacts> theirs = TestMedia::ffprobeFacts(file, true, &error);
    ASSERT_TRUE(theirs) << error.toStdString();
    const int ffprobes = share.reads() - before;
    deadline.done();
    EXPECT_EQ(ours, describeFacts(*theirs));
    EXPECT_EQ(askedTwice(asked, size), "") << "asked for twice, of " << size << " bytes";
    if (c.fewerThanFfprobe) {
        EXPECT_LE(reads, ffprobes) << "ffprobe made " << ffprobes << " reads";
    } else {
        EXPECT_EQ(smallerThanTheFirst(asked, size), "") << "of " << size << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SlowShares,
    ::testing::Values(
        // Longer than the time that once made requests smaller, well within the stall limit.
        SlowShareCase{"AFewKilobytesAtAPaceWellWithinTheLimit", "vfr.mkv", 1200, 0, true},
        SlowShareCase{"PastAMegabyteWhereReadingAheadBegins", "large", 300, 3, true},
        // Past an eighth of the limit a call, within a quarter.
        SlowShareCase{"AtAPacePastAnEighthOfTheLimit", "small", 400, 3, true},
        // Past a quarter of the limit a call: requests keep their size.
        SlowShareCase{"AtAPacePastAQuarterOfTheLimit", "small", 700, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct TryAgainCase {
    const char* name;
    int error;         // EINTR or EAGAIN
    qint64 from;       // the reads asking for bytes from here on fail,
    int every;         // each one, or every so many of them
    const char* reason; // "": read
    bool opens = false; // the openings of the file fail so (`every`, `times`), not its reads
    int times = 0;      // so many openings fail; 0: every one
};
void PrintTo(const TryAgainCase& c, std::ostream* out) { *out << c.name; }

class SharesThatSayTryAgain : public ::testing::TestWithParam<TryAgainCase> { };

// A read or an opening that the share answers with "try again" (EINTR, EAGAIN) is made again
// after a pause that grows, so that a share that fails some so is read, and one that fails
// them all ends the reading at the stall limit with what it said (an opening: that the
// storage did not answer), having been asked a few times (not in a loop); once the reading
// has ended, nothing asks the share again.
TEST_P(SharesThatSayTryAgain, AreAskedAgainWithinTheStallLimit)
{
    const TryAgainCase& c = GetParam();
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    QTemporaryDir served;
    ASSERT_TRUE(served.isValid());
    ASSERT_TRUE(TestMedia::copyMadeOnce(served.filePath(QStringLiteral("talk.mkv")), kSmallMatroska));
    ASSERT_TRUE(TestMedia::copyMadeOnce(served.filePath(QStringLiteral("first.mkv")), kSmallMatroska));
    PrivateMediaCache cache;
    const QString file = share.filePath(QStringLiteral("talk.mkv"));
    share.answer(served.path());
    QString error;
    const std::optional<MediaFacts> theirs = TestMedia::ffprobeFacts(file, true, &error);
    ASSERT_TRUE(theirs) << error.toStdString();
    // The reader is loaded and its threads started by a first reading, so that the time below
    // is that of the reading alone (a loaded machine stretches a first start by seconds).
    ASSERT_NO_THROW(MediaProbe::facts(share.filePath(QStringLiteral("first.mkv"))));
    constexpr int kStall = 2;
    Deadline deadline;
    deadline.step(std::string(c.name) + ": facts on a share that says try again", 60);
    if (c.opens)
        share.failOpens(c.error, c.every, c.times);
    else
        share.failReads(c.error, c.from, c.every);
    const auto asked = [&] { return c.opens ? share.opens() : share.reads(); };
    MediaProbe::setStallSeconds(kStall);
    const int before = asked();
    const auto started = std::chrono::steady_clock::now();
    std::string ours;
    try {
        ours = describeFacts(MediaProbe::facts(file));
    } catch (const ScriptError& e) {
        ours = e.message().toStdString();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    MediaProbe::setStallSeconds(0);
    const int calls = asked() - before;
    if (*c.reason == 0) {
        EXPECT_EQ(ours, describeFacts(*theirs));
        EXPECT_LT(took, std::chrono::seconds(kStall)) << "the reads were not made again at once";
    } else {
        EXPECT_EQ(ours, cannotRead(file, c.reason));
        EXPECT_GE(took, std::chrono::seconds(kStall));
        EXPECT_LT(took, std::chrono::seconds(kStall + 2));
        EXPECT_LT(calls, 40) << "the share was asked in a loop";
        EXPECT_TRUE(testsupport::waitUntil([] { return threadsNamed("media input") == 0; }, 5000))
            << "the reading's thread went on asking the share";
        const int atEnd = asked();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(asked(), atEnd) << "the share was asked again once the reading had ended";
    }
    deadline.done();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SharesThatSayTryAgain,
    ::testing::Values(TryAgainCase{"EveryThirdReadFailsWithEAGAIN", EAGAIN, 0, 3, ""},
                      TryAgainCase{"EveryOtherReadFailsWithEINTR", EINTR, 0, 2, ""},
                      TryAgainCase{"EveryReadPast50kBFailsWithEINTR", EINTR, 50000, 1,
                                   "its storage failed to read it: Interrupted system call"},
                      TryAgainCase{"EveryReadFailsWithEAGAIN", EAGAIN, 0, 1,
                                   "its storage failed to read it: Resource temporarily unavailable"},
                      TryAgainCase{"TheFirstThreeOpeningsFailWithEAGAIN", EAGAIN, 0, 1, "", true, 3},
                      TryAgainCase{"EveryOtherOpeningFailsWithEINTR", EINTR, 0, 2, "", true},
                      TryAgainCase{"EveryOpeningFailsWithEINTR", EINTR, 0, 1, "its storage did not answer for 2 seconds",
                                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// The program ends too, with the reason, at the storage's own stall limit: the script's
// length, its facts and its render, of one source on the share and of twenty.
TEST(NamesOnADeadShare, AvsrenderEndsWithTheReason)
{
    DeadShare share;
    ASSERT_TRUE(share.isValid()) << share.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString one = writeFile(dir.filePath(QStringLiteral("one.avs")), sourcesOn(share.path(), 1).toUtf8());
    const QString twenty = writeFile(dir.filePath(QStringLiteral("twenty.avs")), sourcesOn(share.path(), 20).toUtf8());
    const QStringList commands[] = {{"info", one},
                                    {"length", twenty},
                                    {"render", twenty, dir.filePath(QStringLiteral("out.nut"))},
                                    {"render", one, QStringLiteral("-")}};
    Deadline deadline;
    deadline.step("avsrender over a dead share", 150);
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const QStringList& arguments : commands) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->start(QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/avsrender"), arguments);
    }
    // Its message comes at the limit; the program itself ends only when the storage lets the
    // call it left there go (the kernel waits for that call's answer).
    const QString stalled = QStringLiteral("its storage did not answer for 30 seconds");
    std::vector<QString> errors(runs.size());
    for (size_t k = 0; k < runs.size(); ++k) {
        QProcess& run = *runs[k];
        SCOPED_TRACE(commands[k].join(QLatin1Char(' ')).toStdString());
        QElapsedTimer clock;
        clock.start();
        while (!errors[k].contains(stalled) && clock.elapsed() < 100000 && run.state() != QProcess::NotRunning) {
            run.waitForReadyRead(100);
            errors[k] += QString::fromLocal8Bit(run.readAllStandardError());
        }
        EXPECT_TRUE(errors[k].contains(stalled)) << errors[k].toStdString();
    }
    share.release();
    for (size_t k = 0; k < runs.size(); ++k) {
        QProcess& run = *runs[k];
        SCOPED_TRACE(commands[k].join(QLatin1Char(' ')).toStdString());
        ASSERT_TRUE(run.waitForFinished(20000)) << "avsrender did not end once the share went away";
        EXPECT_EQ(run.exitCode(), 1);
    }
    deadline.done();
}

// A file whose container states its frame count (AVI, MP4) is read no further than where it
// states it and where its first picture lies: its packets are not counted.
TEST(MediaReadingMemory, AFileThatStatesItsLengthIsReadNoFurtherThanItsHead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mp4 = dir.filePath(QStringLiteral("take.mp4"));
    ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                                      "sine=sample_rate=44100", "-t", "10", "-c:v", "mpeg4", "-q:v", "2", "-c:a", "aac",
                                      mp4}));
    const struct {
        QString file;
        qint64 frames;
    } rows[] = {{copyOf(QStringLiteral("long.avi"), dir.filePath(QStringLiteral("take.avi"))), 325}, {mp4, 250}};
    PrivateMediaCache cache;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        MediaReading reading;
        EXPECT_EQ(MediaProbe::facts(row.file, &reading).frameCount, row.frames);
        EXPECT_LT(reading.bytesRead(), QFileInfo(row.file).size() / 4) << "of " << QFileInfo(row.file).size() << " bytes";
    }
}

// ---- Pictures

// A BMP file as ffmpeg writes one, uncompressed, bottom-up: `width` x `height` pixels of
// `bits` bits, all zero.
FilledFile bmpOf(int width, int height, int bits)
{
    const qint64 row = (qint64(width) * bits / 8 + 3) / 4 * 4;
    const qint64 pixels = row * height;
    QByteArray head(54, 0);
    uchar* h = reinterpret_cast<uchar*>(head.data());
    h[0] = 'B';
    h[1] = 'M';
    qToLittleEndian<quint32>(quint32(head.size() + pixels), h + 2);
    qToLittleEndian<quint32>(quint32(head.size()), h + 10);
    qToLittleEndian<quint32>(40, h + 14); // the information header's size
    qToLittleEndian<qint32>(width, h + 18);
    qToLittleEndian<qint32>(height, h + 22);
    qToLittleEndian<quint16>(1, h + 26); // planes
    qToLittleEndian<quint16>(quint16(bits), h + 28);
    qToLittleEndian<quint32>(quint32(pixels), h + 34);
    return {head, pixels, 0, {}};
}

// A TIFF file as ffmpeg writes one of rgb48le, uncompressed: little-endian, one strip a row,
// the pixels (all zero) first and the tables and the directory after them.
FilledFile deepTiffOf(int width, int height)
{
    const qint64 row = qint64(width) * 6;
    const qint64 pixels = row * height;
    const quint32 tables = quint32(8 + pixels);
    const auto u16 = [](quint16 v) {
        QByteArray b(2, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto u32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    QByteArray tail = u16(16) + u16(16) + u16(16); // bits per sample
    const quint32 offsets = tables + quint32(tail.size());
    for (int y = 0; y < height; ++y)
        tail += u32(quint32(8 + y * row));
    const quint32 counts = tables + quint32(tail.size());
    for (int y = 0; y < height; ++y)
        tail += u32(quint32(row));
    const quint32 resolution = tables + quint32(tail.size());
    tail += u32(72) + u32(1) + u32(72) + u32(1);
    const quint32 directory = tables + quint32(tail.size());
    enum Type : quint16 { Short = 3, Long = 4, Rational = 5 };
    const struct {
        quint16 tag;
        Type type;
        quint32 count;
        quint32 value; // or where the values are
    } entries[] = {
        {254, Long, 1, 0},                         // a full picture
        {256, Long, 1, quint32(width)},            // width
        {257, Long, 1, quint32(height)},           // height
        {258, Short, 3, tables},                   // bits per sample
        {259, Short, 1, 1},                        // no compression
        {262, Short, 1, 2},                        // RGB
        {273, Long, quint32(height), offsets},     // the strips' offsets
        {277, Short, 1, 3},                        // samples per pixel
        {278, Long, 1, 1},                         // rows per strip
        {279, Long, quint32(height), counts},      // the strips' sizes
        {282, Rational, 1, resolution},            // horizontal resolution
        {283, Rational, 1, resolution + 8},        // vertical resolution
        {296, Short, 1, 2},                        // in inches
    };
    tail += u16(quint16(std::size(entries)));
    for (const auto& e : entries)
        tail += u16(e.tag) + u16(e.type) + u32(e.count) + u32(e.value);
    tail += u32(0); // no other directory
    return {QByteArray("II*\0", 4) + u32(directory), pixels, 0, tail};
}

// A picture file of any kind that ffmpeg reads, up to the largest size a script renders, is
// read whole as its one picture, whatever its name says it is; a larger one, or one that holds
// no picture, is refused with that reason. The large ones are only their size and format to
// the reading: their pixels are zeros.
TEST(MediaReadingPictures, AreReadByWhatTheyHoldUpToTheLargestSize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Small pictures of other kinds than their names say, made by ffmpeg in one run.
    const QString png = dir.filePath(QStringLiteral("png.jpg"));
    const QString bmp = dir.filePath(QStringLiteral("bmp.gif"));
    ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-f", "lavfi", "-i",
                                      "testsrc2=size=30x20", "-map", "0:v", "-frames:v", "1", "-pix_fmt", "rgb24",
                                      "-c:v", "png", "-f", "image2", png, "-map", "1:v", "-frames:v", "1", "-pix_fmt",
                                      "bgr24", "-c:v", "bmp", "-f", "image2", bmp}));
    struct Row {
        QString file;
        const char* facts; // width x height, or the reason it is refused
    };
    const Row rows[] = {
        // 67.1 MB of bgra
        {writeFile(dir.filePath(QStringLiteral("large.bmp")), bmpOf(4096, 4096, 32)), "4096x4096"},
        // 72 MB
        {writeFile(dir.filePath(QStringLiteral("deep.tif")), deepTiffOf(4000, 3000)), "4000x3000"},
        {png, "64x48"},
        {bmp, "30x20"},
        {copyOf(QStringLiteral("sound.mp3"), dir.filePath(QStringLiteral("sound.jpg"))),
         "it holds no picture but a file of the kind \"mp3\""},
        // 141 MB of bgra
        {writeFile(dir.filePath(QStringLiteral("huge.bmp")), bmpOf(8400, 4200, 32)),
         "the picture is larger than the largest picture read (129 MB)"},
    };
    PrivateMediaCache cache;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        Deadline deadline;
        deadline.step("reading " + row.file.toStdString(), 60);
        try {
            const MediaFacts facts = MediaProbe::facts(row.file);
            EXPECT_EQ(QStringLiteral("%1x%2").arg(facts.width).arg(facts.height), QLatin1String(row.facts));
            EXPECT_EQ(facts.frameCount, 1);
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.message().toStdString(), cannotRead(row.file, row.facts));
        }
    }
}

// ---- Cover pictures

// An ID3v2 tag of version 2, 3 or 4 holding `picture` bytes of cover picture, besides text
// frames before and after it, then `sound`. Version 4 sizes are written syncsafe, except
// where `plainSizes` (as some programs write them). The picture is its header and PNG
// signature, then 0x5a to its size.
FilledFile taggedSound(int version, qint64 picture, const QByteArray& sound, bool plainSizes = false)
{
    const auto size = [&](qint64 n, int bytes, bool syncsafe) {
        QByteArray b(bytes, 0);
        for (int k = 0; k < bytes; ++k)
            b[bytes - 1 - k] = char(syncsafe ? (n >> (7 * k)) & 0x7F : (n >> (8 * k)) & 0xFF);
        return b;
    };
    const auto frameHeader = [&](const char* id, qint64 bodySize) {
        if (version == 2)
            return QByteArray(id, 3) + size(bodySize, 3, false);
        return QByteArray(id, 4) + size(bodySize, 4, version == 4 && !plainSizes) + QByteArray(2, 0);
    };
    const auto frame = [&](const char* id, const QByteArray& body) { return frameHeader(id, body.size()) + body; };
    const QByteArray cover = QByteArray("\0", 1) + (version == 2 ? QByteArray("PNG") : QByteArray("image/png", 10))
        + QByteArray("\x03\0", 2) + QByteArray("\x89PNG\r\n\x1a\n", 8);
    const QByteArray before = frame(version == 2 ? "TT2" : "TIT2", QByteArray("\0a talk", 7))
        + frameHeader(version == 2 ? "PIC" : "APIC", picture) + cover;
    const QByteArray after = frame(version == 2 ? "TAL" : "TALB", QByteArray("\0talks", 6)) + QByteArray(1024, 0);
    const qint64 filler = picture - cover.size();
    const qint64 frames = before.size() + filler + after.size();
    return {QByteArray("ID3", 3) + char(version) + QByteArray(2, 0) + size(frames, 4, true) + before, filler, '\x5a',
            after + sound};
}

// A FLAC file with a picture block of `picture` bytes (0x5a) after its stream information.
FilledFile flacWithPicture(const QByteArray& flac, qint64 picture)
{
    const qsizetype info = 4 + 4 + 34;
    QByteArray block(4, 0);
    block[0] = 6;
    block[1] = char(picture >> 16);
    block[2] = char(picture >> 8);
    block[3] = char(picture);
    QByteArray out = flac.left(info);
    out[4] = char(out[4] & 0x7F); // the stream information is no longer the last block
    if ((flac[4] & 0x80) != 0)
        block[0] = char(block[0] | 0x80);
    return {out + block, picture, '\x5a', flac.mid(info)};
}

// A cover picture larger than a reading reads without finding a packet (an MP3 file's ID3
// tag of versions 2 to 4, sizes written both ways), or as large as a FLAC file's picture
// block holds, is passed over unread: the file gives the facts of its sound, and little more
// than the sound is read.
TEST(MediaReadingMemory, CoverPicturesArePassedOverUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mp3 = dir.filePath(QStringLiteral("plain.mp3"));
    const QString flac = dir.filePath(QStringLiteral("plain.flac"));
    ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "5", "-c:a", "libmp3lame",
                                      "-id3v2_version", "0", "-write_xing", "0", mp3}));
    ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "5", "-c:a", "flac", flac}));
    QFile sound(mp3);
    ASSERT_TRUE(sound.open(QIODevice::ReadOnly));
    const QByteArray frames = sound.readAll();
    QFile lossless(flac);
    ASSERT_TRUE(lossless.open(QIODevice::ReadOnly));
    const QByteArray flacBytes = lossless.readAll();
    PrivateMediaCache cache;
    constexpr qint64 kLarge = 70 << 20;
    const struct {
        const char* name;
        FilledFile bytes;
        QString plain;
    } rows[] = {
        {"v4.mp3", taggedSound(4, kLarge, frames), mp3},
        {"v4-plain-sizes.mp3", taggedSound(4, 20 << 20, frames, true), mp3},
        {"v3.mp3", taggedSound(3, kLarge, frames), mp3},
        {"v2.mp3", taggedSound(2, (1 << 24) - 1, frames), mp3},
        {"cover.flac", flacWithPicture(flacBytes, (1 << 24) - 1), flac},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = writeFile(dir.filePath(QLatin1String(row.name)), row.bytes);
        const std::string expected = describeFacts(MediaProbe::facts(row.plain));
        MediaReading reading;
        Deadline deadline;
        deadline.step(std::string("reading ") + row.name, 60);
        std::string got;
        try {
            MediaFacts facts = MediaProbe::facts(file, &reading);
            facts.path = row.plain;
            got = describeFacts(facts);
        } catch (const ScriptError& e) {
            got = e.message().toStdString();
        }
        EXPECT_EQ(got, expected);
        EXPECT_LT(reading.bytesRead(), QFileInfo(row.plain).size() + (6 << 20)) << "the picture was read";
    }
}

// ---- Memory

// A file named through several links is read once: each name gets its facts.
TEST(MediaReadingMemory, AFileNamedThroughLinksIsReadOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = copyOf(QStringLiteral("b.wmv"), dir.filePath(QStringLiteral("take.wmv")));
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir.filePath("hard.wmv")).constData()), 0);
    ASSERT_TRUE(QFile::link(file, dir.filePath(QStringLiteral("soft.wmv"))));
    PrivateMediaCache cache;
    const int before = MediaProbe::probeCount();
    const Script script = Script::fromText(
        QStringLiteral("DirectShowSource(\"take.wmv\") ++ DirectShowSource(\"hard.wmv\") ++ DirectShowSource(\"soft.wmv\")"),
        dir.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    EXPECT_EQ(script.info().frameCount, 3 * 45);
    EXPECT_EQ(MediaProbe::probeCount(), before + 1);
    MediaProbe::releaseReader();
}

// What a reading holds, measured on `avsrender info`, the program that reads a script's
// sources side by side: a file's attachments (here 40 MB, named through links and as copies,
// which are read side by side) are never held, and a file whose streams are never found is
// probed no further than ffmpeg's probe size (buffered packets of a whole file otherwise).
// The program alone, with ffmpeg's libraries, takes about 45 MB.
TEST(MediaReadingMemory, AReadingHoldsNeitherAttachmentsNorMoreThanItsProbe)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString font = dir.filePath(QStringLiteral("font.ttf"));
    {
        QFile f(font);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, Qt::Uninitialized);
        quint32 x = 12345;
        for (int k = 0; k < 40; ++k) {
            for (char& c : block) {
                x = x * 1664525u + 1013904223u;
                c = char(x >> 24);
            }
            ASSERT_EQ(f.write(block), block.size());
        }
    }
    const QString movie = dir.filePath(QStringLiteral("fonts.mkv"));
    ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                                      "sine", "-t", "2", "-c:v", "mpeg4", "-c:a", "aac", "-attach", font,
                                      "-metadata:s:t", "mimetype=application/x-truetype-font", movie}));
    QStringList names = {movie};
    for (int k = 1; k <= 3; ++k) {
        const QString link = dir.filePath(QStringLiteral("link%1.mkv").arg(k));
        ASSERT_EQ(::link(QFile::encodeName(movie).constData(), QFile::encodeName(link).constData()), 0);
        names << link;
    }
    for (int k = 1; k <= 3; ++k) {
        const QString copy = dir.filePath(QStringLiteral("copy%1.mkv").arg(k));
        ASSERT_TRUE(QFile::copy(movie, copy));
        names << copy;
    }
    // Pictures whose sequence header never comes, without time stamps, in an MPEG program
    // stream of 80 MB: ffmpeg looks for their size as long as it may.
    const QString endless = dir.filePath(QStringLiteral("endless.mpg"));
    {
        QFile f(endless);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray pack = QByteArray::fromHex("000001BA4400040004010189C3F8");
        QByteArray payload = QByteArray::fromHex("00000100");
        quint32 x = 777;
        while (payload.size() < 60000) {
            x = x * 1664525u + 1013904223u;
            payload += char(1 + (x >> 24) % 255); // no start code within
        }
        QByteArray pes = QByteArray::fromHex("000001E0");
        pes += char((payload.size() + 3) >> 8);
        pes += char((payload.size() + 3) & 0xFF);
        pes += QByteArray::fromHex("800000") + payload;
        const QByteArray unit = pack + pes;
        while (f.size() < 80 * 1048576)
            ASSERT_EQ(f.write(unit), unit.size());
    }
    struct Measured {
        const char* name;
        QStringList sources;
        bool readable;
    };
    const Measured cases[] = {{"a movie with a 40 MB attachment, by seven names", names, true},
                              {"pictures whose size never comes", {endless}, false}};
    for (const Measured& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList clips;
        for (const QString& source : c.sources)
            clips << QStringLiteral("DirectShowSource(\"%1\")").arg(source);
        const QString script = dir.filePath(QStringLiteral("measured.avs"));
        writeFile(script, clips.join(QStringLiteral(" ++ ")).toUtf8());
        QTemporaryDir records;
        const TestMedia::MeasuredRun run
            = TestMedia::runMeasured(QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/avsrender"), {"info", script},
                                     {"ORBETTE_APP_DIR=" ORBETTE_BUILD_APP_DIR, "XDG_CACHE_HOME=" + records.path()}, 120);
        EXPECT_EQ(run.exitCode, c.readable ? 0 : 1) << run.standardError.toStdString();
        EXPECT_LT(run.peakKilobytes, 100 * 1024) << "kB at most";
    }
}

} // namespace
