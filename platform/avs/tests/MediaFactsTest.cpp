// The facts of media files as this process reads them through ffmpeg's libraries, held
// against ffprobe's own account of the same files; what cannot be read is refused with its
// reason; the AVI recordings read from their headers alone give what ffmpeg gives; and the
// records kept on disk are used only while their numbers make a clip.
#include "AviHeader.h"
#include "ChildLimits.h"
#include "MediaProbe.h"
#include "MediaReport.h"
#include "Process.h"
#include "Script.h"
#include "ScriptError.h"
#include "TestMedia.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace avs;

namespace {

struct SourceCase {
    const char* name;
    // Whether the facts were always taken with ffprobe counting the packets (containers
    // that state no frame count).
    bool countsPackets;
    bool video, audio; // what the file holds, so that each case tests what it says
};
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

class MediaFiles : public ::testing::TestWithParam<SourceCase> { };

// Every kind of source gives exactly the facts that ffprobe gives of it: the renderer's
// lengths, rates and sizes, and so the frames and samples it renders, stay as they were.
TEST_P(MediaFiles, ReadInProcessGiveFfprobesFacts)
{
    const SourceCase& c = GetParam();
    const QString file = TestMedia::path(QLatin1String(c.name));
    QString error;
    const std::optional<MediaFacts> expected = TestMedia::ffprobeFacts(file, c.countsPackets, &error);
    ASSERT_TRUE(expected) << c.name << ": " << error.toStdString();

    PrivateMediaCache cache;
    const int before = MediaProbe::probeCount();
    const MediaFacts read = MediaProbe::facts(file);
    EXPECT_EQ(MediaProbe::probeCount(), before + 1) << c.name << " was not read in this process";
    EXPECT_EQ(describeFacts(read), describeFacts(*expected)) << c.name;
    EXPECT_EQ(read.hasVideo, c.video) << c.name;
    EXPECT_EQ(read.hasAudio, c.audio) << c.name;

    // The record kept on disk gives the same facts to the next program.
    MediaProbe::clearCache();
    EXPECT_EQ(describeFacts(MediaProbe::facts(file)), describeFacts(*expected)) << c.name;
    EXPECT_EQ(MediaProbe::probeCount(), before + 1) << c.name << " was read again";
}

INSTANTIATE_TEST_SUITE_P(
    Table, MediaFiles,
    ::testing::Values(SourceCase{"a.avi", false, true, true}, SourceCase{"silent.avi", false, true, false},
                      SourceCase{"film.avi", false, true, true}, SourceCase{"ntsc.mp4", false, true, true},
                      SourceCase{"alpha.mov", false, true, false}, SourceCase{"b.wmv", true, true, true},
                      SourceCase{"vfr.mkv", true, true, false}, SourceCase{"ps.mpg", true, true, true},
                      SourceCase{"clip.ts", true, true, true}, SourceCase{"clip.flv", true, true, true},
                      SourceCase{"w.wav", true, false, true}, SourceCase{"sound.mp3", true, false, true},
                      SourceCase{"sound.ogg", true, false, true}, SourceCase{"sound.webm", true, false, true},
                      SourceCase{"sound.flac", true, false, true}, SourceCase{"cover.m4a", true, false, true},
                      SourceCase{"photo.jpg", false, true, false}, SourceCase{"pic.bmp", false, true, false},
                      SourceCase{"alpha.tif", false, true, false}, SourceCase{"anim.gif", true, true, false},
                      SourceCase{"still.gif", true, true, false}, SourceCase{"adts.aac", false, false, true},
                      SourceCase{"sound.aiff", false, false, true}, SourceCase{"pal.dv", true, true, true},
                      SourceCase{"camera.mts", true, true, true}, SourceCase{"fragmented.mp4", true, true, true},
                      SourceCase{"screen.webm", true, true, true}, SourceCase{"attached.mkv", true, true, false}),
    [](const auto& info) { return QString::fromLatin1(info.param.name).replace(QLatin1Char('.'), QLatin1Char('_')).toStdString(); });

// Files that ffmpeg cannot make a clip of are refused, as ffprobe refused them, with the
// file's name and the reason; an MP4 file without its index (a recording still being made,
// or cut off) is said to be unfinished.
TEST(MediaFilesRefused, NameTheFileAndTheReason)
{
    QTemporaryDir dir;
    const auto write = [&dir](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return f.fileName();
    };
    QFile whole(TestMedia::path(QStringLiteral("ntsc.mp4")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray mp4 = whole.readAll();
    struct Refused {
        QString file;
        const char* reason;
    };
    const Refused cases[] = {
        {write("text.avi", "not a movie at all"), "Invalid data found"},
        // The storage's size is said as such: a share may report 0 for a file with bytes.
        {write("empty.mp4", ""), "its storage reports a size of 0 bytes"},
        {write("empty.png", ""), "its storage reports a size of 0 bytes"},
        {write("half.mp4", mp4.left(mp4.size() / 2)),
         "the file is not finished: its index is missing (a recording still being made, or one that was cut off)"},
        {write("junk.mp4", "\0\0\0\x14" "ftypisom" + QByteArray(5000, '\x7f')), "Invalid data found"},
        {write("junk.wmv", QByteArray(5000, '\x7f')), "Invalid data found"},
    };
    PrivateMediaCache cache;
    for (const Refused& c : cases) {
        QString ffprobeError;
        EXPECT_FALSE(TestMedia::ffprobeFacts(c.file, c.file.endsWith(QLatin1String(".wmv")), &ffprobeError))
            << c.file.toStdString() << " is read by ffprobe";
        try {
            const MediaFacts facts = MediaProbe::facts(c.file);
            ADD_FAILURE() << c.file.toStdString() << " gave " << describeFacts(facts);
        } catch (const ScriptError& e) {
            EXPECT_TRUE(e.message().contains(c.file)) << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.reason))) << e.what();
        }
    }
    EXPECT_FALSE(QDir(cache.records()).exists() && !QDir(cache.records()).isEmpty()) << "a refusal was kept on disk";
}

// A pipe, a device or a folder is refused at once, never opened: reading a pipe that no
// program writes would wait for ever. Whatever waits is failed after a deadline and freed.
TEST(MediaFilesRefused, PipesAndDevicesAtOnceWithoutOpeningThem)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("take.avi"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    PrivateMediaCache cache;
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), dir.path()}) {
        auto reading = std::async(std::launch::async, [&path]() -> std::string {
            try {
                return describeFacts(MediaProbe::facts(path));
            } catch (const ScriptError& e) {
                return e.message().toStdString();
            }
        });
        auto sideBySide = std::async(std::launch::async, [&path] { MediaProbe::prefetch({path, path + "x"}); });
        const bool answered = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready
            && sideBySide.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!answered) {
            // Free the reader stuck in open(), so that the test can end and say why.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            FAIL() << path.toStdString() << " was opened and waited on";
        }
        EXPECT_EQ(reading.get(), QStringLiteral("\"%1\" is not a regular file").arg(path).toStdString());
    }
}

// ---- AVI recordings read from their headers

