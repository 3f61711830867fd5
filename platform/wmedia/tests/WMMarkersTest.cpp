// Marker scripts, and markers written into a real ASF file with ffmpeg and read back as
// chapters.

#include "WMMarkers.h"

#include "Process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        {"start_script_table\n00:00:05.0 URL http://example.com/\nend_script_table\n",
         "line 2: script commands cannot be written"},
    };
    for (const Case& c : cases) {
        const wmedia::MarkerScript script = wmedia::MarkerScript::parse(QString::fromUtf8(c.text));
        EXPECT_FALSE(script.ok()) << c.text;
        EXPECT_TRUE(script.markers.isEmpty()) << c.text;
        EXPECT_TRUE(script.errorText.contains(c.reason)) << c.text << " gave " << script.errorText.toStdString();
    }
}

struct Chapter {
    double start;
    QString title;
};

class AddMarkersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        media = new QTemporaryDir();
        process::RunOptions run;
        run.program = kApp + "/apps/ffmpeg";
        run.arguments = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "testsrc=size=160x120:rate=15", "-f", "lavfi", "-i", "sine=sample_rate=22050", "-t", "2",
                         "-c:v", "wmv2", "-c:a", "wmav2", "-b:a", "32k", "-f", "asf", media->filePath("talk.wmv")};
        run.captureOutput = true;
        run.timeoutMs = 30000;
        const process::RunResult r = process::runAndWait(run);
        if (!r.succeeded())
            setupError = r.errorText + ": " + QString::fromUtf8(r.standardError);
    }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(setupError.isEmpty()) << "making the test file failed: " << setupError.toStdString();
        ASSERT_TRUE(out.isValid());
        file = out.filePath("talk.wmv");
        ASSERT_TRUE(QFile::copy(media->filePath("talk.wmv"), file));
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
        run.timeoutMs = 20000;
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

    static QTemporaryDir* media;
    static QString setupError;
    QTemporaryDir out;
    QString file;
};

QTemporaryDir* AddMarkersTest::media = nullptr;
QString AddMarkersTest::setupError;

TEST_F(AddMarkersTest, MarkersReadBackAsChaptersAndReplaceEarlierOnes)
{
    // UTF-16 with a byte order mark, as such scripts were often saved.
    const QString text = QString::fromUtf8("start_marker_table\r\n00:00:01.5 Zweite Folie – Ärger\r\n"
                                           "00:00:00.0 Start; =here= #1 \\ end\r\nend_marker_table\r\n");
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const QString markers = write("markers.txt", utf16);

    EXPECT_EQ(wmedia::addMarkers(kApp + "/apps/ffmpeg", file, markers), "");
    int frames = 0;
    std::vector<Chapter> found = chapters(file, &frames);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_DOUBLE_EQ(found[0].start, 0.0);
    EXPECT_EQ(found[0].title, "Start; =here= #1 \\ end");
    EXPECT_DOUBLE_EQ(found[1].start, 1.5);
    EXPECT_EQ(found[1].title, QString::fromUtf8("Zweite Folie – Ärger"));
    EXPECT_EQ(frames, 30);
    EXPECT_FALSE(QFile::exists(wmedia::markedCopyName(file)));

    // Marking again replaces the markers.
    const QString again = write("again.txt", "start_marker_table\n0:00:00.8 Only\nend_marker_table\n");
    EXPECT_EQ(wmedia::addMarkers(kApp + "/apps/ffmpeg", file, again), "");
    found = chapters(file, &frames);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_DOUBLE_EQ(found[0].start, 0.8);
    EXPECT_EQ(found[0].title, "Only");
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 3) << QDir(out.path()).entryList().join(' ').toStdString();
}

TEST_F(AddMarkersTest, AFailureLeavesTheFileAsItWas)
{
    const QByteArray before = digest(file);
    const QString good = write("good.txt", "start_marker_table\n00:00:01 One\nend_marker_table\n");
    const QString notAsf = write("notes.wmv", "just some text");
    struct Case {
        const char* name;
        QString program, target, markers;
        const char* reason;
    } const cases[] = {
        {"script commands", kApp + "/apps/ffmpeg", file,
         write("script.txt", "start_script_table\n00:00:01 URL http://example.com/\nend_script_table\n"),
         "script commands cannot be written"},
        {"missing marker file", kApp + "/apps/ffmpeg", file, out.filePath("none.txt"), "cannot be read"},
        {"missing ffmpeg", out.filePath("no-ffmpeg"), file, good, "ffmpeg could not mark"},
        {"missing file", kApp + "/apps/ffmpeg", out.filePath("none.wmv"), good, "does not exist"},
        {"not a media file", kApp + "/apps/ffmpeg", notAsf, good, "ffmpeg could not mark"},
    };
    for (const Case& c : cases) {
        const QString error = wmedia::addMarkers(c.program, c.target, c.markers);
        EXPECT_TRUE(error.contains(c.reason)) << c.name << ": " << error.toStdString();
        EXPECT_FALSE(QFile::exists(wmedia::markedCopyName(c.target))) << c.name;
    }
    EXPECT_EQ(digest(file), before);
    EXPECT_EQ(digest(notAsf), QCryptographicHash::hash("just some text", QCryptographicHash::Md5));
}

} // namespace
