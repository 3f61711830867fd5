// Marker scripts, and markers written into a real ASF file with ffmpeg and read back as
// chapters; script commands written into its header and read back by a reader of our own,
// which also reads ffmpeg's marker object, so that both kinds of time can be compared.

#include "AsfHeader.h"
#include "WMMarkers.h"

#include "Leftover.h"
#include "Process.h"
#include "SharedMedia.h"
#include "SpecialFiles.h"
#include "ChildLimits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>

#include <gtest/gtest.h>

namespace wmedia {
// Commands as failures show them.
void PrintTo(const ScriptCommand& c, std::ostream* out)
{
    *out << c.milliseconds << " ms " << c.type.toStdString() << " " << c.command.toStdString();
}
} // namespace wmedia

namespace {

const QString kApp = QStringLiteral(ORBETTE_BUILD_APP_DIR);

TEST(MarkerScript, ReadsTheMarkerTable)
{
    const wmedia::MarkerScript script = wmedia::MarkerScript::parse(
        "; chapters of the talk\r\n"
        "\r\n"
        "START_MARKER_TABLE\r\n"
        "00:01:02.5   Questions   and answers \r\n"
        "  0:00:00.0 Welcome\r\n"
        "12.25\thttp://example.com/a?b=1;c=#d\r\n"
        "; a comment inside\r\n"
        "01:00 One minute\r\n"
        "end_marker_table\r\n");
    ASSERT_TRUE(script.ok()) << script.errorText.toStdString();
    ASSERT_EQ(script.markers.size(), 4);
    const std::pair<qint64, QString> expected[] = {
        {0, "Welcome"}, {12250, "http://example.com/a?b=1;c=#d"}, {60000, "One minute"}, {62500, "Questions   and answers"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(script.markers[i].milliseconds, expected[i].first) << i;
        EXPECT_EQ(script.markers[i].name, expected[i].second) << i;
    }
    EXPECT_TRUE(wmedia::MarkerScript::parse("").ok());
}

TEST(MarkerScript, ReadsTheScriptTable)
{
    const wmedia::MarkerScript script = wmedia::MarkerScript::parse(
        "start_script_table\r\n"
        "00:00:05.0  URL   http://example.com/slide2?a=1&b=2\r\n"
        "1.5\tTEXT\tHello  there \r\n"
        "; between the commands\r\n"
        "0 URL http://example.com/\r\n"
        "END_SCRIPT_TABLE\r\n"
        "start_marker_table\r\n"
        "00:00:02 Second slide\r\n"
        "end_marker_table\r\n");
    ASSERT_TRUE(script.ok()) << script.errorText.toStdString();
    const QList<wmedia::ScriptCommand> expected = {{0, "URL", "http://example.com/"},
                                                   {1500, "TEXT", "Hello  there"},
                                                   {5000, "URL", "http://example.com/slide2?a=1&b=2"}};
    EXPECT_EQ(script.commands, expected);
    ASSERT_EQ(script.markers.size(), 1);
    EXPECT_EQ(script.markers[0].name, "Second slide");
}

TEST(MarkerScript, RefusesWhatItCannotWrite)
{
    struct Case {
        const char* text;
        const char* reason;
    } const cases[] = {
        {"00:00:01.0 Early\n", "line 1 stands outside a marker table"},
        {"start_marker_table\n00:00:01.0\nend_marker_table\n", "line 2: the marker at 00:00:01.0 has no name"},
        {"start_marker_table\n1:75:00 Late\nend_marker_table\n", "does not start with a time"},
        {"start_marker_table\n-3 Before\nend_marker_table\n", "does not start with a time"},
        {"start_marker_table\nsoon Later\nend_marker_table\n", "does not start with a time"},
        {"start_marker_table\n00:00:01.0 One\n", "not ended"},
        {"end_marker_table\n", "ends no open table"},
        {"start_marker_table\nstart_script_table\n", "line 2: a table starts inside another one"},
        {"start_script_table\n00:00:05.0 URL\nend_script_table\n", "line 2: the URL command at 00:00:05.0 has no command"},
        {"start_script_table\n00:00:05.0\nend_script_table\n", "line 2: the script command at 00:00:05.0 has no type"},
        {"start_script_table\nlater URL http://example.com/\nend_script_table\n", "does not start with a time"},
        // 1,200 hours: past the 32-bit milliseconds of the header.
        {"start_script_table\n1200:00:00 URL http://example.com/\nend_script_table\n", "lies beyond the longest time"},
        {"start_script_table\n00:00:01 URL http://example.com/\nend_marker_table\n", "ends no open table"},
    };
    for (const Case& c : cases) {
        const wmedia::MarkerScript script = wmedia::MarkerScript::parse(QString::fromUtf8(c.text));
        EXPECT_FALSE(script.ok()) << c.text;
        EXPECT_TRUE(script.markers.isEmpty()) << c.text;
        EXPECT_TRUE(script.commands.isEmpty()) << c.text;
        EXPECT_TRUE(script.errorText.contains(c.reason)) << c.text << " gave " << script.errorText.toStdString();
    }
}

struct Chapter {
    double start;
    QString title;
};

class AddMarkersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The movie is made once for the run's test processes; each test changes a copy.
        static const SharedMedia media(QStringLiteral("orbette-markers-test-media-%1"),
                                       {{"talk.wmv", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=15", "-f", "lavfi",
                                                      "-i", "sine=sample_rate=22050", "-t", "2", "-c:v", "wmv2", "-c:a",
                                                      "wmav2", "-b:a", "32k", "-f", "asf"}}});
        ASSERT_TRUE(out.isValid());
        file = out.filePath("talk.wmv");
        const QString copied = media.copy("talk.wmv", file);
        ASSERT_EQ(copied, QString()) << copied.toStdString();
    }
    QString write(const QString& name, const QByteArray& text)
    {
        QFile f(out.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    }
    static QByteArray digest(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5) : "";
    }
    static std::vector<Chapter> chapters(const QString& path, int* videoFrames)
    {
        process::RunOptions run;
        run.program = kApp + "/apps/ffprobe";
        run.arguments = {"-v", "error", "-count_frames", "-show_chapters", "-show_entries",
                         "stream=codec_name,nb_read_frames", "-of", "json", path};
        run.captureOutput = true;
        testsupport::boundByProgress(run);
        const process::RunResult r = process::runAndWait(run);
        std::vector<Chapter> result;
        *videoFrames = -1;
        if (!r.succeeded())
            return result;
        const QJsonObject root = QJsonDocument::fromJson(r.standardOutput).object();
        for (const QJsonValue& c : root.value("chapters").toArray())
            result.push_back({c.toObject().value("start_time").toString().toDouble(),
                              c.toObject().value("tags").toObject().value("title").toString()});
        for (const QJsonValue& s : root.value("streams").toArray()) {
            if (s.toObject().value("codec_name").toString() == "wmv2")
                *videoFrames = s.toObject().value("nb_read_frames").toString().toInt();
        }
        return result;
    }

    QTemporaryDir out;
    QString file;
};