// An AVI file made by ffmpeg, changed as a damaged file or another program's might be.
struct AviCase {
    const char* name;
    QStringList arguments; // ffmpeg's, up to the output file
    // Changes the file's bytes; false when what it changes is not there.
    std::function<bool(QByteArray&)> change;
    bool fromHeaders; // whether the headers alone are read
    bool countsPackets; // whether ffprobe must count the packets for its facts (no frame count stated)
    // Whether the file holds other lengths than it states: its frames and samples are those
    // ffmpeg decodes, where ffprobe takes the stated lengths at their word.
    bool decoded = false;
};
void PrintTo(const AviCase& c, std::ostream* out) { *out << c.name; }

const QStringList kRecorderPictures = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30"};
const QStringList kRecorderSound = {"-f", "lavfi", "-i", "sine=sample_rate=44100", "-ac", "2", "-c:a", "pcm_s16le"};
// As the recorders write them: MPEG-4 pictures, no B-frames, 16-bit PCM sound.
const QStringList kRecording = kRecorderPictures + kRecorderSound + QStringList{"-t", "1", "-c:v", "mpeg4", "-q:v", "3"};
// At 30000/1001 pictures a second the pictures' clock ticks 30000 times a second, which ffmpeg
// does not take for their rate: its probe reads some tens of pictures to learn it.
const QStringList kNtscRecording = QStringList{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30000/1001"} + kRecorderSound
    + QStringList{"-t", "1", "-c:v", "mpeg4", "-q:v", "3"};

// A recording whose sound is of `codec`. ffmpeg's writer leaves a picture's place empty before
// MP3 sound (the encoder's delay moves the pictures' stamps) unless told to keep the stamps.
QStringList recordingWithSound(const char* codec)
{
    return kRecorderPictures
        + QStringList{"-f", "lavfi", "-i", "sine=sample_rate=44100", "-ac", "2", "-c:a", codec, "-t", "1", "-c:v", "mpeg4",
                      "-q:v", "3", "-vsync", "passthrough", "-avoid_negative_ts", "disabled"};
}
// Raw pictures, as a camera's uncompressed recording.
const QStringList kRawRecording = kRecorderPictures + kRecorderSound + QStringList{"-t", "1", "-c:v", "rawvideo", "-pix_fmt", "yuv420p"};

// A recording whose sound is its first stream, in chunks of `samples` samples: the first
// chunk, of sound, is stored before the first picture.
QStringList soundFirst(int samples)
{
    return kRecorderPictures
        + QStringList{"-f", "lavfi", "-i", QStringLiteral("sine=sample_rate=44100:samples_per_frame=%1").arg(samples),
                      "-map", "1:a", "-map", "0:v", "-ac", "2", "-c:a", "pcm_s16le", "-t", "1", "-c:v", "mpeg4", "-q:v", "3"};
}

// A recording whose sound is stored after its first seconds of pictures, but stamped from 0
// (as a writer given sound that starts later stores it).
QStringList soundStoredAfter(const char* seconds)
{
    return kRecorderPictures + QStringList{"-itsoffset", seconds} + kRecorderSound
        + QStringList{"-t", "2", "-c:v", "mpeg4", "-q:v", "3"};
}

// Where the first header of the stream of `kind` ("vids", "auds") states its numbers; -1 when
// there is none.
qsizetype streamHeader(const QByteArray& bytes, const char* kind)
{
    for (qsizetype at = bytes.indexOf("strh"); at >= 0; at = bytes.indexOf("strh", at + 1))
        if (bytes.mid(at + 8, 4) == kind)
            return at + 8;
    return -1;
}

void putLe32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i) & 0xFF);
}

// A number of the first stream header of `kind` (20: scale, 24: rate, 28: start, 32: length).
std::function<bool(QByteArray&)> streamHeaderNumber(const char* kind, int offset, quint32 value)
{
    return [kind, offset, value](QByteArray& bytes) {
        const qsizetype header = streamHeader(bytes, kind);
        if (header < 0)
            return false;
        putLe32(bytes, header + offset, value);
        return true;
    };
}
std::function<bool(QByteArray&)> pictureHeaderNumber(int offset, quint32 value)
{
    return streamHeaderNumber("vids", offset, value);
}
std::function<bool(QByteArray&)> soundHeaderNumber(int offset, quint32 value)
{
    return streamHeaderNumber("auds", offset, value);
}

// The index entry of the first picture, its keyframe flag cleared.
bool firstPictureUnflagged(QByteArray& bytes)
{
    const qsizetype index = bytes.lastIndexOf("idx1");
    for (qsizetype at = index + 8; index >= 0 && at + 16 <= bytes.size(); at += 16)
        if (bytes.mid(at, 4) == "00dc") {
            bytes[at + 4] = char(bytes[at + 4] & ~0x10);
            return true;
        }
    return false;
}

// The first picture's coding type made predicted (its data left as it is).
bool firstPicturePredicted(QByteArray& bytes)
{
    const qsizetype chunk = bytes.indexOf("00dc", bytes.indexOf("movi"));
    const qsizetype picture = chunk < 0 ? -1 : bytes.indexOf(QByteArray("\0\0\1\xB6", 4), chunk);
    if (picture < 0)
        return false;
    bytes[picture + 4] = char((bytes[picture + 4] & 0x3F) | 0x40);
    return true;
}

// The index's first two entries (the first picture's and the first sound's) swapped.
bool indexOfAnotherOrder(QByteArray& bytes)
{
    const qsizetype index = bytes.lastIndexOf("idx1");
    if (index < 0 || index + 8 + 32 > bytes.size())
        return false;
    const QByteArray first = bytes.mid(index + 8, 16);
    bytes.replace(index + 8, 16, bytes.mid(index + 24, 16));
    bytes.replace(index + 24, 16, first);
    return true;
}

// The last picture's coding type made bidirectional (its data left as it is).
bool lastPictureBidirectional(QByteArray& bytes)
{
    const qsizetype picture = bytes.lastIndexOf(QByteArray("\0\0\1\xB6", 4));
    if (picture < bytes.indexOf("movi"))
        return false;
    bytes[picture + 4] = char((bytes[picture + 4] & 0x3F) | 0x80);
    return true;
}

// A text entry of the file's INFO list stated longer than the list holds.
bool textEntryPastItsList(QByteArray& bytes)
{
    const qsizetype entry = bytes.indexOf("ISFT", bytes.indexOf("INFO"));
    if (entry < 0)
        return false;
    putLe32(bytes, entry + 4, 40);
    return true;
}

// A chunk of a picture after the end of the file's RIFF list.
bool pictureAfterTheEnd(QByteArray& bytes)
{
    bytes += QByteArray("00dc\x06\0\0\0\0\0\1\xB6\x80\0", 14);
    return true;
}

// The pictures' stream list's JUNK placeholder (where a long file's OpenDML index goes) made
// that index, listing the pictures with the first one not a keyframe, and the placeholder of
// the OpenDML header made its list: a file of one RIFF list, whose pictures ffmpeg reads by
// that index, not by idx1.
bool openDmlIndex(QByteArray& bytes)
{
    const qsizetype header = streamHeader(bytes, "vids");
    const qsizetype junk = header < 0 ? -1 : bytes.indexOf("JUNK", header);
    const qsizetype odml = bytes.indexOf("odml");
    const qsizetype movi = bytes.indexOf("movi");
    if (junk < 0 || odml < 8 || bytes.mid(odml - 8, 4) != "JUNK" || movi < 0 || junk > movi)
        return false;
    QList<std::pair<quint32, quint32>> pictures; // where each one's data is, and its size
    for (qsizetype at = movi + 4; at + 8 <= bytes.size() && bytes.mid(at, 4) != "idx1";) {
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (bytes.mid(at, 4) == "00dc" && size > 0)
            pictures.append({quint32(at + 8), size});
        at += bytes.mid(at, 4) == "LIST" ? 12 : 8 + size + (size & 1);
    }
    const quint32 room = qFromLittleEndian<quint32>(bytes.constData() + junk + 4);
    if (pictures.isEmpty() || 24 + 8 * quint32(pictures.size()) > room)
        return false;
    bytes.replace(junk, 4, "indx");
    QByteArray index(24, '\0');
    index[0] = 2; // two numbers an entry
    index[3] = 1; // an index of chunks
    putLe32(index, 4, quint32(pictures.size()));
    index.replace(8, 4, "00dc"); // base 0: the entries' offsets are where the data is
    for (qsizetype k = 0; k < pictures.size(); ++k) {
        QByteArray entry(8, '\0');
        putLe32(entry, 0, pictures[k].first);
        putLe32(entry, 4, pictures[k].second | (k == 0 ? 0x80000000u : 0)); // the top bit: no keyframe
        index += entry;
    }
    bytes.replace(junk + 8, index.size(), index);
    bytes.replace(odml - 8, 4, "LIST");
    return true;
}

// The file cut short by `bytes` (a copy or download cut off within its index).
std::function<bool(QByteArray&)> cutShortBy(qsizetype bytes)
{
    return [bytes](QByteArray& file) {
        if (file.lastIndexOf("idx1") + 8 + bytes > file.size())
            return false;
        file.chop(bytes);
        return true;
    };
}

// The index (idx1) listing only its first `entries` chunks. `whole`: an index of that size, the
// file's RIFF list ending with it; else the index as it was, the file cut after those entries.
std::function<bool(QByteArray&)> indexOfItsFirst(int entries, bool whole)
{
    return [entries, whole](QByteArray& bytes) {
        const qsizetype index = bytes.lastIndexOf("idx1");
        if (index < 0 || index + 8 + 16 * entries >= bytes.size())
            return false;
        bytes.truncate(index + 8 + 16 * entries);
        if (whole) {
            putLe32(bytes, index + 4, quint32(16 * entries));
            putLe32(bytes, 4, quint32(bytes.size() - 8));
        }
        return true;
    };
}

// No index at all, the pictures' stream header stating `pictures`.
std::function<bool(QByteArray&)> noIndexStating(quint32 pictures)
{
    return [pictures](QByteArray& bytes) {
        const qsizetype index = bytes.lastIndexOf("idx1");
        if (index < 0 || !pictureHeaderNumber(32, pictures)(bytes))
            return false;
        bytes.truncate(index);
        putLe32(bytes, 4, quint32(bytes.size() - 8));
        return true;
    };
}

// The sound's stream header stating an hour of it.
bool soundOfAnHourStated(QByteArray& bytes)
{
    const qsizetype header = streamHeader(bytes, "auds");
    if (header < 0)
        return false;
    putLe32(bytes, header + 32, 44100 * 3600);
    return true;
}

// As a writer killed while it records leaves the file (ffmpeg's AVI writer killed with
// SIGKILL): its last chunk cut off where its buffered writes ended, no index, the sizes of the
// RIFF list and of the list of pictures and sound never written (0xFFFFFFFF), and the lengths
// of the main header and of each stream never written (0); here cut at `cut`.
bool killedAt(QByteArray& bytes, qsizetype cut)
{
    const qsizetype movi = bytes.indexOf("movi");
    const qsizetype index = bytes.lastIndexOf("idx1");
    const qsizetype avih = bytes.indexOf("avih");
    const qsizetype video = streamHeader(bytes, "vids");
    const qsizetype audio = streamHeader(bytes, "auds");
    if (movi < 8 || index < movi || avih < 0 || video < 0 || audio < 0 || cut <= movi || cut > index)
        return false;
    bytes.truncate(cut);
    putLe32(bytes, 4, 0xFFFFFFFF);
    putLe32(bytes, movi - 4, 0xFFFFFFFF);
    putLe32(bytes, avih + 8 + 16, 0);
    putLe32(bytes, video + 32, 0);
    putLe32(bytes, audio + 32, 0);
    return true;
}

// Killed after two thirds of its pictures and sound.
bool writerKilled(QByteArray& bytes)
{
    const qsizetype movi = bytes.indexOf("movi");
    return killedAt(bytes, movi + (bytes.lastIndexOf("idx1") - movi) * 2 / 3);
}

// A chunk of the list of pictures and sound: its name, where its header is, its data's size.
struct Chunk {
    QByteArray name;
    qsizetype at;
    quint32 size;
};

// The chunks of the file's list of pictures and sound, in their order.
QList<Chunk> chunksOf(const QByteArray& bytes)
{
    QList<Chunk> chunks;
    const qsizetype movi = bytes.indexOf("movi");
    const qsizetype end = movi < 0 ? -1 : movi + qFromLittleEndian<quint32>(bytes.constData() + movi - 4);
    for (qsizetype at = movi + 4; movi >= 0 && at + 8 <= std::min(end, bytes.size());) {
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (bytes.mid(at, 4) == "LIST") {
            at += 12;
            continue;
        }
        chunks.append({bytes.mid(at, 4), at, size});
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// As ffmpeg's writer leaves a take when it is killed after its first gigabyte: an OpenDML
// file whose first RIFF list holds the first `pictures` pictures and the sound stored with
// them, each stream's chunks listed by an index in its header ("indx", where ffmpeg's writer
// keeps room for it) and stated by its header's length, and whose later RIFF list ("AVIX")
// holds the rest, which no index lists.
std::function<bool(QByteArray&)> laterRiffListUnlisted(int pictures)
{
    return [pictures](QByteArray& bytes) {
        const qsizetype movi = bytes.indexOf("movi");
        const qsizetype index = bytes.lastIndexOf("idx1");
        const QList<Chunk> chunks = chunksOf(bytes);
        qsizetype split = -1;
        int seen = 0;
        for (const Chunk& c : chunks)
            if (c.name == "00dc" && ++seen == pictures) {
                split = c.at + 8 + c.size + (c.size & 1);
                break;
            }
        if (movi < 8 || index < movi || split < 0)
            return false;
        for (const auto& [kind, name] : {std::pair{"vids", "00dc"}, std::pair{"auds", "01wb"}}) {
            const qsizetype header = streamHeader(bytes, kind);
            const qsizetype room = header < 0 ? -1 : bytes.indexOf("JUNK", header);
            if (room < 0 || room > movi)
                return false;
            QByteArray entries;
            quint32 count = 0, length = 0;
            for (const Chunk& c : chunks)
                if (c.name == name && c.at < split && c.size > 0) {
                    QByteArray entry(8, '\0');
                    putLe32(entry, 0, quint32(c.at + 8)); // base 0: where the data is
                    putLe32(entry, 4, c.size);
                    entries += entry;
                    ++count;
                    length += c.name == "00dc" ? 1 : c.size / 4;
                }
            QByteArray table(24, '\0');
            table[0] = 2; // two numbers an entry
            table[3] = 1; // an index of chunks
            putLe32(table, 4, count);
            table.replace(8, 4, name);
            table += entries;
            if (table.size() > qFromLittleEndian<quint32>(bytes.constData() + room + 4))
                return false;
            bytes.replace(room, 4, "indx");
            bytes.replace(room + 8, table.size(), table);
            putLe32(bytes, header + 32, length);
        }
        const QByteArray later = bytes.mid(split, index - split);
        bytes.truncate(split);
        putLe32(bytes, movi - 4, quint32(split - movi));
        putLe32(bytes, 4, quint32(split - 8));
        QByteArray riff("RIFF\0\0\0\0AVIXLIST\0\0\0\0movi", 24);
        putLe32(riff, 4, quint32(16 + later.size()));
        putLe32(riff, 16, quint32(4 + later.size()));
        bytes += riff + later;
        return true;
    };
}

// The index (idx1) listing `count` more pictures past the file's end, and the pictures' header
// stating what it lists.
std::function<bool(QByteArray&)> picturesListedPastTheEnd(int count)
{
    return [count](QByteArray& bytes) {
        const qsizetype movi = bytes.indexOf("movi");
        const qsizetype index = bytes.lastIndexOf("idx1");
        const qsizetype header = streamHeader(bytes, "vids");
        if (movi < 0 || index < 0 || index + 8 + qFromLittleEndian<quint32>(bytes.constData() + index + 4) != bytes.size()
            || header < 0)
            return false;
        const QList<Chunk> chunks = chunksOf(bytes);
        const int listed = int(std::count_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.name == "00dc"; }));
        const qsizetype end = bytes.size() + 16 * count;
        for (int k = 0; k < count; ++k) {
            QByteArray entry("00dc\x10\0\0\0", 16);
            putLe32(entry, 8, quint32(end - movi + 1000 * k)); // from the list's name, as ffmpeg writes them
            putLe32(entry, 12, 900);
            bytes += entry;
        }
        putLe32(bytes, index + 4, quint32(bytes.size() - index - 8));
        putLe32(bytes, 4, quint32(bytes.size() - 8));
        putLe32(bytes, header + 32, quint32(listed + count));
        return true;
    };
}