TEST_F(AddMarkersTest, MarkersReadBackAsChaptersAndReplaceEarlierOnes)
{
    // UTF-16 with a byte order mark, as such scripts were often saved.
    const QString text = QString::fromUtf8("start_marker_table\r\n00:00:01.5 Zweite Folie – Ärger\r\n"
                                           "00:00:00.0 Start; =here= #1 \\ end\r\nend_marker_table\r\n");
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const QString markers = write("markers.txt", utf16);
    // The copy that a killed marking left beside the file goes.
    ASSERT_FALSE(leaveLeftover(file).isEmpty());

    EXPECT_EQ(wmedia::addMarkers(kApp + "/apps/ffmpeg", file, markers), "");
    int frames = 0;
    std::vector<Chapter> found = chapters(file, &frames);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_DOUBLE_EQ(found[0].start, 0.0);
    EXPECT_EQ(found[0].title, "Start; =here= #1 \\ end");
    EXPECT_DOUBLE_EQ(found[1].start, 1.5);
    EXPECT_EQ(found[1].title, QString::fromUtf8("Zweite Folie – Ärger"));
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(hiddenNames(out.path()), QStringList()) << "a marked copy or its lock stayed";

    // Marking again replaces the markers.
    const QString again = write("again.txt", "start_marker_table\n0:00:00.8 Only\nend_marker_table\n");
    EXPECT_EQ(wmedia::addMarkers(kApp + "/apps/ffmpeg", file, again), "");
    found = chapters(file, &frames);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_DOUBLE_EQ(found[0].start, 0.8);
    EXPECT_EQ(found[0].title, "Only");
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 3)
        << QDir(out.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

TEST_F(AddMarkersTest, AFailureLeavesTheFileAsItWas)
{
    const QByteArray before = digest(file);
    const QString good = write("good.txt", "start_marker_table\n00:00:01 One\nend_marker_table\n");
    const QString notAsf = write("notes.wmv", "just some text");
    const QString pipe = out.filePath("pipe.txt");
    ASSERT_TRUE(testsupport::makePipe(pipe));
    testsupport::PipeWatchdog watchdog(pipe, 5000);
    struct Case {
        const char* name;
        QString program, target, markers;
        const char* reason;
    } const cases[] = {
        {"a script command without its command", kApp + "/apps/ffmpeg", file,
         write("script.txt", "start_script_table\n00:00:01 URL\nend_script_table\n"), "has no command"},
        // Within 32 bits of milliseconds, but not once the file's preroll is added.
        {"a script command past the file's times", kApp + "/apps/ffmpeg", file,
         write("late.txt", "start_script_table\n1193:02:46 URL http://example.com/\nend_script_table\n"),
         "lies beyond the longest time"},
        {"missing marker file", kApp + "/apps/ffmpeg", file, out.filePath("none.txt"), "cannot be read"},
        {"a marker file that is a pipe", kApp + "/apps/ffmpeg", file, pipe, "cannot be read: it is not a regular file"},
        {"a file to mark that is a pipe", kApp + "/apps/ffmpeg", pipe, good, "cannot be read: it is not a regular file"},
        {"missing ffmpeg", out.filePath("no-ffmpeg"), file, good, "ffmpeg could not mark"},
        {"missing file", kApp + "/apps/ffmpeg", out.filePath("none.wmv"), good, "does not exist"},
        {"not a media file", kApp + "/apps/ffmpeg", notAsf, good, "ffmpeg could not mark"},
    };
    for (const Case& c : cases) {
        const QString error = wmedia::addMarkers(c.program, c.target, c.markers);
        EXPECT_TRUE(error.contains(c.reason)) << c.name << ": " << error.toStdString();
        EXPECT_EQ(hiddenNames(QFileInfo(c.target).absolutePath()), QStringList()) << c.name;
    }
    EXPECT_EQ(digest(file), before);
    EXPECT_EQ(digest(notAsf), QCryptographicHash::hash("just some text", QCryptographicHash::Md5));
    EXPECT_FALSE(watchdog.fired()) << "the marker file was read from the pipe";
}

// ---- Script commands in the ASF header --------------------------------------------------

// The header of an ASF file as a reader that knows only the format sees it: every object
// of the header with its place and size, the file size its file properties give, and the
// script command object's types and commands.
struct AsfHeaderFacts {
    QString error; // empty when the header reads cleanly
    quint64 headerSize = 0;
    quint32 declaredObjects = 0;
    QList<QByteArray> objects; // GUIDs in file order
    quint64 statedFileSize = 0;
    quint64 prerollMs = 0;  // of the file properties
    QList<quint64> markerTimes; // presentation times of the marker object, in 100 ns
    int scriptObjects = 0;
    QStringList types;
    QList<wmedia::ScriptCommand> commands;
};

QByteArray asfGuid(const char* text)
{
    const QUuid id = QUuid::fromString(QLatin1String(text));
    QByteArray bytes(16, 0);
    qToLittleEndian<quint32>(id.data1, bytes.data());
    qToLittleEndian<quint16>(id.data2, bytes.data() + 4);
    qToLittleEndian<quint16>(id.data3, bytes.data() + 6);
    memcpy(bytes.data() + 8, id.data4, 8);
    return bytes;
}

AsfHeaderFacts readAsfHeader(const QString& path)
{
    AsfHeaderFacts facts;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        facts.error = "unreadable";
        return facts;
    }
    const QByteArray bytes = f.readAll();
    const auto u16 = [&](qint64 at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const auto u32 = [&](qint64 at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const auto u64 = [&](qint64 at) { return qFromLittleEndian<quint64>(bytes.constData() + at); };
    if (bytes.size() < 30 || bytes.left(16) != asfGuid("75B22630-668E-11CF-A6D9-00AA0062CE6C")) {
        facts.error = "no header object";
        return facts;
    }
    facts.headerSize = u64(16);
    facts.declaredObjects = u32(24);
    if (facts.headerSize + 16 > quint64(bytes.size())
        || bytes.mid(qint64(facts.headerSize), 16) != asfGuid("75B22636-668E-11CF-A6D9-00AA0062CE6C")) {
        facts.error = "the data object does not follow the header";
        return facts;
    }
    qint64 at = 30;
    while (at < qint64(facts.headerSize)) {
        const QByteArray id = bytes.mid(at, 16);
        const qint64 size = qint64(u64(at + 16));
        if (size < 24 || at + size > qint64(facts.headerSize)) {
            facts.error = QString("object %1 overruns the header").arg(facts.objects.size());
            return facts;
        }
        facts.objects << id;
        if (id == asfGuid("8CABDCA1-A947-11CF-8EE4-00C00C205365")) {
            facts.statedFileSize = u64(at + 40);
            facts.prerollMs = u64(at + 80);
        }
        if (id == asfGuid("F487CD01-A951-11CF-8EE6-00C00C205365")) {
            // Reserved GUID, count, reserved, the name; then each marker: offset,
            // presentation time, entry length, send time, flags, description.
            const quint32 count = u32(at + 40);
            qint64 p = at + 46;
            p += 2 + u16(p);
            for (quint32 i = 0; i < count && p + 30 <= at + size; ++i) {
                facts.markerTimes << u64(p + 8);
                p += 30 + 2 * qint64(u32(p + 26));
            }
        }
        if (id == asfGuid("1EFB1A30-0B62-11D0-A39B-00A0C90348F6")) {
            ++facts.scriptObjects;
            qint64 p = at + 24 + 16; // after the reserved GUID
            const int commandCount = u16(p);
            const int typeCount = u16(p + 2);
            p += 4;
            const auto text = [&]() {
                const int length = u16(p); // characters, with the closing zero
                QString t = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + p + 2), length);
                p += 2 + 2 * length;
                while (t.endsWith(QChar(0)))
                    t.chop(1);
                return t;
            };
            for (int i = 0; i < typeCount; ++i)
                facts.types << text();
            for (int i = 0; i < commandCount; ++i) {
                const qint64 ms = u32(p);
                const int type = u16(p + 4);
                p += 6;
                facts.commands << wmedia::ScriptCommand{ms, facts.types.value(type), text()};
            }
            if (p != at + size)
                facts.error = "the script command object's size does not match its fields";
        }
        at += size;
    }
    if (at != qint64(facts.headerSize))
        facts.error = "the objects do not fill the header";
    return facts;
}