// The list of pictures and sound without its last `count` pictures and all that was stored
// after them, its index (idx1) left whole: the index lists chunks past the list's end.
std::function<bool(QByteArray&)> lostItsLastPictures(int count)
{
    return [count](QByteArray& bytes) {
        const qsizetype movi = bytes.indexOf("movi");
        const qsizetype index = bytes.lastIndexOf("idx1");
        QList<Chunk> pictures;
        for (const Chunk& c : chunksOf(bytes))
            if (c.name == "00dc")
                pictures.append(c);
        if (movi < 0 || index < 0 || pictures.size() <= count)
            return false;
        const qsizetype cut = pictures[pictures.size() - count].at;
        bytes.remove(cut, index - cut);
        putLe32(bytes, movi - 4, quint32(cut - movi));
        putLe32(bytes, 4, quint32(bytes.size() - 8));
        return true;
    };
}

// The index (idx1) listing one picture a second time, after all the others (far from its
// twin), and the pictures' header stating what it lists.
bool pictureListedTwice(QByteArray& bytes)
{
    const qsizetype index = bytes.lastIndexOf("idx1");
    const qsizetype header = streamHeader(bytes, "vids");
    if (index < 0 || header < 0 || index + 8 + qFromLittleEndian<quint32>(bytes.constData() + index + 4) != bytes.size())
        return false;
    qsizetype twin = -1;
    int listed = 0;
    for (qsizetype at = index + 8; at + 16 <= bytes.size(); at += 16)
        if (bytes.mid(at, 4) == "00dc" && ++listed == 2)
            twin = at;
    if (twin < 0)
        return false;
    bytes += bytes.mid(twin, 16);
    putLe32(bytes, index + 4, quint32(bytes.size() - index - 8));
    putLe32(bytes, 4, quint32(bytes.size() - 8));
    putLe32(bytes, header + 32, quint32(listed + 1));
    return true;
}

// As a writer killed while it records leaves the file (writerKilled), the cut made in the
// middle of the first chunk of pictures ("dc") or of sound ("wb") from two thirds of the list on.
std::function<bool(QByteArray&)> killedWithinA(const char* kind)
{
    return [kind](QByteArray& bytes) {
        const qsizetype movi = bytes.indexOf("movi");
        const qsizetype index = bytes.lastIndexOf("idx1");
        for (const Chunk& c : chunksOf(bytes))
            if (c.name.endsWith(kind) && c.size > 1 && c.at >= movi + (index - movi) * 2 / 3)
                return killedAt(bytes, c.at + 8 + c.size / 2);
        return false;
    };
}

// The AVI file that ffmpeg makes of `arguments` at `file`, changed by `change` (where given);
// its bytes. Fails the calling test where it cannot be made.
void makeAvi(const QString& file, const QStringList& arguments, const std::function<bool(QByteArray&)>& change,
             QByteArray& bytes)
{
    // Many cases start from the same recording: it is made once a run, and the case changes
    // its own copy.
    ASSERT_TRUE(TestMedia::copyMadeOnce(file, arguments));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    bytes = f.readAll();
    if (change) {
        ASSERT_TRUE(change(bytes)) << "the file holds nothing to change";
        ASSERT_TRUE(f.resize(0) && f.seek(0) && f.write(bytes) == bytes.size());
    }
}

class AviFiles : public ::testing::TestWithParam<AviCase> { };

// An AVI file's facts are read from its headers only where ffmpeg's reading gives exactly
// those facts (and the same start for decoding); every other file is left to ffmpeg, which
// loads its libraries to read it. Either way the facts are ffprobe's, or both refuse; a file
// whose stated lengths are not what it holds is as long as ffmpeg decodes it, where ffprobe
// takes the stated lengths at their word.
TEST_P(AviFiles, AreReadFromTheirHeadersOnlyWhereFfmpegGivesTheSameFacts)
{
    const AviCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("take.avi"));
    QByteArray bytes;
    ASSERT_NO_FATAL_FAILURE(makeAvi(file, c.arguments, c.change, bytes));
    QString error;

    BytesInput input(bytes);
    MediaReport fromHeaders;
    const bool readFromHeaders = readAviReport(input, fromHeaders);
    EXPECT_EQ(readFromHeaders, c.fromHeaders);
    if (readFromHeaders) {
        const std::optional<MediaReport> module = TestMedia::moduleReport(file, bytes, &error);
        ASSERT_TRUE(module) << "ffmpeg refuses it: " << error.toStdString();
        const MediaFacts expected = MediaProbe::fromReport(file, *module);
        const MediaFacts read = MediaProbe::fromReport(file, fromHeaders);
        EXPECT_EQ(describeFacts(read), describeFacts(expected));
        EXPECT_EQ(read.demuxer, expected.demuxer);
        EXPECT_EQ(read.seekExact, expected.seekExact);
    }

    // Read cold: ffmpeg's libraries are loaded only to read what the headers do not tell.
    PrivateMediaCache cache;
    MediaProbe::releaseReader();
    ASSERT_TRUE(testsupport::waitUntil([] { return !readerLibrariesLoaded(); }, 30000)) << "ffmpeg's libraries stay loaded";
    const std::optional<MediaFacts> expected = TestMedia::ffprobeFacts(file, c.countsPackets, &error);
    const int before = MediaProbe::probeCount();
    try {
        const MediaFacts read = MediaProbe::facts(file);
        ASSERT_TRUE(expected) << "ffprobe refuses what is read as " << describeFacts(read) << ": " << error.toStdString();
        MediaFacts probed = *expected;
        if (c.decoded) {
            const TestMedia::Counts counts = TestMedia::count(file, probed.audioChannels);
            ASSERT_GE(counts.frames, 0) << "ffmpeg cannot decode it";
            probed.frameCount = counts.frames;
            probed.audioSamples = counts.samples;
        }
        EXPECT_EQ(describeFacts(read), describeFacts(probed));
    } catch (const ScriptError& e) {
        EXPECT_FALSE(expected) << "refused: " << e.what();
    }
    EXPECT_EQ(MediaProbe::probeCount(), before + 1);
    EXPECT_EQ(readerLibrariesLoaded(), !readFromHeaders);
    MediaProbe::releaseReader();
}