// ffprobe's view of the file: its length and its streams.
QString probeSummary(const QString& path)
{
    process::RunOptions run;
    run.program = kApp + "/apps/ffprobe";
    run.arguments = {"-v", "error", "-count_frames", "-show_entries",
                     "format=duration,nb_streams:stream=codec_name,nb_read_frames,duration", "-of", "compact", path};
    run.captureOutput = true;
    testsupport::boundByProgress(run);
    const process::RunResult r = process::runAndWait(run);
    return r.succeeded() ? QString::fromUtf8(r.standardOutput) : "failed: " + QString::fromUtf8(r.standardError);
}

TEST_F(AddMarkersTest, ScriptCommandsAreWrittenIntoTheHeader)
{
    const QString before = probeSummary(file);
    ASSERT_FALSE(before.startsWith("failed")) << before.toStdString();
    const AsfHeaderFacts plain = readAsfHeader(file);
    ASSERT_TRUE(plain.error.isEmpty()) << plain.error.toStdString();
    EXPECT_EQ(plain.scriptObjects, 0);

    const QString markers = write("script.txt", QString::fromUtf8(
        "start_marker_table\n00:00:01.0 Second slide\nend_marker_table\n"
        "start_script_table\n"
        "00:00:01.5 URL http://example.com/slide3\n"
        "00:00:00.0 URL http://example.com/\n"
        "00:00:01.0 TEXT Zweite Folie – Ärger\n"
        "end_script_table\n").toUtf8());
    ASSERT_EQ(wmedia::addMarkers(kApp + "/apps/ffmpeg", file, markers).toStdString(), "");

    const AsfHeaderFacts facts = readAsfHeader(file);
    ASSERT_TRUE(facts.error.isEmpty()) << facts.error.toStdString();
    EXPECT_EQ(facts.declaredObjects, quint32(facts.objects.size()));
    EXPECT_EQ(facts.statedFileSize, quint64(QFileInfo(file).size()));
    EXPECT_EQ(facts.scriptObjects, 1);
    EXPECT_EQ(facts.types, QStringList({"URL", "TEXT"}));
    // Presentation times count from the start of the preroll, in the commands as in
    // ffmpeg's own marker object: the TEXT command and the marker, both at 1 s, carry
    // the same time, and each lies the preroll after its time in the script.
    ASSERT_GT(facts.prerollMs, 0u);
    const qint64 preroll = qint64(facts.prerollMs);
    const QList<wmedia::ScriptCommand> expected = {{preroll, "URL", "http://example.com/"},
                                                   {preroll + 1000, "TEXT", QString::fromUtf8("Zweite Folie – Ärger")},
                                                   {preroll + 1500, "URL", "http://example.com/slide3"}};
    EXPECT_EQ(facts.commands, expected);
    ASSERT_EQ(facts.markerTimes.size(), 1);
    EXPECT_EQ(facts.markerTimes[0], quint64(facts.commands[1].milliseconds) * 10000);
    // The streams, their frames and the length are as they were, and the markers are there too.
    EXPECT_EQ(probeSummary(file), before);
    int frames = 0;
    const std::vector<Chapter> found = chapters(file, &frames);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].title, "Second slide");
    // ffmpeg's reader takes the preroll off the marker's time: the script's 1 s.
    EXPECT_DOUBLE_EQ(found[0].start, 1.0);
    EXPECT_EQ(frames, 30);

    // Marking again replaces the commands: one script command object, the new commands.
    const QString again = write("again.txt", "start_script_table\n2 URL http://example.com/end\nend_script_table\n");
    ASSERT_EQ(wmedia::addMarkers(kApp + "/apps/ffmpeg", file, again).toStdString(), "");
    const AsfHeaderFacts replaced = readAsfHeader(file);
    ASSERT_TRUE(replaced.error.isEmpty()) << replaced.error.toStdString();
    EXPECT_EQ(replaced.scriptObjects, 1);
    EXPECT_EQ(replaced.commands,
              QList<wmedia::ScriptCommand>({{preroll + 2000, "URL", "http://example.com/end"}}));
    EXPECT_EQ(replaced.statedFileSize, quint64(QFileInfo(file).size()));
    EXPECT_EQ(probeSummary(file), before);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 3)
        << QDir(out.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

TEST_F(AddMarkersTest, AHeaderThatCannotBeReadIsLeftAlone)
{
    const QList<wmedia::ScriptCommand> commands = {{0, "URL", "http://example.com/"}};
    QByteArray asf;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        asf = f.readAll();
    }
    const quint64 headerSize = qFromLittleEndian<quint64>(asf.constData() + 16);
    QByteArray noProperties = asf;
    // The file properties object (the first in ffmpeg's header) under another GUID.
    noProperties[30] = char(~noProperties[30]);
    QByteArray overrun = asf;
    // The first object inside the header claims more than the header holds.
    qToLittleEndian<quint64>(headerSize, overrun.data() + 30 + 16);
    struct Case {
        const char* name;
        QByteArray bytes;
    } const cases[] = {
        {"not ASF", "just some text"},
        {"header cut short", asf.left(qint64(headerSize) - 10)},
        {"no file properties", noProperties},
        {"object overruns the header", overrun},
    };
    for (const Case& c : cases) {
        const QString path = write(QString("%1.wmv").arg(c.name), c.bytes);
        const QString error = wmedia::writeScriptCommands(path, commands);
        EXPECT_TRUE(error.contains("not an ASF file with a readable header")) << c.name << ": " << error.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.bytes) << c.name;
    }
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 5) << QDir(out.path()).entryList().join(' ').toStdString();
}

} // namespace