INSTANTIATE_TEST_SUITE_P(
    Table, AviFiles,
    ::testing::Values(
        AviCase{"Recording", kRecording, {}, true, false},
        AviCase{"NtscWithEightBitMonoSound",
                {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30000/1001", "-f", "lavfi", "-i", "sine=sample_rate=8000",
                 "-t", "1", "-ac", "1", "-c:v", "mpeg4", "-c:a", "pcm_u8"},
                {}, true, false},
        AviCase{"PicturesOnly",
                {"-f", "lavfi", "-i", "testsrc=size=66x50:rate=15", "-t", "1", "-c:v", "mpeg4"}, {}, true, false},
        AviCase{"PictureHeadersWithTheStream", kRecording + QStringList{"-flags", "+global_header"}, {}, true, false},
        AviCase{"TaggedXvid", kRecording + QStringList{"-vtag", "XVID"}, {}, true, false},
        // Xvid's encoder names its pictures in lower case ("xvid"), which is left to ffmpeg.
        AviCase{"ByXvid",
                kRecorderPictures + kRecorderSound + QStringList{"-t", "1", "-c:v", "libxvid"}, {}, false, false},
        // Pictures shown later than stored, pictures of other codecs, sound of other codecs.
        AviCase{"BFrames", kRecording + QStringList{"-bf", "2"}, {}, false, false},
        AviCase{"MotionJpeg", kRecorderPictures + kRecorderSound + QStringList{"-t", "1", "-c:v", "mjpeg"}, {}, false, false},
        AviCase{"Mp3Sound",
                kRecorderPictures + QStringList{"-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "1", "-c:v", "mpeg4",
                                                "-c:a", "libmp3lame"},
                {}, false, false},
        AviCase{"TwentyFourBitSound",
                kRecorderPictures + QStringList{"-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "1", "-c:v", "mpeg4",
                                                "-c:a", "pcm_s24le"},
                {}, false, false},
        // Of sound alone: ffprobe guesses its length from its bit rate (44632 samples of 44100).
        AviCase{"SoundOnly", {"-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "1", "-c:a", "pcm_s16le"}, {}, false, true,
                true},
        AviCase{"TwoStreamsOfPictures",
                kRecorderPictures + QStringList{"-f", "lavfi", "-i", "testsrc=size=32x32:rate=30", "-map", "0", "-map", "1",
                                                "-t", "1", "-c:v", "mpeg4"},
                {}, false, false},
        // Damaged, or of other programs.
        AviCase{"CutShort", kRecording,
                [](QByteArray& bytes) {
                    bytes.truncate(bytes.size() * 2 / 3);
                    return true;
                },
                false, false, true},
        AviCase{"NoPictureCount", kRecording, pictureHeaderNumber(32, 0), false, true},
        AviCase{"PicturesStartLater", kRecording, pictureHeaderNumber(28, 3), false, false},
        AviCase{"FirstPictureNotAKeyframe", kRecording, firstPictureUnflagged, false, false},
        AviCase{"FirstPicturePredicted", kRecording, firstPicturePredicted, false, false},
        // A picture coded bidirectionally among those ffmpeg's probe reads makes it state a
        // reorder delay; one past them changes nothing it states.
        AviCase{"BidirectionalPictureWhereTheRateIsLearnt", kNtscRecording, lastPictureBidirectional, false, false},
        AviCase{"BidirectionalPicturePastTheProbe", kRecording, lastPictureBidirectional, true, false},
        AviCase{"TextEntryPastItsList", kRecording, textEntryPastItsList, false, false},
        AviCase{"PictureAfterTheEnd", kRecording, pictureAfterTheEnd, false, false},
        AviCase{"IndexOfAnotherOrder", kRecording, indexOfAnotherOrder, false, false},
        // An OpenDML index (in the list of the pictures' stream) that ffmpeg reads instead of
        // idx1, in a file of one RIFF list: it flags the first picture as no keyframe.
        AviCase{"OpenDmlIndexInOneRiffList", kRecording, openDmlIndex, false, false},
        // A header that states more pictures than the file holds: the length is what it holds
        // (30 pictures), by either reading.
        AviCase{"LengthPastWhatTheFileHolds", kRecording, pictureHeaderNumber(32, 2147483647), false, false, true},
        // Files whose stated lengths are not what they hold: each is as long as ffmpeg decodes it.
        // An index cut short (a copy cut off), or whole but shorter than the data.
        AviCase{"IndexCutShortOfItsLastEntries", kRecording, cutShortBy(48), false, false, true},
        AviCase{"IndexCutAfterFiftyEntries", kRecording, indexOfItsFirst(50, false), false, false, true},
        AviCase{"ShortIndex", kRecording, indexOfItsFirst(50, true), false, false, true},
        // No index, and more pictures stated than the file holds.
        AviCase{"NoIndexSixtyStated", kRecording, noIndexStating(60), false, false, true},
        AviCase{"NoIndexLargestStated", kRecording, noIndexStating(2147483647), false, false, true},
        // Fewer pictures stated than the index lists and the file holds.
        AviCase{"FewerPicturesStated", kRecording, pictureHeaderNumber(32, 20), false, false, true},
        AviCase{"SoundOfAnHourStated", kRecording, soundOfAnHourStated, false, false, true},
        AviCase{"SoundOnlyOfAnHourStated", {"-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "1", "-c:a", "pcm_s16le"},
                soundOfAnHourStated, false, true, true},
        AviCase{"WriterKilled", kRecording + QStringList{"-vtag", "XVID"}, writerKilled, false, true, true},
        // An OpenDML file whose index lists its first RIFF list only, as ffmpeg's writer killed
        // past its first gigabyte leaves it: the later RIFF list holds pictures and sound too.
        AviCase{"LaterRiffListUnlisted", kRecording, laterRiffListUnlisted(10), false, false, true},
        // An index listing chunks the file does not hold: past its end, past the end of the
        // list of pictures and sound, or a picture listed twice.
        AviCase{"PicturesListedPastTheEnd", kRecording, picturesListedPastTheEnd(5), false, false, true},
        AviCase{"ListLostItsLastPictures", kRecording, lostItsLastPictures(10), false, false, true},
        AviCase{"PictureListedTwice", kRecording, pictureListedTwice, false, false, true},
        // A picture cut off at the end: raw pictures' decoder shows none of it, MPEG-4's shows it
        // (WriterKilled).
        AviCase{"RawPicturesCutWithinAPicture", kRawRecording, killedWithinA("dc"), false, true, true},
        // Compressed sound: as many samples as its blocks (a block cut off: what it holds) or its
        // frames decode to, whatever its header states; PCM sound whose stream header states
        // another scale or rate than its format's has the samples it holds.
        AviCase{"ImaAdpcmSoundWriterKilled", recordingWithSound("adpcm_ima_wav"), killedWithinA("wb"), false, true, true},
        AviCase{"MsAdpcmSoundWriterKilled", recordingWithSound("adpcm_ms"), killedWithinA("wb"), false, true, true},
        AviCase{"ImaAdpcmSoundOfTheLargestLengthStated", recordingWithSound("adpcm_ima_wav"),
                soundHeaderNumber(32, 2147483647), false, false, true},
        AviCase{"Mp3SoundWriterKilled", recordingWithSound("libmp3lame"), writerKilled, false, true, true},
        // FLAC, whose chunks hold frames of any length that ffmpeg's reading does not look for;
        // AAC stored a frame a chunk, without the headers its parser looks for; WMA, whose blocks
        // hold frames of their own (its length from its bit rate is a guess); Vorbis, whose
        // decoder makes nothing of its first frame.
        AviCase{"FlacSound", recordingWithSound("flac"), {}, false, false, true},
        AviCase{"AacSound", recordingWithSound("aac"), {}, false, false, true},
        AviCase{"WmaSound", recordingWithSound("wmav2"), {}, false, false, true},
        AviCase{"VorbisSound", recordingWithSound("libvorbis"), {}, false, false, true},
        AviCase{"SoundScaleZero", kRecording, soundHeaderNumber(20, 0), false, false, true},
        AviCase{"SoundRateOfAnotherFormat", kRecording, soundHeaderNumber(24, 48000), false, false, true},
        // Sound stored before the first picture, in packets of 1024 samples: ffmpeg's reading
        // looks for the first picture's keyframe flag among its first 40 packets, so that with
        // 40 such packets of sound before it (0.93 s) it finds none.
        AviCase{"ThirtyNinePacketsOfSoundFirst", soundFirst(39 * 1024), {}, true, false},
        AviCase{"FortyPacketsOfSoundFirst", soundFirst(40 * 1024), {}, false, false},
        AviCase{"OneSecondOfSoundFirst", soundFirst(44100), {}, false, false},
        // Sound stored after the first pictures: ffmpeg's reading looks for the first sound's
        // stamp among its first 40 packets too, so that with 40 pictures before it (1.3 s) it
        // knows no start of the sound.
        AviCase{"SoundStoredAfterThirtyNinePictures", soundStoredAfter("1.28"), {}, true, false},
        AviCase{"SoundStoredAfterFortyPictures", soundStoredAfter("1.32"), {}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- AVI files as long as what they hold

struct HeldCase {
    const char* name;
    std::function<bool(QByteArray&)> change;
    QStringList arguments; // ffmpeg's, up to the output file: kTwoSeconds where empty
};
void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

// Two seconds of a recording as the recorders write it: 50 MPEG-4 pictures at 25 fps, 160x120,
// and 88200 samples of 16-bit stereo sound.
const QStringList kTwoSeconds = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                                 "sine=sample_rate=44100", "-c:v", "mpeg4", "-q:v", "3", "-vtag", "XVID",
                                 "-c:a", "pcm_s16le", "-ac", "2", "-t", "2"};
// The same with MP3 sound (the pictures' stamps kept: see recordingWithSound), and with raw pictures.
const QStringList kTwoSecondsOfMp3 = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                                      "sine=sample_rate=44100", "-c:v", "mpeg4", "-q:v", "3", "-vtag", "XVID", "-c:a",
                                      "libmp3lame", "-ac", "2", "-t", "2", "-vsync", "passthrough", "-avoid_negative_ts",
                                      "disabled"};
const QStringList kTwoSecondsRaw = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i",
                                    "sine=sample_rate=44100", "-c:v", "rawvideo", "-pix_fmt", "yuv420p",
                                    "-c:a", "pcm_s16le", "-ac", "2", "-t", "2"};
constexpr qint64 kPictureBytes = 160 * 120 * 3 / 2;
constexpr qint64 kSamplesAFrame = 44100 / 25;

// What ffmpeg decodes of a file: its pictures (yuv420p) and its sound (s16le, stereo).
struct Decoding {
    QByteArray pictures;
    QByteArray sound;
};

Decoding decodedByFfmpeg(const QString& file, const QString& into)
{
    QString error;
    const QString pictures = into + QStringLiteral(".yuv");
    const QString sound = into + QStringLiteral(".pcm");
    EXPECT_TRUE(TestMedia::runFfmpeg({"-i", file, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "yuv420p", pictures,
                                      "-map", "0:a", "-f", "s16le", "-ac", "2", sound},
                                     &error))
        << error.toStdString();
    Decoding d;
    QFile p(pictures), s(sound);
    if (p.open(QIODevice::ReadOnly))
        d.pictures = p.readAll();
    if (s.open(QIODevice::ReadOnly))
        d.sound = s.readAll();
    return d;
}

// "same", or where two decodings first differ (in units of `unit` bytes).
std::string sameBytes(const QByteArray& a, const QByteArray& b, qint64 unit)
{
    if (a.size() != b.size())
        return "sizes of " + std::to_string(a.size() / unit) + " and " + std::to_string(b.size() / unit);
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "first difference in " + std::to_string(i / unit);
    return "same";
}

// avsrender's standard output of a run that must end well (it is waited for as long as it gets
// on).
QByteArray avsrender(const QStringList& arguments)
{
    process::RunOptions run;
    run.program = QStringLiteral(ORBETTE_BUILD_APP_DIR "/apps/avsrender");
    run.arguments = arguments;
    run.captureOutput = true;
    testsupport::boundByProgress(run);
    const process::RunResult r = process::runAndWait(run);
    EXPECT_TRUE(r.succeeded()) << arguments.join(QLatin1Char(' ')).toStdString() << ": " << r.errorText.toStdString()
                               << " " << r.standardError.toStdString();
    return r.standardOutput;
}

class AviFilesAsLongAsTheyHold : public ::testing::TestWithParam<HeldCase> { };

// An AVI file whose stated lengths are not what it holds (an index cut short or shorter than its
// data, no index, a header stating more pictures or sound than there are, a writer killed while
// it recorded) gives the pictures and the sound that ffmpeg decodes of it: in its facts, in the
// program's length and facts, and in its render, whole and of its last pictures (reached by a
// seek where the file's index allows one). Every render ends.
TEST_P(AviFilesAsLongAsTheyHold, GiveWhatFfmpegDecodesInFactsLengthAndRender)
{
    const HeldCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("take.avi"));
    QByteArray bytes;
    ASSERT_NO_FATAL_FAILURE(makeAvi(file, c.arguments.isEmpty() ? kTwoSeconds : c.arguments, c.change, bytes));

    const Decoding whole = decodedByFfmpeg(file, dir.filePath(QStringLiteral("decoded")));
    const qint64 frames = whole.pictures.size() / kPictureBytes;
    const qint64 samples = whole.sound.size() / 4;
    ASSERT_GT(frames, 10);
    ASSERT_GT(samples, 0);

    PrivateMediaCache cache;
    // A length that is not what ffmpeg decodes is not rendered (it may be the largest a header
    // states).
    const MediaFacts facts = MediaProbe::facts(file);
    ASSERT_EQ(facts.frameCount, frames);
    ASSERT_TRUE(facts.hasAudio);
    ASSERT_EQ(facts.audioSamples, samples);

    const auto writeScript = [&dir](const char* name, const QString& text) {
        QFile script(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly) && script.write(text.toUtf8()) > 0);
        return script.fileName();
    };
    const QString all = writeScript("all.avs", QStringLiteral("AviSource(\"take.avi\")\n"));
    EXPECT_NEAR(avsrender({"length", all}).trimmed().toDouble(), double(frames) / 25, 1e-9);
    const QByteArray info = avsrender({"info", all});
    EXPECT_TRUE(info.contains("\nframes=" + QByteArray::number(frames) + "\n")) << info.toStdString();
    EXPECT_TRUE(info.contains("\naudio_samples=" + QByteArray::number(samples) + "\n")) << info.toStdString();

    // The last ten pictures and their span of sound, padded with silence where the sound ends first.
    const qint64 first = frames - 10;
    Decoding end{whole.pictures.mid(first * kPictureBytes), whole.sound.mid(first * kSamplesAFrame * 4, 10 * kSamplesAFrame * 4)};
    end.sound.append(QByteArray(10 * kSamplesAFrame * 4 - end.sound.size(), '\0'));
    const QString last = writeScript("last.avs", QStringLiteral("AviSource(\"take.avi\").Trim(%1, 0)\n").arg(first));
    for (const auto& [script, expected] : {std::pair{all, whole}, std::pair{last, end}}) {
        SCOPED_TRACE(script.toStdString());
        const QString out = dir.filePath(QStringLiteral("out.nut"));
        avsrender({"render", script, out, "-c:v", "rawvideo", "-c:a", "pcm_s16le"});
        const Decoding rendered = decodedByFfmpeg(out, dir.filePath(QStringLiteral("rendered")));
        EXPECT_EQ(sameBytes(rendered.pictures, expected.pictures, kPictureBytes), "same");
        EXPECT_EQ(sameBytes(rendered.sound, expected.sound, 4), "same");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AviFilesAsLongAsTheyHold,
    ::testing::Values(HeldCase{"IndexCutShortOfItsLastEntries", cutShortBy(48)},
                      HeldCase{"IndexCutAfterFiftyEntries", indexOfItsFirst(50, false)},
                      HeldCase{"ShortIndex", indexOfItsFirst(50, true)},
                      HeldCase{"NoIndexSixtyStated", noIndexStating(60)},
                      HeldCase{"NoIndexLargestStated", noIndexStating(2147483647)},
                      HeldCase{"SoundOfAnHourStated", soundOfAnHourStated}, HeldCase{"WriterKilled", writerKilled},
                      HeldCase{"LaterRiffListUnlisted", laterRiffListUnlisted(20)},
                      // A render holds no more than the facts: not the length a damaged header states.
                      HeldCase{"Mp3SoundOfTheLargestLengthStated", soundHeaderNumber(32, 2147483647), kTwoSecondsOfMp3},
                      HeldCase{"RawPicturesCutWithinAPicture", killedWithinA("dc"), kTwoSecondsRaw}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of another kind is left to ffmpeg once its first bytes show it is no AVI file: its
// head is read once, by ffmpeg, however slow its storage.
TEST(AviFilesOfOtherKinds, AreLeftAfterTheirFirstBytes)
{
    for (const char* name : {"w.wav", "ntsc.mp4", "b.wmv", "p.png"}) {
        QFile f(TestMedia::path(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        BytesInput input(f.readAll());
        MediaReport report;
        EXPECT_FALSE(readAviReport(input, report)) << name;
        EXPECT_LE(input.bytesRead(), 12) << name;
    }
}

// A script of recordings and PNG pictures, read cold, loads none of ffmpeg's libraries: its
// sources' facts all come from their headers.
TEST(AviFilesOfAScript, ReadColdLoadNoneOfFfmpegsLibraries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    ASSERT_TRUE(TestMedia::runFfmpeg(kRecording + QStringList{dir.filePath(QStringLiteral("one.avi"))}, &error))
        << error.toStdString();
    ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30", "-t", "2", "-c:v", "mpeg4",
                                      dir.filePath(QStringLiteral("two.avi"))},
                                     &error))
        << error.toStdString();
    ASSERT_TRUE(TestMedia::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1",
                                      dir.filePath(QStringLiteral("still.png"))},
                                     &error))
        << error.toStdString();
    PrivateMediaCache cache;
    MediaProbe::releaseReader();
    ASSERT_TRUE(testsupport::waitUntil([] { return !readerLibrariesLoaded(); }, 30000)) << "ffmpeg's libraries stay loaded";
    const int before = MediaProbe::probeCount();
    const Script script = Script::fromText(
        QStringLiteral("a = AVISource(\"one.avi\")\n"
                       "b = AudioDub(AVISource(\"two.avi\"), BlankClip(a, length=60))\n"
                       "c = ImageSource(\"still.png\", end=29, fps=30)\n"
                       "return a + b + AudioDub(ConvertToFormat(c, a), BlankClip(a, length=30))\n"),
        dir.path());
    ASSERT_TRUE(script.isValid()) << script.errorText().toStdString();
    EXPECT_EQ(script.info().frameCount, 30 + 60 + 30);
    EXPECT_EQ(MediaProbe::probeCount(), before + 2) << "the recordings were not both read";
    EXPECT_FALSE(readerLibrariesLoaded());
}

// A record on disk whose numbers make no clip (out of range, not whole, not numbers, a
// rate not in lowest terms as no reading gives it) or that was written for another file or
// another state of it is not used; one whose numbers make a clip gives exactly its facts.
struct Edit {
    const char* key;
    const char* value; // as JSON text; nullptr: the entry removed
};

struct RecordCase {
    const char* name;
    std::vector<Edit> edits;
    bool used;
};
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

class DiskRecords : public ::testing::TestWithParam<RecordCase> { };

TEST_P(DiskRecords, AreUsedOnlyWhenTheirNumbersMakeAClip)
{
    const RecordCase& c = GetParam();
    const QString path = QStringLiteral("/media/take.avi");
    const QString stamp = QStringLiteral("1651426:12:1765771200.5:1765771200.5");
    MediaFacts facts;
    facts.path = path;
    facts.demuxer = QStringLiteral("avi");
    facts.inputOptions = MediaProbe::inputOptions(facts.demuxer);
    facts.hasVideo = true;
    facts.width = 320;
    facts.height = 240;
    facts.fps = {30000, 1001};
    facts.frameCount = 150;
    facts.hasAudio = true;
    facts.audioRate = 44100;
    facts.audioChannels = 2;
    facts.audioSamples = 220500;
    QByteArray record = MediaProbe::toRecord(path, stamp, facts);
    for (const Edit& edit : c.edits) {
        QJsonObject o = QJsonDocument::fromJson(record).object();
        ASSERT_TRUE(o.contains(QLatin1String(edit.key))) << edit.key;
        o.remove(QLatin1String(edit.key));
        record = QJsonDocument(o).toJson(QJsonDocument::Compact);
        if (edit.value) {
            // Written as text, so that numbers no JSON writer makes (1e400, -0) can be tried.
            record.chop(1);
            record += QByteArray(",\"") + edit.key + "\":" + edit.value + "}";
        }
    }
    const std::optional<MediaFacts> read = MediaProbe::fromRecord(path, stamp, record);
    ASSERT_EQ(read.has_value(), c.used) << record.toStdString() << (read ? " gave " + describeFacts(*read) : std::string());
    if (!c.used)
        return;
    const std::optional<MediaFacts> again = MediaProbe::fromRecord(path, stamp, MediaProbe::toRecord(path, stamp, *read));
    ASSERT_TRUE(again);
    EXPECT_EQ(describeFacts(*again), describeFacts(*read)) << "the record does not keep its own facts";
    EXPECT_EQ(read->seekExact, QJsonDocument::fromJson(record).object().value(QLatin1String("seekExact")).toBool());
    EXPECT_EQ(again->seekExact, read->seekExact) << "the record does not keep where decoding may start";
    if (c.edits.empty()) {
        EXPECT_EQ(describeFacts(*read), describeFacts(facts));
    }
    EXPECT_EQ(read->inputOptions, MediaProbe::inputOptions(read->demuxer));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiskRecords,
    ::testing::Values(
        RecordCase{"AsWritten", {}, true},
        RecordCase{"WidthNegative", {{"width", "-3"}}, false},
        RecordCase{"WidthZero", {{"width", "0"}}, false},
        RecordCase{"WidthHuge", {{"width", "1e30"}}, false},
        RecordCase{"WidthBeyondPictures", {{"width", "65536"}}, false},
        RecordCase{"WidthNotWhole", {{"width", "320.5"}}, false},
        RecordCase{"WidthAsText", {{"width", "\"320\""}}, false},
        RecordCase{"WidthMissing", {{"width", nullptr}}, false},
        RecordCase{"HeightInfinite", {{"height", "1e400"}}, false},
        RecordCase{"HeightNull", {{"height", "null"}}, false},
        RecordCase{"RateZero", {{"fpsNum", "0"}}, false},
        RecordCase{"RateNegative", {{"fpsNum", "-30000"}}, false},
        RecordCase{"RateTermTooLarge", {{"fpsNum", "2147483648"}}, false},
        RecordCase{"RateDenominatorZero", {{"fpsDen", "0"}}, false},
        RecordCase{"RateNotInLowestTerms", {{"fpsNum", "60000"}, {"fpsDen", "2002"}}, false},
        // No reading gives more than 1000 frames a second (a render at such a rate would
        // make frames without end).
        RecordCase{"RateBeyondAnyPicture", {{"fpsNum", "2147483647"}, {"fpsDen", "1"}}, false},
        RecordCase{"RateJustBeyondTheLimit", {{"fpsNum", "1001"}, {"fpsDen", "1"}}, false},
        RecordCase{"RateAtTheLimit", {{"fpsNum", "1000"}, {"fpsDen", "1"}}, true},
        RecordCase{"FramesNegative", {{"frames", "-1"}}, false},
        RecordCase{"FramesHuge", {{"frames", "1e30"}}, false},
        RecordCase{"FramesInfinite", {{"frames", "1e400"}}, false},
        RecordCase{"FramesPastTheCeiling", {{"frames", "4.1e18"}}, false},
        RecordCase{"FramesAtTheCeiling", {{"frames", "4e18"}}, true},
        RecordCase{"FramesNegativeZero", {{"frames", "-0"}}, true},
        RecordCase{"FramesNotANumber", {{"frames", "\"NaN\""}}, false},
        RecordCase{"SoundRateZero", {{"rate", "0"}}, false},
        RecordCase{"SoundRateHuge", {{"rate", "1e30"}}, false},
        RecordCase{"ChannelsNegative", {{"channels", "-2"}}, false},
        RecordCase{"ChannelsHuge", {{"channels", "1e30"}}, false},
        RecordCase{"SamplesNegative", {{"samples", "-220500"}}, false},
        RecordCase{"SamplesHuge", {{"samples", "1e30"}}, false},
        RecordCase{"SamplesInfinite", {{"samples", "-1e400"}}, false},
        RecordCase{"SoundOnly", {{"video", "false"}}, true},
        // Entries of another kind than written: not read as something they do not say.
        RecordCase{"PicturesAsText", {{"video", "\"yes\""}}, false},
        RecordCase{"SoundAsNumber", {{"audio", "1"}}, false},
        RecordCase{"AlphaAsText", {{"alpha", "\"no\""}}, false},
        RecordCase{"AlphaMissing", {{"alpha", nullptr}}, false},
        RecordCase{"PicturesMissing", {{"video", nullptr}}, false},
        RecordCase{"PathAsNumber", {{"path", "1"}}, false},
        RecordCase{"SoundRateAsText", {{"rate", "\"44100\""}}, false},
        RecordCase{"ChannelsBeyondAnInt", {{"channels", "2147483648"}}, false},
        RecordCase{"PictureBeyondTheLargest", {{"height", "70000"}}, false},
        // Written before the seek fact was kept: read anew, so that the fact is learnt.
        RecordCase{"SeekFactMissing", {{"seekExact", nullptr}}, false},
        RecordCase{"SeekFactAsNumber", {{"seekExact", "1"}}, false},
        RecordCase{"SeekExact", {{"seekExact", "true"}}, true},
        RecordCase{"PicturesOnlyWithoutSoundNumbers", {{"audio", "false"}, {"rate", nullptr}, {"samples", "-1"}}, true},
        RecordCase{"NeitherPicturesNorSound", {{"video", "false"}, {"audio", "false"}}, false},
        RecordCase{"OtherFile", {{"path", "\"/media/other.avi\""}}, false},
        RecordCase{"OtherStamp", {{"stamp", "\"1651426:12:1765771200.5:1765771201.5\""}}, false},
        RecordCase{"NotJson", {{"width", "320,"}}, false},
        // The kind a file is read as, which ffmpeg is told: a container that reads only its
        // own file, named plainly.
        RecordCase{"KindMissing", {{"kind", nullptr}}, false},
        RecordCase{"KindAsNumber", {{"kind", "1"}}, false},
        RecordCase{"KindEmpty", {{"kind", "\"\""}}, false},
        RecordCase{"KindOfAPlaylist", {{"kind", "\"hls\""}}, false},
        RecordCase{"KindOfAList", {{"kind", "\"concat\""}}, false},
        RecordCase{"KindWithAnOption", {{"kind", "\"avi -i http://x\""}}, false},
        RecordCase{"KindOfPictures", {{"kind", "\"image2\""}}, true},
        RecordCase{"KindOfAnotherContainer", {{"kind", "\"matroska\""}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
